/* Internals shared by the hash containers (set, map, bag, qel map).

   Every hash container is one record of fixed header words followed by
   its bucket array, all in one allocation from the default pool. The
   bucket count is a power of two fixed at creation; each bucket is a chain
   of cells whose first word is `next`, new entries appended at the end.

   A container whose element functions are the standard integer pair or
   the standard pointer pair (recognised by function address) is looked up
   with the inline hash and word equality below instead of calls: that is
   the kind stored in `hashKind`. The inline paths give exactly the results
   of the functions they stand for. */
#ifndef ZEM_CONTAINER_CELLS_H
#define ZEM_CONTAINER_CELLS_H

#include "osal/map.h"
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

/* stdPointerHash inline: the word rotated left by 27 bits. */
static inline UInt32 containerPointerHash(Pointer x)
{
	UInt32 word = (UInt32)x;
	return (word << 27) | (word >> 5);
}

/* Bytes of a record of headerBytes followed by the buckets of a size hint
   (1 shifted left by zemLOG2 of the hint, 0 counting as 1), with its
   bucket mask in *hashMask; 0 when the record does not fit a 32-bit size,
   which no pool could give (2^30 buckets and more). Hints above 2^31 are
   taken as 2^31, the largest table of the scheme. */
static inline UInt32 containerRecordBytes(UInt32 headerBytes, UInt32 sizeHint, UInt32 *hashMask)
{
	UInt32 order = zemLOG2(sizeHint != 0 ? sizeHint : 1);
	if (order > 31)
		order = 31;
	UInt32 buckets = (UInt32)1 << order;
	*hashMask = buckets - 1;
	if (buckets > (0xFFFFFFFFu - headerBytes) / sizeof(Pointer))
		return 0;
	return headerBytes + buckets * sizeof(Pointer);
}

/* A cleared map record with the functions, buckets and kind of a new map,
   or null when the pool has no memory for it (the callers decide whether
   that is fatal). */
MapRecord *mapRecordNew(stdHashFun hash, stdEqualFun equal, UInt32 sizeHint);

/* The link (bucket word or `next` of the previous cell) that points to the
   cell of domain, or to the null at the end of its chain. Inline paths for
   integer and pointer domains; calls hash and equal otherwise. */
static inline MapCell **mapFindLink(MapRecord *map, Pointer domain)
{
	MapCell **link;
	MapCell *cell;
	if (map->hashKind != HASH_KIND_GENERAL) {
		UInt32 index = map->hashKind == HASH_KIND_POINTER ? containerPointerHash(domain)
								  : (UInt32)domain;
		link = &map->buckets[index & map->hashMask];
		while ((cell = *link) != 0 && cell->domain != domain)
			link = &cell->next;
		return link;
	}
	stdEqualFun equal = map->equal;
	link = &map->buckets[map->hash(domain) & map->hashMask];
	while ((cell = *link) != 0 && !equal(cell->domain, domain))
		link = &cell->next;
	return link;
}

/* A new map cell at the end of the chain whose null link is given, or null
   when the pool has none; size grows by 1 on success. */
MapCell *mapAppendCell(MapRecord *map, MapCell **link, Pointer domain, Pointer range);

/* The library's element and pair functions have the shapes of the
   traversal callbacks with their own parameter types (a container handle
   for the data word, a count for a range); these casts pass them as such. */
#define CONTAINER_ELT_FUN(f) ((stdEltFun)(void (*)(void))(f))
#define CONTAINER_PAIR_FUN(f) ((stdPairFun)(void (*)(void))(f))

#endif
