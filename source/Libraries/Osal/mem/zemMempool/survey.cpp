/* The walk shared by the statistics and the printout: chunks, then the 63
   free lists, then the blocks in use of every chunk. Verbose, it writes
   each of them as it goes. */
#include "osal/errors.h"

#include "mempoolLayout.h"
#include "Libraries/Runtime/zemErrorConvention.h"

// Adds up a pool's chunks, free blocks and used blocks in three passes over one counts record,
// which the caller must zero first because the passes only add to it or raise a maximum. Free
// blocks are found through the lists, used ones by stepping from block to block inside each chunk.
// An inconsistency in either of those two passes ends the survey with an error and leaves counts
// partly filled.
static void countChunks(MempoolRecord *pool, MempoolInfo *counts, UInt32 verbose)
{
	if (verbose)
		__SYSLOG("LIST OF CHUNKS \n");
	for (ChunkRecord *chunk = pool->chunkList; chunk; chunk = chunk->next) {
		if (verbose)
			__SYSLOG("start 0x%x , size 0x%x first block 0x%x end block 0x%x\n", addressOf(chunk->memBlock),
				 chunk->size, addressOf(chunk->firstBlock), addressOf(chunk->endBlock));
		counts->nbChunks++;
		counts->totalSize += chunk->size;
	}
}

static UInt32 countFreeBlocks(MempoolRecord *pool, MempoolInfo *counts, UInt32 verbose)
{
	if (verbose)
		__SYSLOG("LIST OF FREE BLOCKS \n");
	for (UInt32 i = 0; i < MEMPOOL_NB_LISTS; i++) {
		UInt32 onList = 0;
		for (BlockHeader *b = pool->freeLists[i].first; b; b = linksOf(b)->next) {
			// A free block's size word has bit 0 clear, so past this test it is added without
			// masking.
			if (b->size & MEMPOOL_IN_USE) {
				__SYSLOG("Free Block incoherency : 0x%x\n", addressOf(b));
				return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, 3, "(raised)");
			}
			if (verbose)
				__SYSLOG("Free block addr 0x%x , useable mem 0x%x , size %d\n", addressOf(b),
					 addressOf(b) + MEMPOOL_MIN_BLOCK, (int)b->size);
			onList++;
			counts->freeSize += b->size;
			if (b->size > counts->largestFreeBlock)
				counts->largestFreeBlock = b->size;
		}
		counts->nbFreeBlocks += onList;
		if (verbose)
			__SYSLOG("nbFreeBlocks in List %d : %d\n", (int)i, (int)onList);
	}
	return 0;
}

static UInt32 countUsedBlocks(MempoolRecord *pool, MempoolInfo *counts, UInt32 verbose)
{
	if (verbose)
		__SYSLOG("LIST OF USED BLOCKS \n");
	for (ChunkRecord *chunk = pool->chunkList; chunk; chunk = chunk->next) {
		// Lost bytes at the front of a chunk hold no block, so the walk starts behind them.
		BlockHeader *b = blockAt(chunk->firstBlock, chunk->lostMemSize);
		for (;;) {
			UInt32 size = b->size & ~MEMPOOL_IN_USE;
			if (b->size & MEMPOOL_IN_USE) {
				if (verbose)
					__SYSLOG("Used Block 0x%x , useable mem 0x%x , size %d\n", addressOf(b),
						 addressOf(b) + MEMPOOL_HEADER_BYTES, (int)size);
				counts->nbUsedBlocks++;
				counts->usedSize += size;
				if (size > counts->largestUsedBlock)
					counts->largestUsedBlock = size;
				// The end block stops the walk, being in use and no larger than a header. It is
				// already counted by then, so even an unused chunk reports one used block.
				if (size <= MEMPOOL_HEADER_BYTES)
					break;
			}
			b = blockAt(b, size);
			// Landing on the end block is fine; a step beyond it means a wrong size word.
			if (b < chunk->firstBlock || b > chunk->endBlock) {
				__SYSLOG("Problem going through the blocks \n");
				return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, 3, "(raised)");
			}
		}
	}
	return 0;
}

UInt32 surveyPool(MempoolRecord *pool, MempoolInfo *counts, UInt32 verbose)
{
	countChunks(pool, counts, verbose);
	UInt32 code = countFreeBlocks(pool, counts, verbose);
	if (code)
		return code;
	return countUsedBlocks(pool, counts, verbose);
}
