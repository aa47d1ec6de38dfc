/* Aligned allocation. Only list 62 is searched: the first block B larger
   than the block size plus the alignment gives its upper end, from the
   highest aligned address that leaves room for the block size. The gap in
   front of the aligned block stays a free block when it can hold one (more
   than 24 bytes); a smaller gap goes to the chunk's lost bytes when B
   started its chunk, otherwise to the block before B. */
#include "osal/stdfun.h"

#include "mempoolLayout.h"

/* The top of a gap of 8 to 24 bytes behind the block before b: that block
   grows over it, and moves to its new list when it is free. */
static void growBlockBefore(MempoolRecord *pool, BlockHeader *b, UInt32 prevBlockSize, UInt32 gap)
{
	BlockHeader *q = blockBefore(b, prevBlockSize & ~MEMPOOL_IN_USE);

	q->size += gap;
	if (q->size & MEMPOOL_IN_USE)
		return;
	UInt32 index = listIndexFor(q->size);
	if ((FreeList *)q->holder != &pool->freeLists[index]) {
		unlinkFree(q);
		pushFree(pool, q, index);
	}
}

BlockHeader *carveAligned(MempoolRecord *pool, BlockHeader *b, BlockHeader *a, UInt32 alignOrder)
{
	UInt32 size = b->size;
	UInt32 gap = (UInt32)((char *)a - (char *)b);
	BlockHeader *end = blockAt(b, size);

	if (gap > MEMPOOL_MIN_BLOCK) {
		a->size = (size - gap) | MEMPOOL_IN_USE;
		a->prevBlockSize = gap;
		a->holder = pool;
		a->refCount = 0;
		a->alignOrder = (UInt16)alignOrder;
		end->prevBlockSize = a->size;
		b->size = gap;
		unlinkFree(b);
		pushFreeSized(pool, b, gap);
		return a;
	}

	/* a's header may overlap b's: read and unlink b first. */
	UInt32 prevBlockSize = b->prevBlockSize;
	unlinkFree(b);
	end->prevBlockSize = (size - gap) | MEMPOOL_IN_USE;
	a->size = (size - gap) | MEMPOOL_IN_USE;
	a->holder = pool;
	a->refCount = 0;
	a->alignOrder = (UInt16)alignOrder;
	if (gap == 0)
		return a;
	if (prevBlockSize == 1) {
		ChunkRecord *chunk = chunkHolding(pool, a);
		chunk->lostMemSize = gap;
		a->prevBlockSize = 1;
	} else {
		growBlockBefore(pool, b, prevBlockSize, gap);
		a->prevBlockSize = prevBlockSize + gap;
	}
	return a;
}

Pointer zemMempoolAlign(zemMempool mempool, UInt32 alignment, UInt32 size)
{
	if (alignment & (alignment - 1))
		return 0;
	if (alignment <= 8)
		return zemMempoolMalloc(mempool, size);
	if (!mempool || alignment >= 0x80000000u || size > MEMPOOL_MAX_REQUEST)
		return 0;

	UInt32 bs = requestBlockSize(size);
	if (bs > 0xFFFFFFFFu - MEMPOOL_GROWTH_OVERHEAD - alignment)
		return 0;

	UInt32 order = zemLOG2(alignment);
	for (;;) {
		for (BlockHeader *b = mempool->freeLists[MEMPOOL_LARGE_LIST].first; b; b = linksOf(b)->next) {
			if (b->size <= bs + alignment)
				continue;
			UInt32 end = addressOf(b) + b->size;
			UInt32 a = ((end - bs + MEMPOOL_HEADER_BYTES) & ~(alignment - 1)) - MEMPOOL_HEADER_BYTES;
			return carveAligned(mempool, b, (BlockHeader *)a, order) + 1;
		}
		if (!growPool(mempool, bs + alignment + MEMPOOL_GROWTH_OVERHEAD))
			return 0;
	}
}
