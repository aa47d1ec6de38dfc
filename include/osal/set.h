/* Hash sets of words, without order and without duplicates, under the
   hash and equality functions chosen at creation. The bucket count is
   fixed at creation from a size hint (the smallest power of two not below
   it) and never changes; each bucket is a chain of list cells to which new
   elements are appended. Sets of the standard integer or pointer functions
   are looked up with inline code. A set keeps the XOR of the hashes of its
   elements, so that sets can be hashed and compared quickly and can be
   elements of sets themselves (setHash, setEqual).

   A set owns its record and cells, never its elements. 0 means "no
   element" in every result that returns one, so a set is meant for
   non-zero elements. Exhaustion of the default pool is fatal
   (zemOutOfMemory); nothing is pushed on the error stack. No operation
   checks its handle. Traversal order, of setTraverse and of every
   operation that walks a set: buckets from hashMask down to 0, each chain
   from its first cell. Keys that differ only above the mask (multiples of
   4096 or 2^16; under stdPointerHash, objects 4 KiB apart) share one or a
   few buckets: pass a mixing hash, e.g. h = k * 0x9E3779B1; h ^ (h >> 16). */
#ifndef OSAL_SET_H
#define OSAL_SET_H

#include "osal/types.h"
#include "osal/stdfun.h"
#include "osal/list.h"

/* hashKind: how lookups hash and compare. */
#define HASH_KIND_GENERAL 0  /* by calling hash and equal */
#define HASH_KIND_POINTER 1  /* stdPointerHash and stdPointerEqual, inline */
#define HASH_KIND_INTEGER 2  /* stdIntHash and stdIntEqual, inline */

/* The set record, one allocation with its buckets. Invariants: an element
   e lies in bucket hash(e) & hashMask; no two elements are equal; size
   counts the cells; contentHash is the XOR of hash(e) over the elements;
   within a chain, cells stand in the order their elements first entered. */
typedef struct SetRecord {
	stdHashFun hash;
	stdEqualFun equal;
	UInt32 hashMask;        /* buckets - 1; buckets is a power of two */
	UInt32 size;            /* number of elements */
	UInt32 contentHash;     /* XOR of hash(e); 0 for the empty set */
	UInt32 hashKind;        /* HASH_KIND_... */
	__extension__ ListCell *buckets[];    /* hashMask + 1 chains, null when empty */
} SetRecord;

typedef SetRecord *Set;

OSAL_STATIC_ASSERT(sizeof(SetRecord) == 24, "six header words before the buckets");

OSAL_EXTERN_C_BEGIN

/* A new empty set with 2^zemLOG2(max(size, 1)) buckets.
   Hints above 2^31 get 2^31 buckets; a table too large for a 32-bit size is exhaustion.
   A hint of 2^20 or more needs more than 4 MiB, beyond the pool's largest block: exhaustion. */
Set setCreate(stdHashFun hash, stdEqualFun equal, UInt32 size);
/* Frees every cell and the record; the elements are untouched. */
void setDelete(Set set);
/* Frees every cell; the set stays usable with the same buckets. */
void setEmpty(Set set);
/* f(element, data) for every element in traversal order; f may remove the element it is given. */
void setTraverse(Set set, stdEltFun f, Pointer data);
/* The stored element equal to x (which may differ from x), or 0. */
Pointer setElement(Set set, Pointer x);
/* 1 when an element equal to x is in the set, else 0. */
UInt32 setContains(Set set, Pointer x);
/* x is in the set afterwards (replacing an equal element in its place); the replaced element, or 0. */
Pointer setInsert(Set set, Pointer x);
/* Removes the element equal to x; returns it, or 0. */
Pointer setRemove(Set set, Pointer x);
/* setInsert(set, x), in the shape of a stdEltFun. */
void setAddTo(Pointer x, Set set);
/* setRemove(set, x), in the shape of a stdEltFun. */
void setDeleteFrom(Pointer x, Set set);
/* New sets with a's functions and bucket count; a and b are unchanged.
   Membership in b is tested with setElement, so a 0 counts as absent from b. */
Set setUnion(Set a, Set b);
Set setDifference(Set a, Set b);
Set setIntersection(Set a, Set b);
/* The same on a itself; return a; b is unchanged (b may be a). */
Set setInPlaceUnion(Set a, Set b);
Set setInPlaceDifference(Set a, Set b);
Set setInPlaceIntersection(Set a, Set b);
/* 1 when some element of a is contained in b, else 0. */
UInt32 setOverlaps(Set a, Set b);
/* The first element in traversal order, or 0. */
Pointer setAnyElement(Set set);
/* A new set with the same functions, bucket count and (shared) elements, in the same chain order. */
Set setCopy(Set set);
/* The number of elements. */
UInt32 setSize(Set set);
/* The XOR of the hashes of the elements: a stdHashFun of sets. */
UInt32 setHash(Set set);
/* 1 when both hold equal elements, else 0: a stdEqualFun of sets. */
UInt32 setEqual(Set a, Set b);
/* A new list of all elements, in the reverse of traversal order. */
List setToList(Set set);

OSAL_EXTERN_C_END

#endif
