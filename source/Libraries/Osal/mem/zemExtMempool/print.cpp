/* The printout of an external pool: its sub-pools, then the big pool's
   runs as they stand (free runs side by side are not merged here). */
#include "osal/errors.h"
#include "Libraries/Osal/mem/zemExtMempool/zemExtMempool.h"

extern "C" void zemExtMempoolPrint(zemExtMempool extMempool)
{
	__SYSLOG("EXT MEMPOOL INFO start 0x%x , size %d, allocated %d\n", extMempool->startMem, extMempool->size,
		 extMempool->allocated);

	UInt32 freeTotal = 0;
	for (UInt32 k = 0; k < extMempool->nbSubMempools; k++) {
		SubMempool *sub = &extMempool->subMempools[k];
		// Creation gives sub-pools of order 32 and above no buffers, so size 0 keeps the total
		// right and avoids a shift as wide as the word.
		UInt32 bufferSize = sub->bufferOrder < 32 ? 1u << sub->bufferOrder : 0;
		__SYSLOG("SubMempool %d start 0x%x bufferSize %d nb Total buffers %d nb Free Buffers %d\n", k,
			 sub->start, bufferSize, sub->nbBuffers, sub->nbFreeBuffers);
		freeTotal += sub->nbFreeBuffers * bufferSize;
	}

	BigMempool *big = &extMempool->bigMempool;
	UInt32 freeGranules = 0, biggestFree = 0, biggestAllocated = 0;
	// Only the entry at the head of a run counts, positive when free and negative when allocated,
	// so i must jump by whole runs; a head of 0 would keep the loop from ending.
	for (UInt32 i = 0; i < big->nbBuffers;) {
		Int32 e = big->runTable[i];
		if (e > 0) {
			freeGranules += (UInt32)e;
			freeTotal += (UInt32)e << big->granularityOrder;
			// Compares single stored runs: heads 3, 2, -4 give 3 here, although bigMempoolMalloc
			// would merge the first two and could serve 5 granules.
			if ((UInt32)e > biggestFree)
				biggestFree = (UInt32)e;
			i += (UInt32)e;
		} else {
			if ((UInt32)-e > biggestAllocated)
				biggestAllocated = (UInt32)-e;
			i += (UInt32)-e;
		}
	}
	__SYSLOG("BigMempool : start 0x%x bufferSize %d nb Total buffers %d nb Free Buffers %d\n", big->start,
		 1u << big->granularityOrder, big->nbBuffers, freeGranules);
	__SYSLOG("BigMempool : biggest free size %d , biggest size allocated %d\n",
		 biggestFree << big->granularityOrder, biggestAllocated << big->granularityOrder);
	__SYSLOG("Total Mempool Free size %d\n", freeTotal);
}
