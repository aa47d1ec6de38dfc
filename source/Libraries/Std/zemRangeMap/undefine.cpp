/* Undefinition of runs, with the shrink that frees emptied blocks. */
#include "osal/mempool.h"
#include "rangeBlocks.h"

/* Replaces the block by its only child (or by null) when it has no value
   slot and at most one child. */
static void shrink(RangeBlock **holder)
{
	RangeBlock *block = *holder;
	RangeBlock *only = 0;
	UInt32 children = 0;
	for (UInt32 i = 0; i < RANGE_SLOTS; i++) {
		if (block->isValue[i])
			return;
		if (block->slots[i].child != 0) {
			only = block->slots[i].child;
			children++;
		}
	}
	if (children > 1)
		return;
	*holder = only;
	zemMempoolFree(block);
}

/* Takes every key of start..last out of the block of *holder and below. */
static void undefine(RangeBlock **holder, UInt32 start, UInt32 last)
{
	RangeBlock *block = *holder;
	if (block == 0)
		return;
	if (block->shift < RANGE_TOP_LEVEL) {
		UInt32 spanLast = block->base + (((UInt32)RANGE_SLOTS << block->shift) - 1);
		if (start < block->base)
			start = block->base;
		if (last > spanLast)
			last = spanLast;
		if (start > last)
			return;
	}
	UInt32 lastSlot = slotOf(block, last);
	for (UInt32 i = slotOf(block, start); i <= lastSlot; i++) {
		UInt32 from, to;
		if (slotPart(block, i, start, last, &from, &to)) {
			slotStore(block, i, 0, 0);
		} else if (!block->isValue[i]) {
			undefine(&block->slots[i].child, from, to);
		} else if (block->slots[i].value != 0) {
			rangeCutValue(block, i, from, to);
		}
	}
	shrink(holder);
}

extern "C" {

void rangemapUndefine(RangeMap *map, KeyRange *range)
{
	if (range->length == 0 || !rangeFitsKeys(range))
		return;
	undefine(&map->root, range->start, range->start + (range->length - 1));
}

}
