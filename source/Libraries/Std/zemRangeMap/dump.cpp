/* The dump of a range map: every non-empty slot on a line of its own,
   child blocks below their slot line one tab further in. Every piece,
   each tab included, is one write to the log. */
#include "osal/errors.h"
#include "rangeBlocks.h"

static void indent(UInt32 depth)
{
	for (UInt32 i = 0; i <= depth; i++)
		__SYSLOG("\t");
}

static void bprint(const RangeBlock *block, UInt32 depth)
{
	indent(depth);
	__SYSLOG("[\n");
	for (UInt32 i = 0; i < RANGE_SLOTS; i++) {
		if (block->slots[i].value == 0)
			continue;
		indent(depth);
		if (block->isValue[i]) {
			__SYSLOG(" %4x-%4x: 0x%x\n", slotFirst(block, i), slotLast(block, i),
				 (UInt32)block->slots[i].value);
		} else {
			__SYSLOG(" %4x-%4x: *\n", slotFirst(block, i), slotLast(block, i));
			bprint(block->slots[i].child, depth + 1);
		}
	}
	indent(depth);
	__SYSLOG("]\n");
}

extern "C" {

void rangemapDump(RangeMap *map)
{
	if (map->root != 0)
		bprint(map->root, 0);
}

}
