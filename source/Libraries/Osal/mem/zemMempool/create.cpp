/* Building a pool, adding chunks to it, and deleting it. Every chunk is
   laid out the same way: its ChunkRecord, one free block on list 62 and the
   end block, the last 16 bytes of the chunk rounded down to 8. */
#include <linux/string.h>

#include "mempoolLayout.h"
#include "Libraries/Runtime/zemErrorConvention.h"

/* Fills rec, tiles [rec + 24, limit) with one free block and the end block,
   and links rec at the front of the pool's chunks. */
static void layoutChunk(MempoolRecord *pool, ChunkRecord *rec, Pointer memBlock, UInt32 size, char *limit)
{
	BlockHeader *first = (BlockHeader *)(rec + 1);
	BlockHeader *end = (BlockHeader *)(limit - MEMPOOL_HEADER_BYTES);
	UInt32 firstSize = (UInt32)((char *)end - (char *)first);

	rec->memBlock = memBlock;
	rec->size = size;
	rec->lostMemSize = 0;
	rec->firstBlock = first;
	rec->endBlock = end;

	first->prevBlockSize = 1;
	first->size = firstSize;
	first->refCount = 0;
	first->alignOrder = 0;
	pushFree(pool, first, MEMPOOL_LARGE_LIST);

	end->prevBlockSize = firstSize;
	end->size = MEMPOOL_END_BLOCK_WORD;
	end->holder = pool;
	end->refCount = 0;
	end->alignOrder = 0;

	rec->next = pool->chunkList;
	pool->chunkList = rec;
}

UInt32 zemMempoolAddChunk(zemMempool mempool, Pointer memBlock, UInt32 size)
{
	char *rec = (char *)roundUp8(addressOf(memBlock));
	UInt32 usable = (size - (UInt32)(rec - (char *)memBlock)) & ~7u;

	layoutChunk(mempool, (ChunkRecord *)rec, memBlock, size, rec + usable);
	return 0;
}

UInt32 zemMempoolCreateFromBlock(char *name, Pointer memBlock, UInt32 size, zemMempoolFreeFun free,
				 Pointer data, zemMempool *mempool)
{
	if (size < MEMPOOL_MIN_CHUNK) {
		*mempool = 0;
		return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, 3, "(raised)");
	}

	MempoolRecord *pool = (MempoolRecord *)roundUp8(addressOf(memBlock));
	UInt32 usable = (size - (UInt32)((char *)pool - (char *)memBlock)) & ~7u;

	memset(pool, 0, sizeof *pool);
	pool->name = name;
	pool->free = free;
	pool->data = data;
	for (UInt32 i = 0; i < MEMPOOL_NB_LISTS; i++) {
		pool->freeLists[i].pool = pool;
		pool->freeLists[i].blockSize = MEMPOOL_MIN_BLOCK + 8 * i;
		pool->freeLists[i].first = 0;
	}
	layoutChunk(pool, (ChunkRecord *)(pool + 1), memBlock, size, (char *)pool + usable);
	pool->alive = 1;
	*mempool = pool;
	return 0;
}

UInt32 zemMempoolCreate(char *name, UInt32 chunkSize, zemMempoolMallocFun malloc, zemMempoolFreeFun free,
			Pointer data, zemMempool *mempool)
{
	if (chunkSize < MEMPOOL_MIN_CHUNK)
		chunkSize = MEMPOOL_MIN_CHUNK;

	UInt32 size = chunkSize + sizeof(MempoolRecord);
	Pointer memory = malloc(&size, data);

	if (!memory) {
		*mempool = 0;
		return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, 2, "(failed: mempool)");
	}
	UInt32 code = zemMempoolCreateFromBlock(name, memory, size, free, data, mempool);
	if (code)
		return ZEM_PASS(ZEM_MEMPOOL_LIBRARY, code,
				"(failed: zemMempoolCreateFromBlock(name,(Pointer)mempool, chunkSize, free, data, &mempool))");
	(*mempool)->malloc = malloc;
	(*mempool)->Increment = chunkSize;
	return 0;
}

UInt32 zemMempoolAddBlock(zemMempool mempool, Pointer memBlock, UInt32 size)
{
	if (size < MEMPOOL_MIN_CHUNK)
		return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, 3, "(raised)");
	/* Such a pool would hand the caller's block to its free function. */
	if (mempool->free)
		return ZEM_RAISE(ZEM_MEMPOOL_LIBRARY, 3, "(raised)");

	UInt32 code = zemMempoolAddChunk(mempool, memBlock, size);
	if (code)
		return ZEM_PASS(ZEM_MEMPOOL_LIBRARY, code, "(failed: zemMempoolAddChunk(mempool,memBlock,size))");
	return 0;
}

UInt32 zemMempoolChangeIncrement(zemMempool mempool, UInt32 increment)
{
	UInt32 previous = mempool->Increment;

	mempool->Increment = increment;
	return previous;
}

UInt32 zemMempoolDelete(zemMempool mempool)
{
	zemMempoolFreeFun free = mempool->free;
	Pointer data = mempool->data;

	mempool->alive = 0;
	if (free) {
		/* The last chunk holds the pool record: nothing of the pool is read after it goes. */
		ChunkRecord *chunk = mempool->chunkList;
		while (chunk) {
			ChunkRecord *next = chunk->next;
			free(chunk->memBlock, data);
			chunk = next;
		}
	}
	return 0;
}
