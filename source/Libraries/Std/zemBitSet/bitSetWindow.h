/* The word window of a bit set: the few operations on which all growth
   and trimming rest, and the word arithmetic the other files share.

   The block of a set starts at words + firstWord. The biased pointer is
   computed in plain 32-bit address arithmetic, so it may point anywhere
   (also below address 0 for a high window): only words[i] for i inside
   the window is ever dereferenced. */
#ifndef ZEM_BITSET_WINDOW_H
#define ZEM_BITSET_WINDOW_H

#include "osal/bitset.h"
#include "osal/stdfun.h"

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
/* A block of end - first words (contents undefined) replaces the old one,
   which is freed; the window becomes first..end. */
void bitSetCreateRaw(BitSet *set, Int32 first, Int32 end);
/* Puts the window's words into a new block of exactly its size; the old
   block is not freed (the caller frees it or it belongs to another set). */
void bitSetCopyWindow(BitSet *set);
/* Makes the window cover first..end - 1: a set without words gets exactly
   that window, zeroed; otherwise the window grows by the missing words at
   either end, zeroed. */
void bitSetCover(BitSet *set, Int32 first, Int32 end);
/* Bits of the words first..end - 1 of the set. */
UInt32 bitSetCountWords(BitSet *set, Int32 first, Int32 end);

#endif
