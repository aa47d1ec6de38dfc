/* Bags: a map from each element present to its count, a UInt32 held in
   the range word. Every element held has a count of at least 1; counts
   saturate at 0xFFFFFFFF so that none wraps to "absent". Adding or
   removing many copies is one map step with the result of as many
   single steps. */
#include "osal/bag.h"
#include "osal/map.h"
#include "zemContainerCells.h"

#define BAG_MAX_COUNT 0xFFFFFFFFu

static inline UInt32 countOf(Bag bag, Pointer x)
{
	return (UInt32)mapApply(bag, x);
}

Bag bagCreate(stdHashFun hash, stdEqualFun equal, UInt32 size)
{
	return mapCreate(hash, equal, size);
}

void bagDelete(Bag bag)
{
	mapDelete(bag);
}

void bagTraverse(Bag bag, stdPairFun f, Pointer data)
{
	mapTraverse(bag, f, data);
}

Pointer bagElement(Bag bag, Pointer x)
{
	return mapDomain(bag, x);
}

Pointer bagAnyElement(Bag bag)
{
	return mapAnyDomain(bag);
}

UInt32 bagContains(Bag bag, Pointer x)
{
	return mapIsDefined(bag, x);
}

UInt32 bagInsert(Bag bag, Pointer x)
{
	UInt32 count = countOf(bag, x);
	if (count != BAG_MAX_COUNT)
		mapDefine(bag, x, (Pointer)(count + 1));
	return count;
}

void bagAddTo(Pointer x, Bag bag)
{
	bagInsert(bag, x);
}

void bagAddManyTo(Pointer x, UInt32 n, Bag bag)
{
	if (n == 0)
		return;
	UInt32 count = countOf(bag, x);
	UInt32 sum = count + n;
	mapDefine(bag, x, (Pointer)(sum < count ? BAG_MAX_COUNT : sum));
}

UInt32 bagRemove(Bag bag, Pointer x)
{
	UInt32 count = countOf(bag, x);
	if (count == 1)
		mapUndefine(bag, x);
	else if (count > 1)
		mapDefine(bag, x, (Pointer)(count - 1));
	return count;
}

void bagDeleteFrom(Pointer x, Bag bag)
{
	bagRemove(bag, x);
}

void bagRemoveManyFrom(Pointer x, UInt32 n, Bag bag)
{
	UInt32 count = countOf(bag, x);
	if (count == 0 || n == 0)
		return;
	if (n >= count)
		mapUndefine(bag, x);
	else
		mapDefine(bag, x, (Pointer)(count - n));
}

Bag bagInPlaceUnion(Bag a, Bag b)
{
	bagTraverse(b, CONTAINER_PAIR_FUN(bagAddManyTo), a);
	return a;
}

Bag bagInPlaceIntersection(Bag a, Bag b)
{
	bagTraverse(b, CONTAINER_PAIR_FUN(bagRemoveManyFrom), a);
	return a;
}

/* The multiset difference, which this library's intersection already is. */
Bag bagInPlaceDifference(Bag a, Bag b)
{
	return bagInPlaceIntersection(a, b);
}

UInt32 bagSize(Bag bag)
{
	return mapSize(bag);
}

Bag bagCopy(Bag bag)
{
	return mapCopy(bag);
}

Set bagToSet(Bag bag)
{
	return mapDomainToSet(bag);
}
