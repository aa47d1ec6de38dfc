/* Internals shared by the hash containers (set, map, bag, qel map).

   Every hash container is one record of fixed header words followed by
   its bucket array, all in one allocation from the default pool. The
   bucket count is a power of two fixed at creation; each bucket is a chain
   of cells whose first word is `next`, new entries appended at the end.

   A container whose element functions are the standard integer pair or
   the standard pointer pair (recognised by function address) is looked up
   with the inline hash and word equality below instead of calls: that is
   the kind stored in `hashKind`. The inline paths give exactly the results
   of the functions they stand for. The list sort recognises the standard
   orderings the same way (containerOrderKind).

   The chain code below works on list cells only and calls no container:
   the lists free their cells with it, and a map cell begins like a list
   cell (zemMapCells.h), so it serves the sets and the maps alike. */
#ifndef ZEM_CONTAINER_CELLS_H
#define ZEM_CONTAINER_CELLS_H

#include <linux/string.h>

#include "osal/list.h"
#include "osal/mempool.h"
#include "osal/set.h"
#include "osal/stdfun.h"

/* The kind of lookup that hash and equal allow. */
static inline UInt32 containerHashKind(stdHashFun hash, stdEqualFun equal)
{
	if (hash == stdIntHash && equal == stdIntEqual)
		return HASH_KIND_INTEGER;
	if (hash == stdPointerHash && equal == stdPointerEqual)
		return HASH_KIND_POINTER;
	return HASH_KIND_GENERAL;
}

/* The kind of ordering that lessEq allows, in the kinds of hashKind:
   stdIntLessEq compares integer elements (signed) and stdPointerLessEq
   pointer elements (unsigned) inline; any other function is called. */
static inline UInt32 containerOrderKind(stdLessEqFun lessEq)
{
	if (lessEq == stdIntLessEq)
		return HASH_KIND_INTEGER;
	if (lessEq == stdPointerLessEq)
		return HASH_KIND_POINTER;
	return HASH_KIND_GENERAL;
}

/* lessEq(a, b) with the ordering of orderKind: inline for integer and
   pointer elements, exactly as the functions compare them. */
static inline UInt32 containerLessEq(UInt32 orderKind, stdLessEqFun lessEq, Pointer a, Pointer b)
{
	if (orderKind == HASH_KIND_INTEGER)
		return (Int32)(UInt32)a <= (Int32)(UInt32)b;
	if (orderKind == HASH_KIND_POINTER)
		return (UInt32)a <= (UInt32)b;
	return lessEq(a, b);
}

/* stdPointerHash inline: the word rotated left by 27 bits. */
static inline UInt32 containerPointerHash(Pointer x)
{
	UInt32 word = (UInt32)x;
	return (word << 27) | (word >> 5);
}

/* A cleared record of headerBytes followed by the buckets of a size hint
   (1 shifted left by zemLOG2 of the hint, 0 counting as 1) from the default
   pool, with its bucket mask in *hashMask; null when the pool has no memory
   for it or the record does not fit a 32-bit size, which no pool could give
   (2^30 buckets and more). Hints above 2^31 are taken as 2^31, the largest
   table of the scheme. */
static inline Pointer containerRecordNew(UInt32 headerBytes, UInt32 sizeHint, UInt32 *hashMask)
{
	UInt32 order = zemLOG2(sizeHint != 0 ? sizeHint : 1);
	if (order > 31)
		order = 31;
	UInt32 buckets = (UInt32)1 << order;
	*hashMask = buckets - 1;
	if (buckets > (0xFFFFFFFFu - headerBytes) / sizeof(Pointer))
		return 0;
	UInt32 bytes = headerBytes + buckets * sizeof(Pointer);
	Pointer record = zemMempoolMalloc(zemDefaultMemPool, bytes);
	if (record != 0)
		memset(record, 0, bytes);
	return record;
}

/* The link (bucket word or `next` of the previous cell) that points to the
   cell whose element equals key, found by calling hash and equal, or to
   the null at the end of key's chain. */
static inline ListCell **chainFindLinkCalling(ListCell **buckets, UInt32 hashMask, stdHashFun hash,
					      stdEqualFun equal, Pointer key)
{
	ListCell **link = &buckets[hash(key) & hashMask];
	ListCell *cell;
	while ((cell = *link) != 0 && !equal(cell->element, key))
		link = &cell->next;
	return link;
}

/* The cell whose element equals key, found by calling hash and equal, or
   null: the lookups that need no link to the cell. */
static inline ListCell *chainFindCalling(ListCell **buckets, UInt32 hashMask, stdHashFun hash, stdEqualFun equal,
					 Pointer key)
{
	ListCell *cell = buckets[hash(key) & hashMask];
	while (cell != 0 && !equal(cell->element, key))
		cell = cell->next;
	return cell;
}

/* The same with the lookup of hashKind: inline paths for integer and
   pointer keys, calls to hash and equal otherwise. */
static inline ListCell **chainFindLink(ListCell **buckets, UInt32 hashMask, UInt32 hashKind, stdHashFun hash,
				       stdEqualFun equal, Pointer key)
{
	if (hashKind == HASH_KIND_GENERAL)
		return chainFindLinkCalling(buckets, hashMask, hash, equal, key);
	UInt32 index = hashKind == HASH_KIND_POINTER ? containerPointerHash(key) : (UInt32)key;
	ListCell **link = &buckets[index & hashMask];
	ListCell *cell;
	while ((cell = *link) != 0 && cell->element != key)
		link = &cell->next;
	return link;
}

/* The cell of the chain that begins with cell whose element is the word
   key, or null. */
static inline ListCell *chainWalkWord(ListCell *cell, Pointer key)
{
	while (cell != 0 && cell->element != key)
		cell = cell->next;
	return cell;
}

/* The lookup of a key that needs no link to its cell (a set's element, a
   map's value): for the integer and pointer kinds the cell of key in *cell
   (null when none) and 1; for the general kind 0 and no lookup, which the
   caller makes out of line (chainFindCalling), so that the inline kinds'
   path keeps its few words in registers that need no saving (the mask is
   read where it is used, not before the test of the kind). */
static inline __attribute__((always_inline)) UInt32 chainFindWord(ListCell **buckets, const UInt32 *hashMask,
								  UInt32 hashKind, Pointer key, ListCell **cell)
{
	UInt32 index;
	if (hashKind == HASH_KIND_INTEGER)
		index = (UInt32)key;
	else if (hashKind == HASH_KIND_POINTER)
		index = containerPointerHash(key);
	else
		return 0;
	*cell = chainWalkWord(buckets[index & *hashMask], key);
	return 1;
}

/* Unlinks the cell that link points to from its chain and frees it. */
static inline void chainUnlink(ListCell **link)
{
	ListCell *cell = *link;
	*link = cell->next;
	zemMempoolFree(cell);
}

/* Frees the cells of the chain that begins with cell (null for none). */
static inline void chainFree(ListCell *cell)
{
	while (cell != 0) {
		ListCell *next = cell->next;
		zemMempoolFree(cell);
		cell = next;
	}
}

/* Frees every cell of the buckets; the buckets keep their stale words. */
static inline void chainsDelete(ListCell **buckets, UInt32 hashMask)
{
	for (UInt32 index = hashMask + 1; index-- != 0;)
		chainFree(buckets[index]);
}

/* A walk over the cells of buckets in traversal order: buckets from
   hashMask down to 0, each chain from its first cell. A cell's `next` is
   read before the cell is handed out, so the caller may free the cell it
   was given. */
typedef struct CellWalk {
	ListCell **buckets;
	UInt32 index;        /* buckets not entered yet: index - 1 down to 0 */
	ListCell *next;      /* the cell after the one handed out last, or null */
} CellWalk;

static inline CellWalk cellWalk(ListCell **buckets, UInt32 hashMask)
{
	CellWalk walk = { buckets, hashMask + 1, 0 };
	return walk;
}

/* The next cell of the walk, or null at its end. */
static inline ListCell *cellWalkNext(CellWalk *walk)
{
	ListCell *cell = walk->next;
	while (cell == 0) {
		if (walk->index == 0)
			return 0;
		cell = walk->buckets[--walk->index];
	}
	walk->next = cell->next;
	return cell;
}

/* The library's element and pair functions have the shapes of the
   traversal callbacks with their own parameter types (a container handle
   for the data word, a count for a range); these casts pass them as such. */
#define CONTAINER_ELT_FUN(f) ((stdEltFun)(void (*)(void))(f))
#define CONTAINER_PAIR_FUN(f) ((stdPairFun)(void (*)(void))(f))
/* A container's delete function as zemBuild drops a partial result with it. */
#define CONTAINER_DROP(f) ((void (*)(Pointer))(void (*)(void))(f))

#endif
