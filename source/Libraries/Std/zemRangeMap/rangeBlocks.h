/* The blocks of range maps, shared by the files of the unit.

   Principle of operation. A block of level s covers 8 * 2^s keys from its
   base; its slot i covers 2^s of them. A run that fills a whole slot is
   stored in it as one value; a slot that a run covers only in part gets a
   child block at the level that the part needs, which is the highest
   level, going down from the slot's s - 3 in steps of 3, at which the part
   no longer ends before the last key of the slot it begins in. Levels that
   no run needs are skipped: a child may lie several levels below its
   parent slot. A definition reuses the block of a slot while the range
   lies inside its span and ends before its last key, and otherwise puts a
   new block above it.

   Invariants, for maps whose values are not 0 (a stored 0 reads as no
   value but counts as stored, so 4 to 6 need not hold where 0 was defined):
   1. Every block has a level s of 0, 3, ..., 30. Below level 30 its base is
      a multiple of its span 2^(s + 3); a block of level 30 has base 0 and
      slots 4 to 7 empty (word 0, flag 0).
   2. The child of slot i lies inside the span of slot i and has a lower
      level. Keys of the slot outside the child's span have no value.
   3. Flag 1: the word is the value of every key of the slot. Flag 0: the
      word is a child block or null.
   4. No block below the root has eight equal slot words: a definition folds
      such a block into its parent slot as one value. The root never folds.
   5. No block is empty: every block has a slot word other than 0.
   6. A block without a value slot has two or more children, or one child
      in a slot whose last key has a value (a run that reaches the last key
      of its slot needs the level above: key 7 alone needs a block of level
      3). An undefinition replaces every block that it leaves without a
      value slot and with at most one child by that child (or by null).
   7. The key 2^32 - 1 never has a value (ranges must end below it), so no
      value slot covers it and start + length of every run fits 32 bits. */
#ifndef ZEM_RANGE_BLOCKS_H
#define ZEM_RANGE_BLOCKS_H

#include "osal/rangemap.h"

#define RANGE_SLOTS 8
#define RANGE_TOP_LEVEL 30
#define RANGE_LEVEL_STEP 3

/* Keys per slot of the block. */
static inline UInt32 slotSpan(const RangeBlock *block)
{
	return (UInt32)1 << block->shift;
}

/* The first and last keys of slot i. */
static inline UInt32 slotFirst(const RangeBlock *block, UInt32 i)
{
	return block->base + (i << block->shift);
}

static inline UInt32 slotLast(const RangeBlock *block, UInt32 i)
{
	return slotFirst(block, i) + (slotSpan(block) - 1);
}

/* The slot that holds key, which lies in the block's span. */
static inline UInt32 slotOf(const RangeBlock *block, UInt32 key)
{
	return (key - block->base) >> block->shift;
}

/* Whether the range start .. start + length - 1 ends at or below 2^32 - 2. */
static inline bool rangeFitsKeys(const KeyRange *range)
{
	return range->length <= 0xFFFFFFFFu - range->start;
}

/* Frees the block and every child block below it. */
void rangeBlockDelete(RangeBlock *block);

/* The keys *from .. *to of start .. last that lie in slot i, which they
   meet; returns whether they are the whole slot. */
static inline bool slotPart(const RangeBlock *block, UInt32 i, UInt32 start, UInt32 last, UInt32 *from,
			    UInt32 *to)
{
	UInt32 slotLo = slotFirst(block, i);
	UInt32 slotHi = slotLast(block, i);
	*from = start > slotLo ? start : slotLo;
	*to = last < slotHi ? last : slotHi;
	return *from == slotLo && *to == slotHi;
}

/* Stores word and flag in slot i, freeing the child blocks it held. */
static inline void slotStore(RangeBlock *block, UInt32 i, Pointer word, UInt8 isValue)
{
	if (!block->isValue[i] && block->slots[i].child != 0)
		rangeBlockDelete(block->slots[i].child);
	block->slots[i].value = word;
	block->isValue[i] = isValue;
}
/* Defines value over length keys from start, which lie in slot i of the
   block, a slot with flag 0 (the step below the top call). Folds the
   slot's block into a value when its eight words end up equal. */
void rangeDefineInSlot(RangeBlock *block, UInt32 i, UInt32 start, UInt32 length, Pointer value);
/* Turns the value slot i into a child slot in which its value V, when not
   0, stays defined over the slot's keys outside start..last. */
void rangeCutValue(RangeBlock *block, UInt32 i, UInt32 start, UInt32 last);

#endif
