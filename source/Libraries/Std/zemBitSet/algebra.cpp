/* Set algebra on bit sets, word by word over the common window of the
   operands: from the larger of their first words to the smaller of their
   end words (empty when the first is not below the second). */
#include <linux/string.h>

#include "bitSetWindow.h"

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
	// With one operand empty the result is still a fresh set, never the operand itself. bitSetCopy
	// purges its source, so the window of the set being copied may shrink here.
	if (a->size == 0)
		return bitSetCopy(b);
	if (b->size == 0)
		return bitSetCopy(a);
	BitSet *result = bitSetNewRecord();
	Int32 first = minWord(a->firstWord, b->firstWord);
	Int32 end = maxWord(a->endWord, b->endWord);
	bitSetCreateRaw(result, first, end);
	// The raw block has undefined contents, and a gap between the two windows is written by
	// neither loop: with windows 0..1 and 5..6, words 1 to 4 are zero only through this.
	memset(windowBlock(result), 0, (UInt32)(end - first) * sizeof(UInt32));
	UInt32 *words = result->words;
	UInt32 size = 0;
	for (Int32 i = a->firstWord; i < a->endWord; i++) {
		words[i] = a->words[i];
		size += zemNrofBits(words[i]);
	}
	for (Int32 i = b->firstWord; i < b->endWord; i++) {
		// Counts only bits not yet present, so it must come before the or. With a's word 0110 and
		// b's 0011, size gets 2 and then 1, for the union 0111.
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
		// The window changes without moving the block, so the pointer is biased anew; otherwise
		// windowBlock would no longer find the block that bitSetCover frees.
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
	BitSet *result = bitSetNewRecord();
	Int32 first = commonFirst(a, b);
	Int32 end = commonEnd(a, b);
	// Disjoint operands give a record without a block; the test also keeps a zero or negative word
	// count from bitSetCreateRaw.
	if (a->size == 0 || b->size == 0 || first >= end)
		return result;
	bitSetCreateRaw(result, first, end);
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
	// Words of a outside b's window have no partner there and are cleared. The window of a keeps
	// its extent.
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
	// The copy purges a too, so the common window is taken from the result afterwards.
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
	// Here a has at least one element, and none of its words lies in b's window.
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
	// Equal words in the common window are not enough: {1} and {40} share no window, so count is 0
	// against size 1. As both sizes agree, a full count rules out elements outside it in either
	// set.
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
