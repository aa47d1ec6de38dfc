/* Making, trimming, copying and freeing bit sets. */
#include "osal/mempool.h"
#include "bitSetWindow.h"

extern "C" {

BitSet *bitSetCreate(void)
{
	return bitSetNewRecord();
}

BitSet *bitSetSingleton(UInt32 element)
{
	BitSet *set = bitSetNewRecord();
	bitSetInsert(set, element);
	return set;
}

BitSet *bitSetRange(UInt32 from, UInt32 to)
{
	BitSet *set = bitSetNewRecord();
	bitSetInsertRange(set, from, to);
	return set;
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
	set->firstWord = first;
	set->endWord = end;
	bitSetCopyWindow(set);
	zemMempoolFree(old);
}

UInt32 bitSetSize(BitSet *set)
{
	return set->size;
}

/* A source without a block gives a copy without one. */
BitSet *bitSetCopy(BitSet *set)
{
	BitSet *copy = bitSetNewRecord();
	bitSetPurge(set);
	*copy = *set;
	if (windowBlock(set) != 0)
		bitSetCopyWindow(copy);
	return copy;
}

}
