/* Creation and deletion of an external pool: the layout of the sub-pools and
   of the big pool, and their bookkeeping in the default pool. */
#include <linux/string.h>

#include "osal/mempool.h"
#include "Libraries/Runtime/zemErrorConvention.h"
#include "Libraries/Osal/mem/zemExtMempool/zemExtMempool.h"

static UInt32 roundUp(UInt32 value, UInt32 order)
{
	UInt32 mask = (1u << order) - 1;
	return (value + mask) & ~mask;
}

/* count records of size bytes from the default pool; null also when the
   product does not fit a word. */
static Pointer allocateTable(UInt32 count, UInt32 size)
{
	if (count > 0xFFFFFFFFu / size)
		return 0;
	return zemMempoolMalloc(zemDefaultMemPool, count * size);
}

/* Frees the buffer maps of the first count sub-pools and the sub-pool table. */
static void freeSubMempools(ExtMempoolRecord *pool, UInt32 count)
{
	for (UInt32 k = 0; k < count; k++)
		zemMempoolFree(pool->subMempools[k].bufferMap);
	zemMempoolFree(pool->subMempools);
}

/* Sub-pool 0 fills one granule from startMem on; sub-pool k holds 2kG bytes
   of buffers four times larger than those of sub-pool k - 1. */
static void layOutSubMempools(ExtMempoolRecord *pool, UInt32 firstBufferOrder)
{
	UInt32 granule = 1u << pool->granularityOrder;
	SubMempool *sub = pool->subMempools;

	sub[0].start = roundUp(pool->startMem, firstBufferOrder);
	sub[0].end = roundUp(sub[0].start + granule, pool->granularityOrder);
	sub[0].bufferOrder = firstBufferOrder;
	sub[0].nbBuffers = (sub[0].end - sub[0].start) >> firstBufferOrder;
	for (UInt32 k = 1; k < pool->nbSubMempools; k++) {
		sub[k].start = sub[k - 1].end;
		sub[k].bufferOrder = sub[k - 1].bufferOrder + 2;
		sub[k].nbBuffers = 0;
		sub[k].end = sub[k].start;
		if (sub[k].bufferOrder < 32) {
			sub[k].nbBuffers = (2 * k * granule) >> sub[k].bufferOrder;
			sub[k].end += sub[k].nbBuffers << sub[k].bufferOrder;
		}
	}
	for (UInt32 k = 0; k < pool->nbSubMempools; k++) {
		sub[k].nbFreeBuffers = sub[k].nbBuffers;
		sub[k].bufferMap = 0;
		sub[k].lastIndex = 0;
	}
}

/* Granules from start to the end of the range; none when the sub-pools
   already reach beyond it. */
static UInt32 bigMempoolGranules(ExtMempoolRecord *pool, UInt32 start)
{
	UInt32 end = pool->startMem + pool->size;
	if (start < pool->startMem || start > end)
		return 0;
	return (end - start) >> pool->granularityOrder;
}

/* The range must hold 5 granules; it is compared as a signed size, so ranges
   of 2 GiB and more are refused, and so are granule orders above 28, whose
   5 granules exceed any such size; sub-pool buffers of 2^32 bytes and more
   are refused as well (code 3).
   Sub-pools that leave no whole granule inside the range for the big pool
   fail like a big pool without granules (code 2). */
extern "C" UInt32 zemExtMempoolCreate(UInt32 startMem, UInt32 size, UInt32 nbSubMempools, UInt32 firstBufferOrder,
				      UInt32 granularityOrder, zemExtMempool *extMempool)
{
	*extMempool = 0;
	if (granularityOrder > 28 || (Int32)(5u << granularityOrder) > (Int32)size)
		return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_BAD_ARGUMENT, "(raised)");
	if (nbSubMempools > 0 && !(firstBufferOrder < 32))
		return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_BAD_ARGUMENT, "(failed: firstBufferOrder < 32)");

	ExtMempoolRecord *pool = (ExtMempoolRecord *)zemMempoolMalloc(zemDefaultMemPool, sizeof(ExtMempoolRecord));
	if (!pool)
		return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_NO_MEMORY, "(failed: extMempool)");
	memset(pool, 0, sizeof(ExtMempoolRecord));
	pool->startMem = startMem;
	pool->size = size;
	pool->granularityOrder = granularityOrder;
	pool->nbSubMempools = nbSubMempools;
	pool->allocated = 0;

	BigMempool *big = &pool->bigMempool;
	if (nbSubMempools > 0) {
		pool->subMempools = (SubMempool *)allocateTable(nbSubMempools, sizeof(SubMempool));
		if (!pool->subMempools) {
			zemMempoolFree(pool);
			return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_NO_MEMORY, "(raised)");
		}
		layOutSubMempools(pool, firstBufferOrder);
		for (UInt32 k = 0; k < nbSubMempools; k++) {
			SubMempool *sub = &pool->subMempools[k];
			sub->bufferMap = (UInt8 *)zemMempoolMalloc(zemDefaultMemPool, sub->nbBuffers);
			if (!sub->bufferMap) {
				freeSubMempools(pool, k);
				zemMempoolFree(pool);
				return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_NO_MEMORY, "(raised)");
			}
			memset(sub->bufferMap, 0, sub->nbBuffers);
		}
		big->start = pool->subMempools[nbSubMempools - 1].end;
	} else {
		big->start = roundUp(startMem, granularityOrder);
	}

	big->granularityOrder = granularityOrder;
	big->nbBuffers = bigMempoolGranules(pool, big->start);
	big->runTable = big->nbBuffers ? (Int32 *)allocateTable(big->nbBuffers, sizeof(Int32)) : 0;
	if (!big->runTable) {
		if (nbSubMempools > 0)
			freeSubMempools(pool, nbSubMempools);
		zemMempoolFree(pool);
		return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_NO_MEMORY, "(raised)");
	}
	memset(big->runTable, 0, big->nbBuffers * sizeof(Int32));
	big->runTable[0] = (Int32)big->nbBuffers;
	*extMempool = pool;
	return 0;
}

/* A null handle is accepted and does nothing. */
extern "C" UInt32 zemExtMempoolDelete(zemExtMempool extMempool)
{
	if (!extMempool)
		return 0;
	if (extMempool->nbSubMempools > 0)
		freeSubMempools(extMempool, extMempool->nbSubMempools);
	zemMempoolFree(extMempool->bigMempool.runTable);
	zemMempoolFree(extMempool);
	return 0;
}
