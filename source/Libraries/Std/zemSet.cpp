/* Hash sets: a record with its bucket array, chains of list cells.

   Lookups of integer and pointer sets hash and compare inline; only the
   running content hash calls `hash`, on insertion and removal. Walks read
   a cell's `next` before they act on the cell, so the function a walk
   calls may remove the element it is given. */
#include <linux/string.h>

#include "osal/list.h"
#include "osal/mempool.h"
#include "osal/messages.h"
#include "osal/set.h"
#include "Libraries/Runtime/zemBuild.h"
#include "zemContainerCells.h"

/* The link that points to the cell holding an element equal to x, or to
   the null at the end of x's chain. */
static inline ListCell **findLink(Set set, Pointer x)
{
	return chainFindLink(set->buckets, set->hashMask, set->hashKind, set->hash, set->equal, x);
}

/* Unlinks and frees the cell that link points to; hashOf is the hash that
   leaves the content hash. */
static inline void unlinkCell(Set set, ListCell **link, UInt32 hashOf)
{
	chainUnlink(link);
	set->size--;
	set->contentHash ^= hashOf;
}

/* Removes from a, in traversal order, every element e whose presence in b
   (setElement(b, e) != 0) equals keepPresent == 0. */
static Set filter(Set a, Set b, UInt32 keepPresent)
{
	for (UInt32 index = a->hashMask + 1; index-- != 0;) {
		ListCell **link = &a->buckets[index];
		ListCell *cell;
		while ((cell = *link) != 0) {
			Pointer e = cell->element;
			UInt32 present = setElement(b, e) != 0;
			if (present != keepPresent)
				unlinkCell(a, link, a->hash(e));
			else
				link = &cell->next;
		}
	}
	return a;
}

/* The fillings of new sets and lists: a raise on the way drops the
   partial result (zemBuild). */
static void addElementsOf(Pointer *result, Pointer source)
{
	setTraverse((Set)source, CONTAINER_ELT_FUN(setAddTo), *result);
}

static void consElementsOf(Pointer *result, Pointer source)
{
	setTraverse((Set)source, CONTAINER_ELT_FUN(listAddTo), result);
}

Set setCreate(stdHashFun hash, stdEqualFun equal, UInt32 size)
{
	UInt32 hashMask;
	Set set = (Set)containerRecordNew(sizeof(SetRecord), size, &hashMask);
	if (set == 0)
		zemOutOfMemory();
	set->hash = hash;
	set->equal = equal;
	set->hashMask = hashMask;
	set->hashKind = containerHashKind(hash, equal);
	return set;
}

void setDelete(Set set)
{
	chainsDelete(set->buckets, set->hashMask);
	zemMempoolFree(set);
}

void setEmpty(Set set)
{
	chainsDelete(set->buckets, set->hashMask);
	memset(set->buckets, 0, (set->hashMask + 1) * sizeof(ListCell *));
	set->size = 0;
	set->contentHash = 0;
}

void setTraverse(Set set, stdEltFun f, Pointer data)
{
	CellWalk walk = cellWalk(set->buckets, set->hashMask);
	for (ListCell *cell; (cell = cellWalkNext(&walk)) != 0;)
		f(cell->element, data);
}

/* The cell of x in a set of the general kind, or null: the lookups that
   need no link, out of line (chainFindWord). */
static __attribute__((noinline)) ListCell *cellCalling(Set set, Pointer x)
{
	return chainFindCalling(set->buckets, set->hashMask, set->hash, set->equal, x);
}

/* An integer or pointer set holds x itself when it holds an element equal
   to x: word equality. */
Pointer setElement(Set set, Pointer x)
{
	ListCell *cell;
	if (!chainFindWord(set->buckets, &set->hashMask, set->hashKind, x, &cell)) {
		cell = cellCalling(set, x);
		return cell != 0 ? cell->element : 0;
	}
	return cell != 0 ? x : 0;
}

UInt32 setContains(Set set, Pointer x)
{
	ListCell *cell;
	if (!chainFindWord(set->buckets, &set->hashMask, set->hashKind, x, &cell))
		cell = cellCalling(set, x);
	return cell != 0;
}

/* Links the cell, holding x, at the end of x's chain, which link ends. */
static inline void linkCell(Set set, ListCell **link, ListCell *cell, Pointer x)
{
	cell->next = 0;
	cell->element = x;
	*link = cell;
	set->size++;
	set->contentHash ^= set->hash(x);
}

Pointer setInsert(Set set, Pointer x)
{
	ListCell **link = findLink(set, x);
	ListCell *cell = *link;
	if (cell != 0) {
		Pointer old = cell->element;
		cell->element = x;
		return old;
	}
	cell = (ListCell *)zemMempoolMalloc(zemDefaultMemPool, sizeof(ListCell));
	if (cell == 0)
		zemOutOfMemory();
	linkCell(set, link, cell, x);
	return 0;
}

Pointer setRemove(Set set, Pointer x)
{
	ListCell **link = findLink(set, x);
	ListCell *cell = *link;
	if (cell == 0)
		return 0;
	Pointer old = cell->element;
	unlinkCell(set, link, set->hash(x));
	return old;
}

void setAddTo(Pointer x, Set set)
{
	setInsert(set, x);
}

void setDeleteFrom(Pointer x, Set set)
{
	setRemove(set, x);
}

Set setUnion(Set a, Set b)
{
	Pointer result = setCopy(a);
	zemBuild(&result, addElementsOf, b, CONTAINER_DROP(setDelete));
	return (Set)result;
}

/* Every cell that the union may need is had before a changes, so that a
   union that runs out of memory leaves a as it was; the cells left over
   (elements of b that a's equality finds equal) go back at the end. */
Set setInPlaceUnion(Set a, Set b)
{
	ListCell *spare = 0;
	CellWalk walk = cellWalk(b->buckets, b->hashMask);
	for (ListCell *cell; (cell = cellWalkNext(&walk)) != 0;) {
		if (*findLink(a, cell->element) != 0)
			continue;
		ListCell *more = (ListCell *)zemMempoolMalloc(zemDefaultMemPool, sizeof(ListCell));
		if (more == 0) {
			listDelete(spare);
			zemOutOfMemory();
		}
		more->next = spare;
		spare = more;
	}
	walk = cellWalk(b->buckets, b->hashMask);
	for (ListCell *cell; (cell = cellWalkNext(&walk)) != 0;) {
		ListCell **link = findLink(a, cell->element);
		if (*link != 0) {
			(*link)->element = cell->element;
			continue;
		}
		ListCell *taken = spare;
		spare = spare->next;
		linkCell(a, link, taken, cell->element);
	}
	listDelete(spare);
	return a;
}

Set setDifference(Set a, Set b)
{
	return filter(setCopy(a), b, 0);
}

Set setInPlaceDifference(Set a, Set b)
{
	return filter(a, b, 0);
}

Set setIntersection(Set a, Set b)
{
	return filter(setCopy(a), b, 1);
}

Set setInPlaceIntersection(Set a, Set b)
{
	return filter(a, b, 1);
}

UInt32 setOverlaps(Set a, Set b)
{
	CellWalk walk = cellWalk(a->buckets, a->hashMask);
	for (ListCell *cell; (cell = cellWalkNext(&walk)) != 0;)
		if (setContains(b, cell->element))
			return 1;
	return 0;
}

Pointer setAnyElement(Set set)
{
	CellWalk walk = cellWalk(set->buckets, set->hashMask);
	ListCell *cell = cellWalkNext(&walk);
	return cell != 0 ? cell->element : 0;
}

Set setCopy(Set set)
{
	Pointer copy = setCreate(set->hash, set->equal, set->hashMask + 1);
	zemBuild(&copy, addElementsOf, set, CONTAINER_DROP(setDelete));
	return (Set)copy;
}

UInt32 setSize(Set set)
{
	return set->size;
}

UInt32 setHash(Set set)
{
	return set->contentHash;
}

UInt32 setEqual(Set a, Set b)
{
	if (a == b)
		return 1;
	if (a->size != b->size || a->contentHash != b->contentHash)
		return 0;
	CellWalk walk = cellWalk(a->buckets, a->hashMask);
	for (ListCell *cell; (cell = cellWalkNext(&walk)) != 0;)
		if (setElement(b, cell->element) == 0)
			return 0;
	return 1;
}

List setToList(Set set)
{
	Pointer list = 0;
	zemBuild(&list, consElementsOf, set, CONTAINER_DROP(listDelete));
	return (List)list;
}
