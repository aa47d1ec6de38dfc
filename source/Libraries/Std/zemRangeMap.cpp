/* The range map: a tree of eight-slot blocks over the 32-bit keys, each slot
   a value or a block further down; lookup, definition, undefinition,
   traversal and the dump. */

#include <linux/string.h>

#include "osal/mempool.h"
#include "osal/messages.h"
#include "osal/errors.h"
#include "osal/rangemap.h"

/* The blocks of range maps.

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

/* One definition or undefinition: reserve, then commit.

   Both change the tree in place, and a block that cannot be had must not
   stop them half-way. So a call first walks the tree without changing it
   (the plan) and has every block that the change will take: the new
   blocks that go into the tree where it stands (a root, or a block put
   above one), and the fresh parts. A fresh part is a slot that the range
   covers in part and that holds a value or nothing: its new content
   depends on the slot's old content and the range alone, so it is built
   apart from the tree, in a copy of its block, before anything changes.
   Only the ends of the range meet such slots: a call has at most two
   fresh parts. When a block cannot be had, what was had goes back and the
   fatal message follows; the map is as it was. Then the change runs
   without allocating: it takes the new blocks from the spare ones and puts
   the fresh parts into their slots, in the order in which the plan met
   them. A call that needs no new block takes nothing from the pool.

   Two slots need no fresh part although the range covers them in part: a
   value slot that holds the value being defined stays as it is, and an
   empty slot in which 0 is defined becomes a value slot of 0 (what the
   slot would be after the blocks built for it folded). */
#define RANGE_FRESH_PARTS 2

typedef struct RangeFresh {
	UInt32 base;               /* the block of the slot: base, level and slot */
	UInt32 from;               /* the keys of the range in the slot */
	UInt32 to;
	RangeSlot word;            /* the slot before the call; once built, after it */
	UInt8 shift;
	UInt8 slot;
	UInt8 isValue;
} RangeFresh;

typedef struct RangeCall {
	Pointer value;             /* the value defined; ignored by an undefinition */
	bool define;
	bool committing;           /* the change: new blocks come from spare, fresh parts are put in */
	UInt32 spareCount;         /* blocks that the plan counted for new blocks */
	RangeBlock *spare;         /* the blocks had for them, chained through slot 0 */
	UInt32 freshCount;         /* fresh parts planned, then built */
	UInt32 freshUsed;          /* fresh parts put into the tree by the change */
	RangeFresh fresh[RANGE_FRESH_PARTS];
	RangeBlock *building;      /* the copy of a block in which a fresh part is being built */
} RangeCall;

/* The keys *from .. *to of start .. last that lie in slot i, which they
   meet; returns whether they are the whole slot. */
static inline bool slotPart(Int32 shift, UInt32 base, UInt32 i, UInt32 start, UInt32 last, UInt32 *from,
			    UInt32 *to)
{
	UInt32 slotLo = base + (i << shift);
	UInt32 slotHi = slotLo + (((UInt32)1 << shift) - 1);
	*from = start > slotLo ? start : slotLo;
	*to = last < slotHi ? last : slotHi;
	return *from == slotLo && *to == slotHi;
}

/* Gives back what the call had and ends it with the fatal message. */
OSAL_NORETURN static void callFail(RangeCall *call)
{
	while (call->spare != 0) {
		RangeBlock *next = call->spare->slots[0].child;
		zemMempoolFree(call->spare);
		call->spare = next;
	}
	for (UInt32 n = 0; n < call->freshCount; n++)
		if (!call->fresh[n].isValue && call->fresh[n].word.child != 0)
			rangeBlockDelete(call->fresh[n].word.child);
	RangeBlock *copy = call->building;
	for (UInt32 i = 0; i < RANGE_SLOTS; i++)
		if (!copy->isValue[i] && copy->slots[i].child != 0)
			rangeBlockDelete(copy->slots[i].child);
	zemOutOfMemory();
}

/* Whether slot i, which the range covers in part, keeps its word or becomes
   a value slot of 0 without any block; *word and *isValue are its new
   content then. */
static inline bool slotNeedsNoBlock(const RangeCall *call, RangeSlot *word, UInt8 *isValue)
{
	if (*isValue)
		return word->value == call->value;
	if (word->child != 0 || call->value != 0)
		return false;
	*isValue = 1;
	return true;
}

/* Enters the fresh part of slot i of a block (of the tree, or planned) in the plan. */
static void planFresh(RangeCall *call, Int32 shift, UInt32 base, UInt32 i, UInt32 from, UInt32 to, RangeSlot word,
		      UInt8 isValue)
{
	RangeFresh *fresh = &call->fresh[call->freshCount++];
	fresh->base = base;
	fresh->shift = shift;
	fresh->slot = i;
	fresh->from = from;
	fresh->to = to;
	fresh->word = word;
	fresh->isValue = isValue;
}

/* Builds the fresh parts of the plan, each in a copy of its block. */
static void buildFresh(RangeCall *call);

/* Has the blocks that the plan counted and the fresh parts it found, or
   ends the call with the fatal message and the map as it was. */
static void callReserve(RangeCall *call)
{
	RangeBlock copy;
	memset(&copy, 0, sizeof(RangeBlock));
	call->building = &copy;
	UInt32 parts = call->freshCount;
	call->freshCount = 0;
	for (UInt32 n = 0; n < call->spareCount; n++) {
		RangeBlock *block = (RangeBlock *)zemMempoolMalloc(zemDefaultMemPool, sizeof(RangeBlock));
		if (block == 0)
			callFail(call);
		block->slots[0].child = call->spare;
		call->spare = block;
	}
	while (call->freshCount < parts) {
		RangeFresh *fresh = &call->fresh[call->freshCount];
		copy.base = fresh->base;
		copy.shift = fresh->shift;
		copy.slots[fresh->slot] = fresh->word;
		copy.isValue[fresh->slot] = fresh->isValue;
		buildFresh(call);
		fresh->word = copy.slots[fresh->slot];
		fresh->isValue = copy.isValue[fresh->slot];
		copy.slots[fresh->slot].value = 0;
		copy.isValue[fresh->slot] = 0;
		call->freshCount++;
	}
	call->committing = true;
}

/* Puts the next fresh part into slot i of the block. */
static inline void commitFresh(RangeCall *call, RangeBlock *block, UInt32 i)
{
	RangeFresh *fresh = &call->fresh[call->freshUsed++];
	block->slots[i] = fresh->word;
	block->isValue[i] = fresh->isValue;
}

/* Stores word and flag in slot i, freeing the child blocks it held. */
static inline void slotStore(RangeBlock *block, UInt32 i, Pointer word, UInt8 isValue)
{
	if (!block->isValue[i] && block->slots[i].child != 0)
		rangeBlockDelete(block->slots[i].child);
	block->slots[i].value = word;
	block->isValue[i] = isValue;
}
/* Defines the call's value over length keys from start, which lie in slot
   i of the block, a slot with flag 0 (the step below the top call). Folds the
   slot's block into a value when its eight words end up equal. */
void rangeDefineInSlot(RangeCall *call, RangeBlock *block, UInt32 i, UInt32 start, UInt32 length);
/* Turns the value slot i into a child slot in which its value V, when not
   0, stays defined over the slot's keys outside start..last. Inlined in
   its callers, so that a definition's recursion has one frame less at
   each level of the tree. */
static inline __attribute__((always_inline)) void rangeCutValue(RangeCall *call, RangeBlock *block, UInt32 i,
								 UInt32 start, UInt32 last);

/* ======================================================================
   lookup
   ====================================================================== */

/* Making, freeing and reading range maps. */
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
	return map->root == 0;
}

}

/* ======================================================================
   define
   ====================================================================== */

/* Definition of runs: placing the block that takes a range, filling its
   slots, and folding blocks whose slots end up equal. */
/* The level for the keys lo .. lo + n - 1 (n >= 1, lo + n <= 2^32 - 1),
   from level `from` down: the first level at which the span does not end
   before the last key of the slot it begins in. It reaches that key at
   level s exactly when lo and lo + n differ at bit s or above, so the
   level is the highest multiple of 3 not above `from` nor above the
   highest bit in which they differ. */
static inline Int32 levelFor(UInt32 lo, UInt32 n, Int32 from)
{
	Int32 highest = 31 - __builtin_clz(lo ^ (lo + n));
	Int32 level = highest - highest % RANGE_LEVEL_STEP;
	return level < from ? level : from;
}

/* The first key of the span of the block of the level that holds start. */
static inline UInt32 blockBase(Int32 level, UInt32 start)
{
	return level < RANGE_TOP_LEVEL ? start & ~(((UInt32)RANGE_SLOTS << level) - 1) : 0;
}

/* The level of the block that takes the range in the place of old: old's
   own level exactly when the range lies inside its span and ends before
   its last key. The test takes the level of the range joined with the
   block's first slot. */
static Int32 placeLevel(const RangeBlock *old, UInt32 start, UInt32 length, Int32 from)
{
	UInt32 lo = start < old->base ? start : old->base;
	UInt32 oldEnd = old->base + slotSpan(old);
	UInt32 end = start + length;
	UInt32 hi = oldEnd > end ? oldEnd : end;
	return levelFor(lo, hi - lo, from);
}

/* The plan of a definition of the range in the place of old (null: an
   empty holder, which only the root may be), and of the fill of the
   block placed there: a new block counts one, the slots that the range
   covers in part are planned below. */
static void planPlace(RangeCall *call, const RangeBlock *old, UInt32 start, UInt32 length, Int32 from);

/* The plan of slot i of a block of the level and base, holding word and
   flag, which the range covers in part: nothing, a child planned in its
   turn, or a fresh part. */
static inline void planSlot(RangeCall *call, Int32 shift, UInt32 base, UInt32 i, RangeSlot word, UInt8 isValue,
			    UInt32 start, UInt32 last)
{
	UInt32 from, to;
	if (slotPart(shift, base, i, start, last, &from, &to) || slotNeedsNoBlock(call, &word, &isValue))
		return;
	if (!isValue && word.child != 0)
		planPlace(call, word.child, from, to - from + 1, shift - RANGE_LEVEL_STEP);
	else
		planFresh(call, shift, base, i, from, to, word, isValue);
}

/* The plan of the fill of a block of the tree with the range, which its
   span holds: only the slots at its ends can be covered in part. */
static void planFill(RangeCall *call, const RangeBlock *block, UInt32 start, UInt32 last)
{
	UInt32 first = slotOf(block, start);
	UInt32 lastSlot = slotOf(block, last);
	planSlot(call, block->shift, block->base, first, block->slots[first], block->isValue[first], start, last);
	if (lastSlot != first)
		planSlot(call, block->shift, block->base, lastSlot, block->slots[lastSlot], block->isValue[lastSlot],
			 start, last);
}

/* The same for a new block of the level, empty but for old (or null) in
   its slot. */
static void planFillNew(RangeCall *call, Int32 shift, UInt32 start, const RangeBlock *old, UInt32 last)
{
	UInt32 base = blockBase(shift, start);
	UInt32 ends[2] = { (start - base) >> shift, (last - base) >> shift };
	for (UInt32 n = 0; n < 2 && (n == 0 || ends[1] != ends[0]); n++) {
		RangeSlot word = { 0 };
		if (old != 0 && ends[n] == (old->base - base) >> shift)
			word.child = (RangeBlock *)old;
		planSlot(call, shift, base, ends[n], word, 0, start, last);
	}
}

static void planPlace(RangeCall *call, const RangeBlock *old, UInt32 start, UInt32 length, Int32 from)
{
	UInt32 last = start + (length - 1);
	Int32 level = old == 0 ? levelFor(start, length, from) : placeLevel(old, start, length, from);
	if (old != 0 && level == old->shift) {
		planFill(call, old, start, last);
		return;
	}
	call->spareCount++;
	planFillNew(call, level, start, old, last);
}

/* An empty block of the level whose span holds start: a spare one in the
   change, a block of the pool while fresh parts are built. */
static RangeBlock *blockNew(RangeCall *call, Int32 level, UInt32 start)
{
	RangeBlock *block = call->spare;
	if (call->committing)
		call->spare = block->slots[0].child;
	else
		block = (RangeBlock *)zemMempoolMalloc(zemDefaultMemPool, sizeof(RangeBlock));
	if (block == 0)
		callFail(call);
	memset(block, 0, sizeof(RangeBlock));
	block->shift = level;
	block->base = blockBase(level, start);
	return block;
}

/* The block of *holder in which the range can be filled: a new one when
   the holder is empty, the one there when the range lies inside its span
   and ends before its last key, otherwise a new block above it. */
static RangeBlock *placeBlock(RangeCall *call, RangeBlock **holder, UInt32 start, UInt32 length, Int32 from)
{
	RangeBlock *old = *holder;
	if (old == 0) {
		*holder = blockNew(call, levelFor(start, length, from), start);
		return *holder;
	}
	Int32 level = placeLevel(old, start, length, from);
	if (level == old->shift)
		return old;
	RangeBlock *block = blockNew(call, level, start);
	block->slots[slotOf(block, old->base)].child = old;
	*holder = block;
	return block;
}

/* Defines the value over from..to, which slot i covers in part. Inlined
   in its callers, so that a definition's recursion has one frame less at
   each level of the tree. */
static inline __attribute__((always_inline)) void fillPart(RangeCall *call, RangeBlock *block, UInt32 i, UInt32 from, UInt32 to)
{
	if (slotNeedsNoBlock(call, &block->slots[i], &block->isValue[i]))
		return;
	if (block->isValue[i] || block->slots[i].child == 0) {
		if (call->committing) {
			commitFresh(call, block, i);
			return;
		}
		if (block->isValue[i])
			rangeCutValue(call, block, i, from, to);
	}
	rangeDefineInSlot(call, block, i, from, to - from + 1);
}

/* Defines the value over the range in the block, whose span holds it. */
static void fill(RangeCall *call, RangeBlock *block, UInt32 start, UInt32 length)
{
	UInt32 last = start + (length - 1);
	UInt32 lastSlot = slotOf(block, last);
	for (UInt32 i = slotOf(block, start); i <= lastSlot; i++) {
		UInt32 from, to;
		if (slotPart(block->shift, block->base, i, start, last, &from, &to))
			slotStore(block, i, call->value, 1);
		else
			fillPart(call, block, i, from, to);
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

void rangeDefineInSlot(RangeCall *call, RangeBlock *block, UInt32 i, UInt32 start, UInt32 length)
{
	if (length == 0)
		return;
	RangeBlock *child = placeBlock(call, &block->slots[i].child, start, length, block->shift - RANGE_LEVEL_STEP);
	fill(call, child, start, length);
	if (foldable(child)) {
		block->slots[i].value = child->slots[0].value;
		block->isValue[i] = 1;
		zemMempoolFree(child);
	}
}

/* Defines value V over the given keys of slot i; the call's value is the
   one being defined, so it is set aside meanwhile. */
static void defineKept(RangeCall *call, RangeBlock *block, UInt32 i, UInt32 start, UInt32 length, Pointer kept)
{
	Pointer value = call->value;
	call->value = kept;
	rangeDefineInSlot(call, block, i, start, length);
	call->value = value;
}

static inline void rangeCutValue(RangeCall *call, RangeBlock *block, UInt32 i, UInt32 start, UInt32 last)
{
	Pointer value = block->slots[i].value;
	block->slots[i].value = 0;
	block->isValue[i] = 0;
	if (value == 0)
		return;
	UInt32 slotLo = slotFirst(block, i);
	UInt32 slotHi = slotLast(block, i);
	if (start > slotLo)
		defineKept(call, block, i, slotLo, start - slotLo, value);
	if (last < slotHi)
		defineKept(call, block, i, last + 1, slotHi - last, value);
}

static void buildFresh(RangeCall *call)
{
	RangeFresh *fresh = &call->fresh[call->freshCount];
	if (call->define)
		fillPart(call, call->building, fresh->slot, fresh->from, fresh->to);
	else
		rangeCutValue(call, call->building, fresh->slot, fresh->from, fresh->to);
}

/* A call of the kind, before its plan. */
static void callOpen(RangeCall *call, bool define, Pointer value)
{
	memset(call, 0, sizeof(RangeCall));
	call->define = define;
	call->value = value;
}

extern "C" {

void rangemapDefine(RangeMap *map, KeyRange *range, Pointer value)
{
	if (range->length == 0 || !rangeFitsKeys(range))
		return;
	RangeCall call;
	callOpen(&call, true, value);
	planPlace(&call, map->root, range->start, range->length, RANGE_TOP_LEVEL);
	callReserve(&call);
	RangeBlock *root = placeBlock(&call, &map->root, range->start, range->length, RANGE_TOP_LEVEL);
	fill(&call, root, range->start, range->length);
}

}

/* ======================================================================
   undefine
   ====================================================================== */

/* Undefinition of runs, with the shrink that frees emptied blocks. */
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

/* Clips start..last to the span of the block (a block of level 30 holds
   every key); returns whether keys are left. */
static bool clipToBlock(const RangeBlock *block, UInt32 *start, UInt32 *last)
{
	if (block->shift >= RANGE_TOP_LEVEL)
		return true;
	UInt32 spanLast = block->base + (((UInt32)RANGE_SLOTS << block->shift) - 1);
	if (*start < block->base)
		*start = block->base;
	if (*last > spanLast)
		*last = spanLast;
	return *start <= *last;
}

/* The plan of an undefinition below the block: the value slots that the
   range covers in part are its fresh parts. */
static void planUndefine(RangeCall *call, const RangeBlock *block, UInt32 start, UInt32 last)
{
	if (block == 0 || !clipToBlock(block, &start, &last))
		return;
	for (UInt32 i = slotOf(block, start); i <= slotOf(block, last); i++) {
		UInt32 from, to;
		if (slotPart(block->shift, block->base, i, start, last, &from, &to))
			continue;
		if (!block->isValue[i])
			planUndefine(call, block->slots[i].child, from, to);
		else if (block->slots[i].value != 0)
			planFresh(call, block->shift, block->base, i, from, to, block->slots[i], 1);
	}
}

/* Takes every key of start..last out of the block of *holder and below. */
static void undefine(RangeCall *call, RangeBlock **holder, UInt32 start, UInt32 last)
{
	RangeBlock *block = *holder;
	if (block == 0 || !clipToBlock(block, &start, &last))
		return;
	UInt32 lastSlot = slotOf(block, last);
	for (UInt32 i = slotOf(block, start); i <= lastSlot; i++) {
		UInt32 from, to;
		if (slotPart(block->shift, block->base, i, start, last, &from, &to))
			slotStore(block, i, 0, 0);
		else if (!block->isValue[i])
			undefine(call, &block->slots[i].child, from, to);
		else if (block->slots[i].value != 0)
			commitFresh(call, block, i);
	}
	shrink(holder);
}

extern "C" {

void rangemapUndefine(RangeMap *map, KeyRange *range)
{
	if (range->length == 0 || !rangeFitsKeys(range))
		return;
	UInt32 last = range->start + (range->length - 1);
	RangeCall call;
	callOpen(&call, false, 0);
	planUndefine(&call, map->root, range->start, last);
	callReserve(&call);
	undefine(&call, &map->root, range->start, last);
}

}

/* ======================================================================
   traverse
   ====================================================================== */

/* Traversal of range maps by maximal runs: the walk keeps one open run
   and extends it while value slots of its value follow without a gap. */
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

/* ======================================================================
   dump
   ====================================================================== */

/* The dump of a range map: every non-empty slot on a line of its own,
   child blocks below their slot line one tab further in. Every piece,
   each tab included, is one write to the log. */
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
