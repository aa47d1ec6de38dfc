/* The consistency check: the free lists first (each listed block lies in a
   chunk, is free and at least 24 bytes), then the tiling of every chunk
   from its first block to its end block. It stops at the first fault and
   changes nothing. */
#include "osal/errors.h"

#include "mempoolLayout.h"
#include "Libraries/Runtime/zemErrorConvention.h"

static int sizeInt(UInt32 word)
{
	return (int)word;
}

/* A free-list fault is reported without a record. */
static UInt32 checkFreeLists(MempoolRecord *pool)
{
	for (UInt32 i = 0; i < MEMPOOL_NB_LISTS; i++) {
		for (BlockHeader *b = pool->freeLists[i].first; b; b = linksOf(b)->next) {
			if (chunkHolding(pool, b) && !(b->size & MEMPOOL_IN_USE) && b->size >= MEMPOOL_MIN_BLOCK)
				continue;
			__SYSLOG("zemMempoolCheck : Free Block inconsistent : 0x%x prev 0x%x next 0x%x size %d "
				 "prevBlockSize %d\n",
				 addressOf(b), addressOf(linksOf(b)->prev), addressOf(linksOf(b)->next),
				 sizeInt(b->size), sizeInt(b->prevBlockSize));
			return 3;
		}
	}
	return 0;
}

static UInt32 checkChunk(ChunkRecord *chunk)
{
	BlockHeader *b = blockAt(chunk->firstBlock, chunk->lostMemSize);

	if (b->prevBlockSize != 1) {
		__SYSLOG("zemMempoolCheck : Size Block incoherency : 0x%x size %d prevBlockSize %d\n", addressOf(b),
			 sizeInt(b->size), sizeInt(b->prevBlockSize));
		return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, 3, "(raised)");
	}
	for (;;) {
		BlockHeader *n = blockAt(b, b->size & ~MEMPOOL_IN_USE);
		if (n < chunk->firstBlock || n > chunk->endBlock) {
			__SYSLOG("zemMempoolCheck : Next Block Invalid 0x%x size %d  prevBlockSize %d\n", addressOf(n),
				 sizeInt(n->size), sizeInt(n->prevBlockSize));
			__SYSLOG("zemMempoolCheck : chunkList->firstBlock 0x%x chunkList->endBlock 0x%x lostMemSize %d\n",
				 addressOf(chunk->firstBlock), addressOf(chunk->endBlock), sizeInt(chunk->lostMemSize));
			__SYSLOG("zemMempoolCheck : Used Block 0x%x size %d  prevBlockSize %d\n", addressOf(b),
				 sizeInt(b->size), sizeInt(b->prevBlockSize));
			return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, 3, "(raised)");
		}
		if (n->prevBlockSize != b->size) {
			__SYSLOG("zemMempoolCheck : Size Block inconsistent  : Block 0x%x BlockSize %d, NextBlock 0x%x  "
				 "NextBlock->prevBlocSize %d \n",
				 addressOf(b), sizeInt(b->size), addressOf(n), sizeInt(n->prevBlockSize));
			return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, 3, "(raised)");
		}
		if (n != chunk->endBlock && n->size < MEMPOOL_MIN_BLOCK) {
			/* The last argument is the block's own size word, as the message has always shown. */
			__SYSLOG("zemMempoolCheck : Size Block too small  : Block 0x%x BlockSize %d, NextBlock 0x%x  "
				 "NextBlock->prevBlocSize %d \n",
				 addressOf(b), sizeInt(b->size), addressOf(n), sizeInt(b->size));
			return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, 3, "(raised)");
		}
		b = n;
		if ((b->size & ~MEMPOOL_IN_USE) == MEMPOOL_HEADER_BYTES)
			return 0;
	}
}

UInt32 zemMempoolCheck(zemMempool mempool)
{
	UInt32 code = checkFreeLists(mempool);
	if (code)
		return code;
	for (ChunkRecord *chunk = mempool->chunkList; chunk; chunk = chunk->next) {
		code = checkChunk(chunk);
		if (code)
			return code;
	}
	return 0;
}
