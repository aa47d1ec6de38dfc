/* Range maps: unsigned 32-bit keys to word values, built for runs of
   consecutive keys that share a value. A whole run is defined or undefined
   in one call; a lookup gives the value of one key. The map is a
   compressed radix tree of fan-out eight: a block of level s has eight
   slots of 2^s keys each (s one of 0, 3, ..., 30), a slot whose whole span
   has one value holds that value once, and blocks exist only at the levels
   that the defined runs need.

   The value 0 is stored like any other but reads as no value: lookups
   answer 0 for keys without a value, and traversal and dump skip it. The
   last key, 2^32 - 1, can never have a value. A map owns its blocks, never
   its values. All memory comes from the default pool; exhaustion is fatal
   (zemOutOfMemory), and nothing is pushed on the error stack. A definition
   or undefinition takes every block it needs before it changes anything:
   one that needs no new block takes nothing from the pool (it completes
   with the pool full), and one whose blocks cannot be had ends with the
   fatal message and leaves the map exactly as it was. A map takes no
   lock: callers serialise. */
#ifndef OSAL_RANGEMAP_H
#define OSAL_RANGEMAP_H

#include "osal/types.h"
#include "osal/stdfun.h"

/* The keys start .. start + length - 1. */
typedef struct KeyRange {
	UInt32 start;
	UInt32 length;
} KeyRange;

struct RangeBlock;

/* A slot word: a value (flag 1), or a child block or null (flag 0). */
typedef union RangeSlot {
	Pointer value;
	struct RangeBlock *child;
} RangeSlot;

/* A block, 48 bytes: slot i covers base + i * 2^shift .. base + (i + 1) * 2^shift - 1.
   The block's span of 8 * 2^shift keys starts at base, a multiple of it; a
   block of level 30 has base 0 and uses slots 0 to 3 only. */
typedef struct RangeBlock {
	UInt32 base;         /* first key of the span */
	Int32 shift;         /* level: 0, 3, ..., 30 */
	UInt8 isValue[8];    /* 1: the slot holds a value for every key of its span */
	RangeSlot slots[8];
} RangeBlock;

/* The map record, one word: the top block, null when the map has none. */
typedef struct RangeMap {
	RangeBlock *root;
} RangeMap;

OSAL_STATIC_ASSERT(sizeof(KeyRange) == 8, "KeyRange is two words");
OSAL_STATIC_ASSERT(sizeof(RangeBlock) == 48, "RangeBlock is 48 bytes");
OSAL_STATIC_ASSERT(sizeof(RangeMap) == 4, "RangeMap is one word");

OSAL_EXTERN_C_BEGIN

/* A new empty map. */
RangeMap *rangemapCreate(void);
/* Frees every block and the record; the values are untouched. */
void rangemapDelete(RangeMap *map);
/* Every key of the range maps to value from now on. A range that ends
   past 2^32 - 1 (start + length > 0xFFFFFFFF) is refused: nothing changes. */
void rangemapDefine(RangeMap *map, KeyRange *range, Pointer value);
/* No key of the range has a value from now on. A range that ends past
   2^32 - 1 is refused like a definition: nothing changes. */
void rangemapUndefine(RangeMap *map, KeyRange *range);
/* The value of key, or 0 when it has none. */
Pointer rangemapApply(RangeMap *map, UInt32 key);
/* 1 when the map has no block, else 0. */
UInt32 rangemapIsEmpty(RangeMap *map);
/* f(run, value, data) for each maximal run of consecutive keys with one
   value, in ascending order; run is a KeyRange* valid only during the call.
   Runs are never joined across keys without a value. */
void rangemapTraverse(RangeMap *map, stdPairFun f, Pointer data);
/* Prints the tree to the kernel log, one line per non-empty slot; nothing for a map without blocks. */
void rangemapDump(RangeMap *map);

OSAL_EXTERN_C_END

#endif
