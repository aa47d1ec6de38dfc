/* Traversal of range maps by maximal runs: the walk keeps one open run
   and extends it while value slots of its value follow without a gap. */
#include "rangeBlocks.h"

typedef struct RunWalk {
	KeyRange run;      /* the open run; length 0: none */
	Pointer value;
	stdPairFun f;
	Pointer data;
} RunWalk;

static void report(RunWalk *walk)
{
	if (walk->run.length == 0)
		return;
	walk->f((Pointer)&walk->run, walk->value, walk->data);
	walk->run.length = 0;
}

static void walkBlock(const RangeBlock *block, RunWalk *walk)
{
	for (UInt32 i = 0; i < RANGE_SLOTS; i++) {
		Pointer word = block->slots[i].value;
		if (word == 0) {
			report(walk);
		} else if (!block->isValue[i]) {
			walkBlock(block->slots[i].child, walk);
		} else {
			UInt32 first = slotFirst(block, i);
			if (walk->run.length != 0 && walk->value == word
			    && walk->run.start + walk->run.length == first) {
				walk->run.length += slotSpan(block);
			} else {
				report(walk);
				walk->run.start = first;
				walk->run.length = slotSpan(block);
				walk->value = word;
			}
		}
	}
}

extern "C" {

void rangemapTraverse(RangeMap *map, stdPairFun f, Pointer data)
{
	RunWalk walk = { { 0, 0 }, 0, f, data };
	if (map->root != 0)
		walkBlock(map->root, &walk);
	report(&walk);
}

}
