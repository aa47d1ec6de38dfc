/* Bit sets of unsigned 32-bit numbers: a bit array over a window of
   32-bit words that covers only the part of the number line in use.
   Element e is bit e mod 32 (bit 0 the least significant) of the word with
   index e / 32. Insertion grows the window exactly to the words it needs;
   nothing shrinks it except bitSetPurge, which trims zero words at both
   ends (and the operations that purge an operand: bitSetCopy,
   bitSetDifference on a, bitSetUnion on the operand it copies).

   A set owns its record and its word block. All memory comes from the
   default pool; exhaustion is fatal (zemOutOfMemory), and nothing is
   pushed on the error stack. A set takes no lock: callers serialise, and
   count the purging operations as writes to their operand. */
#ifndef OSAL_BITSET_H
#define OSAL_BITSET_H

#include "osal/types.h"
#include "osal/stdfun.h"

/* The set record, 16 bytes. words is biased: the word of index i is
   words[i] for firstWord <= i < endWord, so the block itself starts at
   words + firstWord (null when the set has no block). Invariants: size is
   the number of one bits in the window; words outside the window count as
   zero; the block holds exactly endWord - firstWord words. */
typedef struct BitSet {
	UInt32 size;        /* number of elements */
	UInt32 *words;      /* biased word array */
	Int32 firstWord;    /* index of the first word held */
	Int32 endWord;      /* index one past the last word held; firstWord = endWord: none */
} BitSet;

OSAL_STATIC_ASSERT(sizeof(BitSet) == 16, "BitSet is four words");

OSAL_EXTERN_C_BEGIN

/* A new empty set: all four fields zero, no block. */
BitSet *bitSetCreate(void);
/* A new set holding element. */
BitSet *bitSetSingleton(UInt32 element);
/* A new set holding from..to inclusive (empty when from > to). */
BitSet *bitSetRange(UInt32 from, UInt32 to);
/* Frees the word block and the record. */
void bitSetDelete(BitSet *set);
/* Frees the word block; the set holds nothing and stays usable (all fields zero). */
void bitSetEmpty(BitSet *set);
/* Trims zero words at both ends of the window; an all-zero set keeps an
   empty window at its old end. Allocates only when an end moved. */
void bitSetPurge(BitSet *set);
/* The number of elements. */
UInt32 bitSetSize(BitSet *set);
/* 1 when element is in the set, else 0. */
UInt32 bitSetElement(BitSet *set, UInt32 element);
/* Adds element, growing the window; 1 when it was there already, 0 when added. */
UInt32 bitSetInsert(BitSet *set, UInt32 element);
/* Removes element; 1 when it was there, 0 when not. Never shrinks the window. */
UInt32 bitSetRemove(BitSet *set, UInt32 element);
/* Adds from..to inclusive; from > to (compared unsigned) adds nothing. */
void bitSetInsertRange(BitSet *set, UInt32 from, UInt32 to);
/* Removes from..to inclusive; from > to (unsigned) removes nothing. The window stays. */
void bitSetRemoveRange(BitSet *set, UInt32 from, UInt32 to);
/* bitSetInsert(set, element), element first: passed as a stdEltFun with the set as data. */
UInt32 bitSetAddTo(UInt32 element, BitSet *set);
/* bitSetRemove(set, element), element first. */
UInt32 bitSetDeleteFrom(UInt32 element, BitSet *set);
/* f(element, data) for every element in ascending order; as many calls as
   size had at the start, each word read once before the calls for its bits. */
void bitSetTraverse(BitSet *set, stdEltFun f, Pointer data);
/* The smallest element, or 0xFFFFFFFF when there is none (which is also
   what a set holding only 0xFFFFFFFF answers). */
UInt32 bitSetFirst(BitSet *set);
/* A new set with the same elements and the trimmed window; purges set first. */
BitSet *bitSetCopy(BitSet *set);
/* New sets a | b, a & b, a \ b. Union copies (and so purges) one operand when
   the other is empty; difference purges a. */
BitSet *bitSetUnion(BitSet *a, BitSet *b);
BitSet *bitSetIntersection(BitSet *a, BitSet *b);
BitSet *bitSetDifference(BitSet *a, BitSet *b);
/* a becomes a | b, a & b, a \ b; each returns a. Union widens a's window to
   cover b's; intersection and difference keep a's window. */
BitSet *bitSetInPlaceUnion(BitSet *a, BitSet *b);
BitSet *bitSetInPlaceIntersection(BitSet *a, BitSet *b);
BitSet *bitSetInPlaceDifference(BitSet *a, BitSet *b);
/* 1 when every element of a is in b, else 0. */
UInt32 bitSetSubset(BitSet *a, BitSet *b);
/* 1 when a and b hold the same elements, else 0. */
UInt32 bitSetEqual(BitSet *a, BitSet *b);
/* 1 when a and b have an element in common, else 0. */
UInt32 bitSetOverlaps(BitSet *a, BitSet *b);

OSAL_EXTERN_C_END

#endif
