/* The range map: a tree of 64-slot blocks over the 32-bit keys, each slot a
   value or a block one level down; lookup, definition, undefinition,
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

/* The journal of one definition or undefinition.

   Both change the tree in place, and a block that cannot be had may stop
   them half-way. So that such a call leaves the map as it was, every change
   is entered in the call's journal before it is made: a copy of each block
   that existed before the call, taken before its first change; each block
   made during the call; each block taken out of the tree with everything
   still below it, which is freed only when the call completes. An entry is
   had before the change it records, so the journal is complete whenever an
   allocation fails: the copies go back into their blocks, the blocks made
   are freed, the root is put back, and the fatal message follows. */
typedef enum RangeEntryKind { RANGE_SAVED, RANGE_MADE, RANGE_CUT } RangeEntryKind;

typedef struct RangeEntry {
	struct RangeEntry *next;
	RangeEntryKind kind;
	RangeBlock *block;
	RangeBlock saved;          /* RANGE_SAVED only: the block before the call */
} RangeEntry;

typedef struct RangeJournal {
	RangeMap *map;
	RangeBlock *root;          /* the map's root before the call */
	RangeEntry *entries;
} RangeJournal;

static void journalOpen(RangeJournal *journal, RangeMap *map)
{
	journal->map = map;
	journal->root = map->root;
	journal->entries = 0;
}

/* The call completed: the blocks taken out go with everything below them,
   and so do the entries. */
static void journalCommit(RangeJournal *journal)
{
	RangeEntry *entry = journal->entries;
	while (entry != 0) {
		RangeEntry *next = entry->next;
		if (entry->kind == RANGE_CUT)
			rangeBlockDelete(entry->block);
		zemMempoolFree(entry);
		entry = next;
	}
}

/* Puts the map back as it was before the call and ends it with the fatal
   message. A block made during the call is referred to only from blocks
   made or changed by it, so it is unreachable once the copies are back;
   nothing taken out was freed. */
OSAL_NORETURN static void journalFail(RangeJournal *journal)
{
	RangeEntry *entry = journal->entries;
	while (entry != 0) {
		RangeEntry *next = entry->next;
		if (entry->kind == RANGE_SAVED)
			memcpy(entry->block, &entry->saved, sizeof(RangeBlock));
		else if (entry->kind == RANGE_MADE)
			zemMempoolFree(entry->block);
		zemMempoolFree(entry);
		entry = next;
	}
	journal->map->root = journal->root;
	zemOutOfMemory();
}

/* A new entry of the kind for block, or the failure of the call. */
static RangeEntry *journalEnter(RangeJournal *journal, RangeEntryKind kind, RangeBlock *block)
{
	UInt32 bytes = kind == RANGE_SAVED ? sizeof(RangeEntry) : __builtin_offsetof(RangeEntry, saved);
	RangeEntry *entry = (RangeEntry *)zemMempoolMalloc(zemDefaultMemPool, bytes);
	if (entry == 0)
		journalFail(journal);
	entry->next = journal->entries;
	entry->kind = kind;
	entry->block = block;
	journal->entries = entry;
	return entry;
}

/* Called before the first change of a block in the call: a block that
   existed before the call is copied once. */
static void journalSave(RangeJournal *journal, RangeBlock *block)
{
	for (RangeEntry *entry = journal->entries; entry != 0; entry = entry->next)
		if (entry->block == block && entry->kind != RANGE_CUT)
			return;
	memcpy(&journalEnter(journal, RANGE_SAVED, block)->saved, block, sizeof(RangeBlock));
}

/* Takes the block out of the tree with everything below it; it is freed
   when the call completes. */
static void journalCut(RangeJournal *journal, RangeBlock *block)
{
	journalEnter(journal, RANGE_CUT, block);
}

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

/* Stores word and flag in slot i, taking out the child blocks it held. */
static inline void slotStore(RangeJournal *journal, RangeBlock *block, UInt32 i, Pointer word, UInt8 isValue)
{
	if (!block->isValue[i] && block->slots[i].child != 0)
		journalCut(journal, block->slots[i].child);
	block->slots[i].value = word;
	block->isValue[i] = isValue;
}
/* The blocks that these and the steps below them are given to change are
   already saved in the journal. */
/* Defines value over length keys from start, which lie in slot i of the
   block, a slot with flag 0 (the step below the top call). Folds the
   slot's block into a value when its eight words end up equal. */
void rangeDefineInSlot(RangeJournal *journal, RangeBlock *block, UInt32 i, UInt32 start, UInt32 length,
		       Pointer value);
/* Turns the value slot i into a child slot in which its value V, when not
   0, stays defined over the slot's keys outside start..last. Inlined in
   its callers, so that a definition's recursion has one frame less at
   each level of the tree. */
static inline __attribute__((always_inline)) void rangeCutValue(RangeJournal *journal, RangeBlock *block,
								 UInt32 i, UInt32 start, UInt32 last);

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
static RangeBlock *blockNew(RangeJournal *journal, Int32 level, UInt32 start)
{
	RangeEntry *entry = journalEnter(journal, RANGE_MADE, 0);
	RangeBlock *block = (RangeBlock *)zemMempoolMalloc(zemDefaultMemPool, sizeof(RangeBlock));
	if (block == 0)
		journalFail(journal);
	entry->block = block;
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
static RangeBlock *placeBlock(RangeJournal *journal, RangeBlock **holder, UInt32 start, UInt32 length,
			      Int32 from)
{
	RangeBlock *old = *holder;
	if (old == 0) {
		*holder = blockNew(journal, levelFor(start, length, from), start);
		return *holder;
	}
	UInt32 lo = start < old->base ? start : old->base;
	UInt32 oldEnd = old->base + slotSpan(old);
	UInt32 end = start + length;
	UInt32 hi = oldEnd > end ? oldEnd : end;
	Int32 level = levelFor(lo, hi - lo, from);
	if (level == old->shift)
		return old;
	RangeBlock *block = blockNew(journal, level, start);
	block->slots[slotOf(block, old->base)].child = old;
	*holder = block;
	return block;
}

/* Defines value over the range in the block, whose span holds it. */
static void fill(RangeJournal *journal, RangeBlock *block, UInt32 start, UInt32 length, Pointer value)
{
	UInt32 last = start + (length - 1);
	journalSave(journal, block);
	UInt32 lastSlot = slotOf(block, last);
	for (UInt32 i = slotOf(block, start); i <= lastSlot; i++) {
		UInt32 from, to;
		if (slotPart(block, i, start, last, &from, &to)) {
			slotStore(journal, block, i, value, 1);
			continue;
		}
		if (block->isValue[i])
			rangeCutValue(journal, block, i, from, to);
		rangeDefineInSlot(journal, block, i, from, to - from + 1, value);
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

void rangeDefineInSlot(RangeJournal *journal, RangeBlock *block, UInt32 i, UInt32 start, UInt32 length,
		       Pointer value)
{
	if (length == 0)
		return;
	RangeBlock *child = placeBlock(journal, &block->slots[i].child, start, length,
				       block->shift - RANGE_LEVEL_STEP);
	fill(journal, child, start, length, value);
	if (foldable(child)) {
		journalCut(journal, child);
		block->slots[i].value = child->slots[0].value;
		block->isValue[i] = 1;
	}
}

static inline void rangeCutValue(RangeJournal *journal, RangeBlock *block, UInt32 i, UInt32 start, UInt32 last)
{
	Pointer value = block->slots[i].value;
	block->slots[i].value = 0;
	block->isValue[i] = 0;
	if (value == 0)
		return;
	UInt32 slotLo = slotFirst(block, i);
	UInt32 slotHi = slotLast(block, i);
	if (start > slotLo)
		rangeDefineInSlot(journal, block, i, slotLo, start - slotLo, value);
	if (last < slotHi)
		rangeDefineInSlot(journal, block, i, last + 1, slotHi - last, value);
}

extern "C" {

void rangemapDefine(RangeMap *map, KeyRange *range, Pointer value)
{
	if (range->length == 0 || !rangeFitsKeys(range))
		return;
	RangeJournal journal;
	journalOpen(&journal, map);
	RangeBlock *root = placeBlock(&journal, &map->root, range->start, range->length, RANGE_TOP_LEVEL);
	fill(&journal, root, range->start, range->length, value);
	journalCommit(&journal);
}

}

/* ======================================================================
   undefine
   ====================================================================== */

/* Undefinition of runs, with the shrink that frees emptied blocks. */
/* Replaces the block by its only child (or by null) when it has no value
   slot and at most one child. The block leaves the tree alone: the slot
   that held the child is emptied first. */
static void shrink(RangeJournal *journal, RangeBlock **holder)
{
	RangeBlock *block = *holder;
	RangeBlock *only = 0;
	UInt32 onlySlot = 0;
	UInt32 children = 0;
	for (UInt32 i = 0; i < RANGE_SLOTS; i++) {
		if (block->isValue[i])
			return;
		if (block->slots[i].child != 0) {
			only = block->slots[i].child;
			onlySlot = i;
			children++;
		}
	}
	if (children > 1)
		return;
	journalCut(journal, block);
	block->slots[onlySlot].child = 0;
	*holder = only;
}

/* Takes every key of start..last out of the block of *holder and below. */
static void undefine(RangeJournal *journal, RangeBlock **holder, UInt32 start, UInt32 last)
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
	journalSave(journal, block);
	UInt32 lastSlot = slotOf(block, last);
	for (UInt32 i = slotOf(block, start); i <= lastSlot; i++) {
		UInt32 from, to;
		if (slotPart(block, i, start, last, &from, &to)) {
			slotStore(journal, block, i, 0, 0);
		} else if (!block->isValue[i]) {
			undefine(journal, &block->slots[i].child, from, to);
		} else if (block->slots[i].value != 0) {
			rangeCutValue(journal, block, i, from, to);
		}
	}
	shrink(journal, holder);
}

extern "C" {

void rangemapUndefine(RangeMap *map, KeyRange *range)
{
	if (range->length == 0 || !rangeFitsKeys(range))
		return;
	RangeJournal journal;
	journalOpen(&journal, map);
	undefine(&journal, &map->root, range->start, range->start + (range->length - 1));
	journalCommit(&journal);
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
