/* Bags (multisets) of words: a map from each element present to its
   number of copies (a UInt32 count, at least 1). The map's size is the
   number of distinct elements. The bag inherits the map's bucket count,
   inline lookups, traversal order and fatal exhaustion (zemOutOfMemory).
   A bag owns its map, never its elements. No operation checks its handle.
   Elements that differ only above the mask (multiples of 4096 or 2^16;
   under stdPointerHash, objects 4 KiB apart) share one or a few buckets:
   pass a mixing hash, e.g. h = k * 0x9E3779B1; h ^ (h >> 16). */
#ifndef OSAL_BAG_H
#define OSAL_BAG_H

#include "osal/types.h"
#include "osal/stdfun.h"
#include "osal/map.h"

typedef Map Bag;

OSAL_EXTERN_C_BEGIN

/* A new empty bag: mapCreate(hash, equal, size), so a hint of 2^20 or more is exhaustion. */
Bag bagCreate(stdHashFun hash, stdEqualFun equal, UInt32 size);
/* Frees the map; the elements are untouched. */
void bagDelete(Bag bag);
/* f(element, count, data) for every distinct element in the map's traversal order. */
void bagTraverse(Bag bag, stdPairFun f, Pointer data);
/* The stored element equal to x, or 0. */
Pointer bagElement(Bag bag, Pointer x);
/* The first element in traversal order, or 0. */
Pointer bagAnyElement(Bag bag);
/* 1 when at least one copy of x is present, else 0. */
UInt32 bagContains(Bag bag, Pointer x);
/* Adds one copy; returns the count before (0 when x was absent).
   A count at 0xFFFFFFFF stays there: counts saturate instead of wrapping to none. */
UInt32 bagInsert(Bag bag, Pointer x);
/* bagInsert(bag, x), in the shape of a stdEltFun. */
void bagAddTo(Pointer x, Bag bag);
/* Adds n copies, as n bagAddTo calls would (saturating); in the shape of a stdPairFun. */
void bagAddManyTo(Pointer x, UInt32 n, Bag bag);
/* Removes one copy (the last one removes x); returns the count before (0 when x was absent). */
UInt32 bagRemove(Bag bag, Pointer x);
/* bagRemove(bag, x), in the shape of a stdEltFun. */
void bagDeleteFrom(Pointer x, Bag bag);
/* Removes up to n copies, as n bagDeleteFrom calls would; in the shape of a stdPairFun. */
void bagRemoveManyFrom(Pointer x, UInt32 n, Bag bag);
/* Adds to a every copy that b holds; returns a (b may be a: the counts double). */
Bag bagInPlaceUnion(Bag a, Bag b);
/* Removes from a as many copies of each element as b holds; returns a.
   The multiset difference: the same effect as bagInPlaceIntersection of this library. */
Bag bagInPlaceDifference(Bag a, Bag b);
/* Removes from a, for every element of b, as many copies as b holds (down to none); returns a. */
Bag bagInPlaceIntersection(Bag a, Bag b);
/* The number of distinct elements, not the sum of the counts. */
UInt32 bagSize(Bag bag);
/* A new bag with the same elements and counts. */
Bag bagCopy(Bag bag);
/* A new set of the distinct elements, with the bag's functions and bucket count. */
Set bagToSet(Bag bag);

OSAL_EXTERN_C_END

#endif
