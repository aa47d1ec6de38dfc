/* Elements and ranges of bit sets, and their traversal in ascending order. */
#include "bitSetWindow.h"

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
