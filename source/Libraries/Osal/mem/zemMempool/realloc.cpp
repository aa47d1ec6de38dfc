/* Reallocation in place where possible: a block that shrinks by 48 bytes
   of slack or more gives its tail back as a free block (not merged with a
   free block behind it); a block that grows takes from a free block right
   behind it, whole when 48 bytes or less would remain. Otherwise the
   contents move to a new block of the same pool and alignment. */
#include <linux/string.h>

#include "mempoolLayout.h"

/* Makes the size bytes at t a free block behind the block whose size word
   is prevWord, on its list. */
static void freeTail(MempoolRecord *pool, BlockHeader *t, UInt32 prevWord, UInt32 size)
{
	t->prevBlockSize = prevWord;
	t->size = size;
	t->refCount = 0;
	t->alignOrder = 0;
	pushFreeSized(pool, t, size);
	blockAt(t, size)->prevBlockSize = size;
}

Pointer zemMempoolRealloc(Pointer p, UInt32 size)
{
	if (!p)
		return 0;
	if (size < 8)
		size = 8;

	BlockHeader *b = (BlockHeader *)p - 1;
	MempoolRecord *pool = (MempoolRecord *)b->holder;
	UInt32 blockSize = b->size & ~MEMPOOL_IN_USE;
	UInt32 usable = blockSize - MEMPOOL_HEADER_BYTES;

	if (size <= usable) {
		if (usable - size < MEMPOOL_SHRINK_SLACK)
			return p;
		UInt32 cut = roundUp8(size) + MEMPOOL_HEADER_BYTES;
		b->size = cut | MEMPOOL_IN_USE;
		freeTail(pool, blockAt(b, cut), b->size, blockSize - cut);
		return p;
	}

	UInt32 extra = size - usable;
	BlockHeader *n = blockAt(b, blockSize);
	if (!(n->size & MEMPOOL_IN_USE) && n->size >= extra) {
		UInt32 nextSize = n->size;
		unlinkFree(n);
		if (nextSize - extra <= MEMPOOL_SHRINK_SLACK) {
			b->size += nextSize;
			blockAt(b, blockSize + nextSize)->prevBlockSize = b->size;
		} else {
			UInt32 grow = roundUp8(extra);
			b->size += grow;
			freeTail(pool, blockAt(b, blockSize + grow), b->size, nextSize - grow);
		}
		return p;
	}

	UInt32 alignment = 1u << b->alignOrder;
	Pointer q = alignment <= 8 ? zemMempoolMalloc(pool, size) : zemMempoolAlign(pool, alignment, size);
	if (!q)
		return 0;
	memcpy(q, p, usable);
	zemMempoolFree(p);
	return q;
}
