/* Making, freeing and reading range maps. */
#include "osal/mempool.h"
#include "osal/messages.h"
#include "rangeBlocks.h"

// Children are freed before their block, whose slots lead to them; levels fall at each step, so
// the recursion is at most 11 deep.
void rangeBlockDelete(RangeBlock *block)
{
	for (UInt32 i = 0; i < RANGE_SLOTS; i++)
		if (!block->isValue[i] && block->slots[i].child != 0)
			rangeBlockDelete(block->slots[i].child);
	zemMempoolFree(block);
}

extern "C" {

RangeMap *rangemapCreate(void)
{
	RangeMap *map = (RangeMap *)zemMempoolMalloc(zemDefaultMemPool, sizeof(RangeMap));
	if (map == 0)
		zemOutOfMemory();
	map->root = 0;
	return map;
}

void rangemapDelete(RangeMap *map)
{
	if (map->root != 0)
		rangeBlockDelete(map->root);
	zemMempoolFree(map);
}

Pointer rangemapApply(RangeMap *map, UInt32 key)
{
	RangeBlock *block = map->root;
	while (block != 0) {
		// One unsigned comparison rejects keys on both sides of the span: key 60 less base 64
		// wraps to a huge number. Level 30 is exempt because 8 << 30 is 0 in 32 bits.
		if (block->shift < RANGE_TOP_LEVEL
		    && key - block->base >= ((UInt32)RANGE_SLOTS << block->shift))
			return 0;
		UInt32 i = slotOf(block, key);
		if (block->isValue[i])
			return block->slots[i].value;
		block = block->slots[i].child;
	}
	return 0;
}

UInt32 rangemapIsEmpty(RangeMap *map)
{
	// A map in which only 0 was defined has a root, so it is not empty.
	return map->root == 0;
}

}
