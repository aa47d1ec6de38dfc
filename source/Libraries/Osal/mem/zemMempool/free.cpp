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

/* Releasing a block that has extra references: one fewer. Out of line, so
   that the common path tests the count without loading it. */
static __attribute__((noinline)) void dropReference(BlockHeader *b)
{
	b->refCount--;
}

void zemMempoolFree(Pointer p)
{
	if (!p)
		return;

	BlockHeader *b = (BlockHeader *)p - 1;
	if (b->refCount > 0) {
		dropReference(b);
		return;
	}

	/* Both neighbours in use and not the start of a chunk: nothing to merge.
	   With bit 0 cleared when the next block is free, the previous size word
	   rotated right by one is above 0x80000000 exactly when it is odd and
	   not 1 (the start of a chunk), so one test covers all three. */
	UInt32 size = b->size - MEMPOOL_IN_USE;
	BlockHeader *n = blockAt(b, size);
	UInt32 word = b->prevBlockSize & (n->size | ~MEMPOOL_IN_USE);
	if ((word >> 1 | word << 31) <= 0x80000000u) {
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
