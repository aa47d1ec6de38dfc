/* Release and reference counts. A released block merges with every free
   block on both sides at once; a merged block that starts its chunk also
   takes back the chunk's lost bytes. */
#include "mempoolLayout.h"

void zemMempoolFree(Pointer p)
{
	if (!p)
		return;

	BlockHeader *b = (BlockHeader *)p - 1;
	if (b->refCount > 0) {
		b->refCount--;
		return;
	}

	MempoolRecord *pool = (MempoolRecord *)b->holder;
	UInt32 size = b->size & ~MEMPOOL_IN_USE;
	UInt32 total = size;
	BlockHeader *start = b;
	UInt32 keep = b->prevBlockSize;

	while (!(keep & MEMPOOL_IN_USE)) {
		start = blockBefore(start, keep);
		total += start->size;
		keep = start->prevBlockSize;
		unlinkFree(start);
	}
	if (keep == 1) {
		ChunkRecord *chunk = chunkHolding(pool, start);
		if (chunk) {
			start = chunk->firstBlock;
			total += chunk->lostMemSize;
			chunk->lostMemSize = 0;
		}
	}

	BlockHeader *n = blockAt(b, size);
	while (!(n->size & MEMPOOL_IN_USE)) {
		total += n->size;
		unlinkFree(n);
		n = blockAt(n, n->size);
	}
	n->prevBlockSize = total;
	start->size = total;
	start->prevBlockSize = keep;
	pushFree(pool, start, listIndexFor(total));
}

UInt32 zemMempoolIncRefCount(Pointer p)
{
	if (!p)
		return 3;

	BlockHeader *b = (BlockHeader *)p - 1;
	if (b->refCount == 32767)
		return 3;
	b->refCount++;
	return 0;
}
