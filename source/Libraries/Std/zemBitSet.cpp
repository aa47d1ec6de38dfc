/* The bit set: a window of words over the integers that it holds, moved and
   widened as elements come and go; elements, ranges, traversal and the set
   algebra. */

#include <linux/string.h>

#include "osal/mempool.h"
#include "osal/messages.h"
#include "osal/bitset.h"
#include "osal/stdfun.h"
#include "Libraries/Runtime/zemBuild.h"

/* The word window of a bit set: the few operations on which all growth
   and trimming rest, and the word arithmetic that every section shares.

   The block of a set starts at words + firstWord. The biased pointer is
   computed in plain 32-bit address arithmetic, so it may point anywhere
   (also below address 0 for a high window): only words[i] for i inside
   the window is ever dereferenced. */

#define BITS_PER_WORD 32

/* The word index and the bit of an element. */
static inline Int32 wordOf(UInt32 element)
{
	return (Int32)(element >> 5);
}

static inline UInt32 bitOf(UInt32 element)
{
	return (UInt32)1 << (element & 31);
}

/* The allocated block of the set, null when it has none. */
static inline UInt32 *windowBlock(BitSet *set)
{
	return (UInt32 *)((UInt32)set->words + (UInt32)set->firstWord * sizeof(UInt32));
}

/* The biased word pointer of a block whose first word has index first. */
static inline UInt32 *biasedWords(UInt32 *block, Int32 first)
{
	return (UInt32 *)((UInt32)block - (UInt32)first * sizeof(UInt32));
}

static inline Int32 maxWord(Int32 a, Int32 b)
{
	return a > b ? a : b;
}

static inline Int32 minWord(Int32 a, Int32 b)
{
	return a < b ? a : b;
}

/* Allocates a record with all four fields zero. */
BitSet *bitSetNewRecord(void);
/* A new record of size 0 whose window first..end has a block of its own
   (contents undefined). When the record or the block cannot be had, the
   one obtained goes back before the fatal message. */
BitSet *bitSetNewWindowed(Int32 first, Int32 end);
/* A block of end - first words (contents undefined) replaces the old one,
   which is freed; the window becomes first..end. */
void bitSetCreateRaw(BitSet *set, Int32 first, Int32 end);
/* A new block of exactly the words first..end - 1 of the set, which lie in
   its window; the set is not changed. */
UInt32 *bitSetCopyWords(BitSet *set, Int32 first, Int32 end);
/* Makes the window cover first..end - 1: a set without words gets exactly
   that window, zeroed; otherwise the window grows by the missing words at
   either end, zeroed. */
void bitSetCover(BitSet *set, Int32 first, Int32 end);
/* Bits of the words first..end - 1 of the set. */
UInt32 bitSetCountWords(BitSet *set, Int32 first, Int32 end);

/* ======================================================================
   lifecycle
   ====================================================================== */

/* Making, trimming, copying and freeing bit sets. */
extern "C" {

BitSet *bitSetCreate(void)
{
	return bitSetNewRecord();
}

/* The fillings of new sets: a raise on the way drops the record (zemBuild). */
static void insertElement(Pointer *set, Pointer element)
{
	bitSetInsert((BitSet *)*set, (UInt32)element);
}

static void insertRange(Pointer *set, Pointer range)
{
	const UInt32 *bounds = (const UInt32 *)range;
	bitSetInsertRange((BitSet *)*set, bounds[0], bounds[1]);
}

static void dropSet(Pointer set)
{
	bitSetDelete((BitSet *)set);
}

BitSet *bitSetSingleton(UInt32 element)
{
	Pointer set = bitSetNewRecord();
	zemBuild(&set, insertElement, (Pointer)element, dropSet);
	return (BitSet *)set;
}

BitSet *bitSetRange(UInt32 from, UInt32 to)
{
	UInt32 bounds[2] = {from, to};
	Pointer set = bitSetNewRecord();
	zemBuild(&set, insertRange, bounds, dropSet);
	return (BitSet *)set;
}

void bitSetDelete(BitSet *set)
{
	zemMempoolFree(windowBlock(set));
	zemMempoolFree(set);
}

void bitSetEmpty(BitSet *set)
{
	zemMempoolFree(windowBlock(set));
	set->size = 0;
	set->words = 0;
	set->firstWord = 0;
	set->endWord = 0;
}

void bitSetPurge(BitSet *set)
{
	Int32 first = set->firstWord;
	Int32 end = set->endWord;
	if (first == end)
		return;
	while (first < end && set->words[first] == 0)
		first++;
	/* All zero: the window closes at its old end. */
	if (first != end)
		while (set->words[end - 1] == 0)
			end--;
	if (first == set->firstWord && end == set->endWord)
		return;
	UInt32 *old = windowBlock(set);
	UInt32 *block = bitSetCopyWords(set, first, end);
	set->firstWord = first;
	set->endWord = end;
	set->words = biasedWords(block, first);
	zemMempoolFree(old);
}

UInt32 bitSetSize(BitSet *set)
{
	return set->size;
}

/* A source without a block gives a copy without one. */
BitSet *bitSetCopy(BitSet *set)
{
	bitSetPurge(set);
	if (windowBlock(set) == 0) {
		BitSet *copy = bitSetNewRecord();
		*copy = *set;
		return copy;
	}
	BitSet *copy = bitSetNewWindowed(set->firstWord, set->endWord);
	memcpy(windowBlock(copy), windowBlock(set), (UInt32)(set->endWord - set->firstWord) * sizeof(UInt32));
	copy->size = set->size;
	return copy;
}

}

/* ======================================================================
   window
   ====================================================================== */

/* Window growth of bit sets: every growth allocates a block of exactly the
   new window, copies the old words over and frees the old block. */
static UInt32 *newBlock(Int32 words)
{
	UInt32 *block = (UInt32 *)zemMempoolMalloc(zemDefaultMemPool, (UInt32)words * sizeof(UInt32));
	if (block == 0)
		zemOutOfMemory();
	return block;
}

/* Grows the window by low words below it and high words above it, zeroed. */
static void widen(BitSet *set, Int32 low, Int32 high)
{
	Int32 held = set->endWord - set->firstWord;
	UInt32 *old = windowBlock(set);
	UInt32 *block = newBlock(low + held + high);
	memset(block, 0, (UInt32)low * sizeof(UInt32));
	memcpy(block + low, old, (UInt32)held * sizeof(UInt32));
	memset(block + low + held, 0, (UInt32)high * sizeof(UInt32));
	set->firstWord -= low;
	set->endWord += high;
	set->words = biasedWords(block, set->firstWord);
	zemMempoolFree(old);
}

BitSet *bitSetNewRecord(void)
{
	BitSet *set = (BitSet *)zemMempoolMalloc(zemDefaultMemPool, sizeof(BitSet));
	if (set == 0)
		zemOutOfMemory();
	memset(set, 0, sizeof(BitSet));
	return set;
}

void bitSetCreateRaw(BitSet *set, Int32 first, Int32 end)
{
	UInt32 *block = newBlock(end - first);
	zemMempoolFree(windowBlock(set));
	set->firstWord = first;
	set->endWord = end;
	set->words = biasedWords(block, first);
}

BitSet *bitSetNewWindowed(Int32 first, Int32 end)
{
	BitSet *set = (BitSet *)zemMempoolMalloc(zemDefaultMemPool, sizeof(BitSet));
	UInt32 *block = (UInt32 *)zemMempoolMalloc(zemDefaultMemPool, (UInt32)(end - first) * sizeof(UInt32));
	if (set == 0 || block == 0) {
		zemMempoolFree(block);
		zemMempoolFree(set);
		zemOutOfMemory();
	}
	set->size = 0;
	set->firstWord = first;
	set->endWord = end;
	set->words = biasedWords(block, first);
	return set;
}

UInt32 *bitSetCopyWords(BitSet *set, Int32 first, Int32 end)
{
	UInt32 *block = newBlock(end - first);
	memcpy(block, set->words + first, (UInt32)(end - first) * sizeof(UInt32));
	return block;
}

void bitSetCover(BitSet *set, Int32 first, Int32 end)
{
	if (set->firstWord == set->endWord) {
		bitSetCreateRaw(set, first, end);
		memset(windowBlock(set), 0, (UInt32)(end - first) * sizeof(UInt32));
		return;
	}
	Int32 low = first < set->firstWord ? set->firstWord - first : 0;
	Int32 high = end > set->endWord ? end - set->endWord : 0;
	if (low != 0 || high != 0)
		widen(set, low, high);
}

UInt32 bitSetCountWords(BitSet *set, Int32 first, Int32 end)
{
	UInt32 count = 0;
	for (Int32 i = first; i < end; i++)
		count += zemNrofBits(set->words[i]);
	return count;
}

/* ======================================================================
   elements
   ====================================================================== */

/* Elements and ranges of bit sets, and their traversal in ascending order. */
/* The bits of the word of from at and above from, and of the word of to at and below to. */
static inline UInt32 lowMask(UInt32 from)
{
	return ~(UInt32)0 << (from & 31);
}

static inline UInt32 highMask(UInt32 to)
{
	return ~(UInt32)0 >> (31 - (to & 31));
}

extern "C" {

UInt32 bitSetElement(BitSet *set, UInt32 element)
{
	Int32 w = wordOf(element);
	if (w < set->firstWord || w >= set->endWord)
		return 0;
	return (set->words[w] & bitOf(element)) != 0;
}

UInt32 bitSetInsert(BitSet *set, UInt32 element)
{
	Int32 w = wordOf(element);
	bitSetCover(set, w, w + 1);
	UInt32 bit = bitOf(element);
	if (set->words[w] & bit)
		return 1;
	set->words[w] |= bit;
	set->size++;
	return 0;
}

UInt32 bitSetRemove(BitSet *set, UInt32 element)
{
	Int32 w = wordOf(element);
	UInt32 bit = bitOf(element);
	if (w < set->firstWord || w >= set->endWord || (set->words[w] & bit) == 0)
		return 0;
	set->words[w] &= ~bit;
	set->size--;
	return 1;
}

/* A range is empty when from > to as unsigned numbers: the bounds' words
   are taken unsigned, so a signed comparison would let an inverted pair
   such as 0x80000000..0x7FFFFFFF through. */
void bitSetInsertRange(BitSet *set, UInt32 from, UInt32 to)
{
	if (from > to)
		return;
	Int32 fw = wordOf(from);
	Int32 tw = wordOf(to);
	bitSetCover(set, fw, tw + 1);
	UInt32 low = lowMask(from);
	UInt32 high = highMask(to);
	UInt32 *words = set->words;
	UInt32 added;
	if (fw == tw) {
		UInt32 fresh = low & high & ~words[fw];
		added = zemNrofBits(fresh);
		words[fw] |= fresh;
	} else {
		UInt32 fresh = low & ~words[fw];
		added = zemNrofBits(fresh);
		words[fw] |= fresh;
		for (Int32 i = fw + 1; i < tw; i++) {
			added += zemNrofBits(~words[i]);
			words[i] = ~(UInt32)0;
		}
		fresh = high & ~words[tw];
		added += zemNrofBits(fresh);
		words[tw] |= fresh;
	}
	set->size += added;
}

void bitSetRemoveRange(BitSet *set, UInt32 from, UInt32 to)
{
	if (from > to || set->firstWord == set->endWord)
		return;
	Int32 fw = wordOf(from);
	Int32 tw = wordOf(to);
	if (tw < set->firstWord || fw >= set->endWord)
		return;
	UInt32 low = lowMask(from);
	UInt32 high = highMask(to);
	if (fw < set->firstWord) {
		fw = set->firstWord;
		low = ~(UInt32)0;
	}
	if (tw >= set->endWord) {
		tw = set->endWord - 1;
		high = ~(UInt32)0;
	}
	UInt32 *words = set->words;
	UInt32 removed;
	if (fw == tw) {
		UInt32 gone = low & high & words[fw];
		removed = zemNrofBits(gone);
		words[fw] &= ~gone;
	} else {
		UInt32 gone = low & words[fw];
		removed = zemNrofBits(gone);
		words[fw] &= ~gone;
		for (Int32 i = fw + 1; i < tw; i++) {
			removed += zemNrofBits(words[i]);
			words[i] = 0;
		}
		gone = high & words[tw];
		removed += zemNrofBits(gone);
		words[tw] &= ~gone;
	}
	set->size -= removed;
}

UInt32 bitSetAddTo(UInt32 element, BitSet *set)
{
	return bitSetInsert(set, element);
}

UInt32 bitSetDeleteFrom(UInt32 element, BitSet *set)
{
	return bitSetRemove(set, element);
}

/* Words are read through the record, so f may insert into the set (and
   so move its block) without the walk reading freed memory. */
void bitSetTraverse(BitSet *set, stdEltFun f, Pointer data)
{
	UInt32 toVisit = set->size;
	if (set->firstWord == set->endWord || toVisit == 0)
		return;
	for (Int32 i = set->firstWord; i < set->endWord && toVisit != 0; i++) {
		/* Lowest one bit first, which visits the bytes from the least
		   significant upward and the bits of each byte likewise, skipping
		   the zero ones, without a test per bit. */
		for (UInt32 word = set->words[i]; word != 0 && toVisit != 0; word &= word - 1) {
			f((Pointer)((UInt32)i * BITS_PER_WORD + (UInt32)__builtin_ctz(word)), data);
			toVisit--;
		}
	}
}

UInt32 bitSetFirst(BitSet *set)
{
	for (Int32 i = set->firstWord; i < set->endWord; i++) {
		UInt32 word = set->words[i];
		if (word != 0)
			return (UInt32)i * BITS_PER_WORD + (UInt32)__builtin_ctz(word);
	}
	return ~(UInt32)0;
}

}

/* ======================================================================
   algebra
   ====================================================================== */

/* Set algebra on bit sets, word by word over the common window of the
   operands: from the larger of their first words to the smaller of their
   end words (empty when the first is not below the second). */
static inline Int32 commonFirst(BitSet *a, BitSet *b)
{
	return maxWord(a->firstWord, b->firstWord);
}

static inline Int32 commonEnd(BitSet *a, BitSet *b)
{
	return minWord(a->endWord, b->endWord);
}

extern "C" {

BitSet *bitSetUnion(BitSet *a, BitSet *b)
{
	if (a->size == 0)
		return bitSetCopy(b);
	if (b->size == 0)
		return bitSetCopy(a);
	Int32 first = minWord(a->firstWord, b->firstWord);
	Int32 end = maxWord(a->endWord, b->endWord);
	BitSet *result = bitSetNewWindowed(first, end);
	memset(windowBlock(result), 0, (UInt32)(end - first) * sizeof(UInt32));
	UInt32 *words = result->words;
	UInt32 size = 0;
	for (Int32 i = a->firstWord; i < a->endWord; i++) {
		words[i] = a->words[i];
		size += zemNrofBits(words[i]);
	}
	for (Int32 i = b->firstWord; i < b->endWord; i++) {
		size += zemNrofBits(b->words[i] & ~words[i]);
		words[i] |= b->words[i];
	}
	result->size = size;
	return result;
}

/* An empty a is purged and its empty window moved to b's first word, so
   that widening it covers exactly b's window. */
BitSet *bitSetInPlaceUnion(BitSet *a, BitSet *b)
{
	if (a->size == 0) {
		bitSetPurge(a);
		UInt32 *block = windowBlock(a);
		a->firstWord = a->endWord = b->firstWord;
		a->words = biasedWords(block, a->firstWord);
	}
	if (b->size == 0)
		return a;
	bitSetCover(a, b->firstWord, b->endWord);
	UInt32 added = 0;
	for (Int32 i = b->firstWord; i < b->endWord; i++) {
		added += zemNrofBits(b->words[i] & ~a->words[i]);
		a->words[i] |= b->words[i];
	}
	a->size += added;
	return a;
}

BitSet *bitSetIntersection(BitSet *a, BitSet *b)
{
	Int32 first = commonFirst(a, b);
	Int32 end = commonEnd(a, b);
	if (a->size == 0 || b->size == 0 || first >= end)
		return bitSetNewRecord();
	BitSet *result = bitSetNewWindowed(first, end);
	UInt32 size = 0;
	for (Int32 i = first; i < end; i++) {
		result->words[i] = a->words[i] & b->words[i];
		size += zemNrofBits(result->words[i]);
	}
	result->size = size;
	return result;
}

BitSet *bitSetInPlaceIntersection(BitSet *a, BitSet *b)
{
	Int32 first = commonFirst(a, b);
	Int32 end = commonEnd(a, b);
	if (first >= end) {
		for (Int32 i = a->firstWord; i < a->endWord; i++)
			a->words[i] = 0;
		a->size = 0;
		return a;
	}
	for (Int32 i = a->firstWord; i < first; i++)
		a->words[i] = 0;
	for (Int32 i = end; i < a->endWord; i++)
		a->words[i] = 0;
	UInt32 size = 0;
	for (Int32 i = first; i < end; i++) {
		a->words[i] &= b->words[i];
		size += zemNrofBits(a->words[i]);
	}
	a->size = size;
	return a;
}

BitSet *bitSetDifference(BitSet *a, BitSet *b)
{
	BitSet *result = bitSetCopy(a);
	Int32 first = commonFirst(result, b);
	Int32 end = commonEnd(result, b);
	if (b->size == 0 || first >= end)
		return result;
	for (Int32 i = first; i < end; i++) {
		UInt32 shared = result->words[i] & b->words[i];
		result->size -= zemNrofBits(shared);
		result->words[i] &= ~shared;
	}
	return result;
}

BitSet *bitSetInPlaceDifference(BitSet *a, BitSet *b)
{
	Int32 end = commonEnd(a, b);
	for (Int32 i = commonFirst(a, b); i < end; i++) {
		UInt32 shared = a->words[i] & b->words[i];
		a->size -= zemNrofBits(shared);
		a->words[i] &= ~shared;
	}
	return a;
}

UInt32 bitSetSubset(BitSet *a, BitSet *b)
{
	if (a->size == 0)
		return 1;
	if (a->size > b->size)
		return 0;
	Int32 first = commonFirst(a, b);
	Int32 end = commonEnd(a, b);
	if (first >= end)
		return 0;
	for (Int32 i = a->firstWord; i < first; i++)
		if (a->words[i] != 0)
			return 0;
	for (Int32 i = end; i < a->endWord; i++)
		if (a->words[i] != 0)
			return 0;
	for (Int32 i = first; i < end; i++)
		if ((a->words[i] & b->words[i]) != a->words[i])
			return 0;
	return 1;
}

UInt32 bitSetEqual(BitSet *a, BitSet *b)
{
	if (a == b)
		return 1;
	if (a->size != b->size)
		return 0;
	Int32 end = commonEnd(a, b);
	UInt32 count = 0;
	for (Int32 i = commonFirst(a, b); i < end; i++) {
		if (a->words[i] != b->words[i])
			return 0;
		count += zemNrofBits(a->words[i]);
	}
	return count == a->size;
}

UInt32 bitSetOverlaps(BitSet *a, BitSet *b)
{
	if (a->size == 0 || b->size == 0)
		return 0;
	Int32 end = commonEnd(a, b);
	for (Int32 i = commonFirst(a, b); i < end; i++)
		if (a->words[i] & b->words[i])
			return 1;
	return 0;
}

}
