/* Definition of runs: placing the block that takes a range, filling its
   slots, and folding blocks whose slots end up equal. */
#include <linux/string.h>

#include "osal/mempool.h"
#include "osal/messages.h"
#include "rangeBlocks.h"

/* The level for the keys lo .. lo + n - 1 (n >= 1), from level `from`
   down: the first level at which the span does not end before the last
   key of the slot it begins in. */
static Int32 levelFor(UInt32 lo, UInt32 n, Int32 from)
{
	Int32 level = from;
	while (level > 0) {
		UInt32 span = (UInt32)1 << level;
		if (n >= span - (lo & (span - 1)))
			break;
		level -= RANGE_LEVEL_STEP;
	}
	return level;
}

/* An empty block of the level whose span holds start. */
static RangeBlock *blockNew(Int32 level, UInt32 start)
{
	RangeBlock *block = (RangeBlock *)zemMempoolMalloc(zemDefaultMemPool, sizeof(RangeBlock));
	if (block == 0)
		zemOutOfMemory();
	memset(block, 0, sizeof(RangeBlock));
	block->shift = level;
	if (level < RANGE_TOP_LEVEL)
		block->base = start & ~(((UInt32)RANGE_SLOTS << level) - 1);
	return block;
}

/* The block of *holder in which the range can be filled: a new one when
   the holder is empty, the one there when the range lies inside its span
   and ends before its last key, otherwise a new block above it. The test
   takes the level of the range joined with the block's first slot, which
   is the block's own level exactly in the first case. */
static RangeBlock *placeBlock(RangeBlock **holder, UInt32 start, UInt32 length, Int32 from)
{
	RangeBlock *old = *holder;
	if (old == 0) {
		*holder = blockNew(levelFor(start, length, from), start);
		return *holder;
	}
	UInt32 lo = start < old->base ? start : old->base;
	UInt32 oldEnd = old->base + slotSpan(old);
	UInt32 end = start + length;
	UInt32 hi = oldEnd > end ? oldEnd : end;
	Int32 level = levelFor(lo, hi - lo, from);
	if (level == old->shift)
		return old;
	RangeBlock *block = blockNew(level, start);
	block->slots[slotOf(block, old->base)].child = old;
	*holder = block;
	return block;
}

/* Defines value over the range in the block, whose span holds it. */
static void fill(RangeBlock *block, UInt32 start, UInt32 length, Pointer value)
{
	UInt32 last = start + (length - 1);
	UInt32 lastSlot = slotOf(block, last);
	for (UInt32 i = slotOf(block, start); i <= lastSlot; i++) {
		UInt32 from, to;
		if (slotPart(block, i, start, last, &from, &to)) {
			slotStore(block, i, value, 1);
			continue;
		}
		if (block->isValue[i])
			rangeCutValue(block, i, from, to);
		rangeDefineInSlot(block, i, from, to - from + 1, value);
	}
}

/* Eight equal words, and values in every slot unless the words are 0. */
static bool foldable(const RangeBlock *block)
{
	Pointer word = block->slots[0].value;
	for (UInt32 i = 0; i < RANGE_SLOTS; i++)
		if (block->slots[i].value != word || (word != 0 && !block->isValue[i]))
			return false;
	return true;
}

void rangeDefineInSlot(RangeBlock *block, UInt32 i, UInt32 start, UInt32 length, Pointer value)
{
	if (length == 0)
		return;
	RangeBlock *child = placeBlock(&block->slots[i].child, start, length,
				       block->shift - RANGE_LEVEL_STEP);
	fill(child, start, length, value);
	if (foldable(child)) {
		block->slots[i].value = child->slots[0].value;
		block->isValue[i] = 1;
		zemMempoolFree(child);
	}
}

void rangeCutValue(RangeBlock *block, UInt32 i, UInt32 start, UInt32 last)
{
	Pointer value = block->slots[i].value;
	block->slots[i].value = 0;
	block->isValue[i] = 0;
	if (value == 0)
		return;
	UInt32 slotLo = slotFirst(block, i);
	UInt32 slotHi = slotLast(block, i);
	if (start > slotLo)
		rangeDefineInSlot(block, i, slotLo, start - slotLo, value);
	if (last < slotHi)
		rangeDefineInSlot(block, i, last + 1, slotHi - last, value);
}

extern "C" {

void rangemapDefine(RangeMap *map, KeyRange *range, Pointer value)
{
	if (range->length == 0 || !rangeFitsKeys(range))
		return;
	RangeBlock *root = placeBlock(&map->root, range->start, range->length, RANGE_TOP_LEVEL);
	fill(root, range->start, range->length, value);
}

}
