/* Window growth of bit sets: every growth allocates a block of exactly the
   new window, copies the old words over and frees the old block. */
#include <linux/string.h>

#include "osal/mempool.h"
#include "osal/messages.h"
#include "bitSetWindow.h"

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

void bitSetCopyWindow(BitSet *set)
{
	Int32 held = set->endWord - set->firstWord;
	UInt32 *block = newBlock(held);
	memcpy(block, windowBlock(set), (UInt32)held * sizeof(UInt32));
	set->words = biasedWords(block, set->firstWord);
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
