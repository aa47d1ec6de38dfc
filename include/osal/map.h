/* Maps: finite functions from word domains to word ranges. Domains are
   hashed and compared with the functions chosen at creation, ranges are
   stored as they are. Hashing follows the set: a bucket count fixed at
   creation from a size hint, chains to which new entries are appended,
   inline lookups for the standard integer and pointer functions (in
   mapDefine, mapUndefine and mapApply). No hash of the contents is kept.

   A map owns its record and cells, never its values. 0 means "nothing" in
   every result that returns a value (mapIsDefined tells an undefined
   domain from one mapped to 0). Exhaustion of the default pool is fatal
   (zemOutOfMemory); nothing is pushed on the error stack. No operation
   checks its handle (the qel map does). Traversal order: buckets from
   hashMask down to 0, each chain from its first cell. Domains that differ
   only above the mask (multiples of 4096 or 2^16; under stdPointerHash,
   objects 4 KiB apart) share one or a few buckets: pass a mixing hash, e.g.
   h = k * 0x9E3779B1; h ^ (h >> 16). */
#ifndef OSAL_MAP_H
#define OSAL_MAP_H

#include "osal/types.h"
#include "osal/stdfun.h"
#include "osal/set.h"

/* One entry, 12 bytes from the default pool. `next` is the first word, so
   listDelete frees a whole chain of map cells. */
typedef struct MapCell {
	struct MapCell *next;   /* the following cell of the chain, null in the last */
	Pointer domain;
	Pointer range;
} MapCell;

/* The map record, one allocation with its buckets. Invariants: a cell with
   domain d lies in bucket hash(d) & hashMask; no two domains are equal;
   size counts the cells; within a chain, cells stand in the order their
   domains were first defined. */
typedef struct MapRecord {
	stdHashFun hash;
	stdEqualFun equal;
	UInt32 hashMask;        /* buckets - 1; buckets is a power of two */
	UInt32 size;            /* number of defined domains */
	UInt32 hashKind;        /* HASH_KIND_... of set.h */
	__extension__ MapCell *buckets[];    /* hashMask + 1 chains, null when empty */
} MapRecord;

typedef MapRecord *Map;

OSAL_STATIC_ASSERT(sizeof(MapCell) == 12, "MapCell is three words, next first");
OSAL_STATIC_ASSERT(sizeof(MapRecord) == 20, "five header words before the buckets");

OSAL_EXTERN_C_BEGIN

/* A new empty map with 2^zemLOG2(max(size, 1)) buckets.
   Hints above 2^31 get 2^31 buckets; a table too large for a 32-bit size is exhaustion.
   A hint of 2^20 or more needs more than 4 MiB, beyond the pool's largest block: exhaustion. */
Map mapCreate(stdHashFun hash, stdEqualFun equal, UInt32 size);
/* Frees every cell and the record; the values are untouched. */
void mapDelete(Map map);
/* f(domain, range, data) for every cell in traversal order; f may undefine its domain. */
void mapTraverse(Map map, stdPairFun f, Pointer data);
/* f(domain, data) for every cell in traversal order. */
void mapDomainTraverse(Map map, stdEltFun f, Pointer data);
/* f(range, data) for every cell in traversal order. */
void mapRangeTraverse(Map map, stdEltFun f, Pointer data);
/* domain maps to range afterwards (a defined domain keeps its stored value); the former range, or 0. */
Pointer mapDefine(Map map, Pointer domain, Pointer range);
/* Removes the domain; its range, or 0. */
Pointer mapUndefine(Map map, Pointer domain);
/* mapUndefine(map, domain), in the shape of a stdEltFun. */
void mapRemoveDomain(Pointer domain, Map map);
/* The range of domain, or 0 when it is undefined. */
Pointer mapApply(Map map, Pointer domain);
/* mapDefine(map, domain, range), in the shape of a stdPairFun. */
void mapAddTo(Pointer domain, Pointer range, Map map);
/* The domain of the first cell in traversal order, or 0. */
Pointer mapAnyDomain(Map map);
/* The stored domain equal to domain (which may differ from it), or 0; calls hash and equal. */
Pointer mapDomain(Map map, Pointer domain);
/* 1 when domain is defined, else 0; calls hash and equal. */
UInt32 mapIsDefined(Map map, Pointer domain);
/* The number of defined domains. */
UInt32 mapSize(Map map);
/* A new map with the same functions, bucket count and (shared) pairs, in the same chain order. */
Map mapCopy(Map map);
/* A new set of the domains, with the map's functions and bucket count. */
Set mapDomainToSet(Map map);
/* A new set of the ranges, hashed and compared with the map's functions; of equal ranges the last visited stays. */
Set mapRangeToSet(Map map);

OSAL_EXTERN_C_END

#endif
