/* Release and reference counts. A released block merges with every free
   block on both sides at once; a merged block that starts its chunk also
   takes back the chunk's lost bytes. */
#include "mempoolLayout.h"

/* Freeing a block that has a free neighbour or starts its chunk. */
static __attribute__((noinline)) void freeMerging(BlockHeader *b)
{
	MempoolRecord *pool = (MempoolRecord *)b->holder;
	UInt32 size = b->size & ~MEMPOOL_IN_USE;
	UInt32 total = size;
	BlockHeader *start = b;
	UInt32 keep = b->prevBlockSize;
	/* The leftmost free block merged stays on its list until the end: it
	   often is already at the front of the list the merged block goes to. */
	bool linked = false;

	while (!(keep & MEMPOOL_IN_USE)) {
		if (linked)
			unlinkFree(start);
		start = blockBefore(start, keep);
		total += start->size;
		keep = start->prevBlockSize;
		linked = true;
	}
	/* Only a block in use can have lost bytes in front of it: a free block
	   that starts its chunk starts at firstBlock. */
	if (keep == 1 && !linked) {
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

	if (linked) {
		if (start->holder == &pool->freeLists[listIndexFor(total)] && ((FreeList *)start->holder)->first == start)
			return;
		unlinkFree(start);
	}
	pushFreeSized(pool, start, total);
}

void zemMempoolFree(Pointer p)
{
	if (!p)
		return;

	BlockHeader *b = (BlockHeader *)p - 1;
	if (b->refCount > 0) {
		b->refCount--;
		return;
	}

	/* Both neighbours in use and not the start of a chunk: nothing to merge. */
	UInt32 prevBlockSize = b->prevBlockSize;
	UInt32 size = b->size - MEMPOOL_IN_USE;
	BlockHeader *n = blockAt(b, size);
	if (!(prevBlockSize & MEMPOOL_IN_USE) || prevBlockSize == 1 || !(n->size & MEMPOOL_IN_USE)) {
		freeMerging(b);
		return;
	}
	b->size = size;
	n->prevBlockSize = size;
	pushFreeSized((MempoolRecord *)b->holder, b, size);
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
