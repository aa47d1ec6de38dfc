/* The external memory pool: addresses of a range that the host never
   touches, handed out by fixed-size sub-pools and a buddy-style big pool.
   The records and their invariants are in extMempoolLayout.h. */

#include <linux/string.h>

#include "osal/mempool.h"
#include "Libraries/Runtime/zemErrorConvention.h"
#include "Libraries/Osal/mem/extMempoolLayout.h"
#include "Libraries/Osal/mem/poolPoison.h"
#include "osal/stdfun.h"
#include "osal/errors.h"

/* ======================================================================
   create
   ====================================================================== */

/* Creation and deletion of an external pool: the layout of the sub-pools and
   of the big pool, and their bookkeeping in the default pool. */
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

/* Whether every sub-pool lies inside the range, one behind the other: the
   layout does not depend on size, so large buffers or granules can put a
   sub-pool past the range's end, or wrap its addresses past 2^32. */
static bool subMempoolsFit(const ExtMempoolRecord *pool)
{
	UInt32 at = pool->startMem;
	for (UInt32 k = 0; k < pool->nbSubMempools; k++) {
		const SubMempool *sub = &pool->subMempools[k];
		if (sub->start < at || sub->end < sub->start || sub->end - pool->startMem > pool->size)
			return false;
		at = sub->end;
	}
	return true;
}

/* Granules from start to the end of the range; none when the sub-pools
   already reach beyond it. Offsets from startMem stay exact for a range
   that ends at 2^32, where startMem + size is 0. */
static UInt32 bigMempoolGranules(ExtMempoolRecord *pool, UInt32 start)
{
	if (start < pool->startMem || start - pool->startMem > pool->size)
		return 0;
	return (pool->size - (start - pool->startMem)) >> pool->granularityOrder;
}

/* The range must hold 5 granules; it is compared as a signed size, so ranges
   of 2 GiB and more are refused, and so are granule orders above 28, whose
   5 granules exceed any such size; sub-pool buffers of 2^32 bytes and more
   are refused as well (code 3). So is a range that holds address 0, which
   allocation could not tell from "nothing free", or that runs past 2^32
   (its end is compared as 2^32 - startMem, which cannot overflow); a range
   may end exactly at 2^32.
   Sub-pools that leave no whole granule inside the range for the big pool,
   or that do not fit in it at all, fail like a big pool without granules
   (code 2). */
extern "C" UInt32 zemExtMempoolCreate(UInt32 startMem, UInt32 size, UInt32 nbSubMempools, UInt32 firstBufferOrder,
				      UInt32 granularityOrder, zemExtMempool *extMempool)
{
	*extMempool = 0;
	if (granularityOrder > 28 || (Int32)(5u << granularityOrder) > (Int32)size)
		return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_BAD_ARGUMENT, "(raised)");
	if (nbSubMempools > 0 && !(firstBufferOrder < 32))
		return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_BAD_ARGUMENT, "(failed: firstBufferOrder < 32)");
	if (startMem == 0 || size > 0u - startMem)
		return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_BAD_ARGUMENT, "(failed: startMem != 0 && size <= 0 - startMem)");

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
		if (!subMempoolsFit(pool)) {
			freeSubMempools(pool, 0);
			zemMempoolFree(pool);
			return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_NO_MEMORY, "(raised)");
		}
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
	EXT_RELEASE(extMempool->startMem, extMempool->size);
	if (extMempool->nbSubMempools > 0)
		freeSubMempools(extMempool, extMempool->nbSubMempools);
	zemMempoolFree(extMempool->bigMempool.runTable);
	zemMempoolFree(extMempool);
	return 0;
}

/* ======================================================================
   bigMempool
   ====================================================================== */

/* The big pool: granules tiled by runs, allocated first fit. A search
   merges the free runs it walks over; a free merges only forward. An
   aligned request takes its granules from the first aligned granule of a
   free run and leaves the granules in front of it free. */
/* Granules for size bytes; a request of 0 bytes takes one granule, so that
   every allocation has an address of its own. */
static Int32 granulesFor(BigMempool *big, UInt32 size)
{
	UInt32 n = size >> big->granularityOrder;
	if (n == 0 || (size & ((1u << big->granularityOrder) - 1)) != 0)
		n++;
	return (Int32)n;
}

/* Merges the free runs that follow the free run at i into it; returns and
   stores its new length. */
static Int32 mergeForward(BigMempool *big, Int32 i)
{
	Int32 *run = big->runTable;
	Int32 nb = (Int32)big->nbBuffers;
	Int32 e = run[i];
	while (i + e < nb && run[i + e] > 0)
		e += run[i + e];
	run[i] = e;
	return e;
}

/* The run behind the free run of length e at i and the allocated run that
   follows it (a merged free run is always followed by one, or by the end). */
static Int32 stepPast(BigMempool *big, Int32 i, Int32 e)
{
	Int32 next = i + e;
	if (next >= (Int32)big->nbBuffers)
		return next;
	return next - big->runTable[next];
}

/* Cuts an allocated run of n granules at i out of the free run of length e
   starting there; the rest stays free behind it. */
static void takeRun(BigMempool *big, Int32 i, Int32 e, Int32 n)
{
	big->runTable[i] = -n;
	if (e > n)
		big->runTable[i + n] = e - n;
}

extern "C" UInt32 bigMempoolMalloc(BigMempool *big, UInt32 size, UInt32 alignement)
{
	Int32 n = granulesFor(big, size);
	Int32 nb = (Int32)big->nbBuffers;
	Int32 i = 0;
	while (i + n <= nb) {
		Int32 e = big->runTable[i];
		if (e < 0) {
			i -= e;
			continue;
		}
		e = mergeForward(big, i);
		if (e >= n) {
			UInt32 a = big->start + ((UInt32)i << big->granularityOrder);
			Int32 k = (Int32)(((0u - a) & (alignement - 1)) >> big->granularityOrder);
			if (e - k >= n) {
				takeRun(big, i + k, e - k, n);
				if (k > 0)
					big->runTable[i] = k;
				return a + ((UInt32)k << big->granularityOrder);
			}
		}
		i = stepPast(big, i, e);
	}
	return 0;
}

extern "C" void bigMempoolFree(BigMempool *big, UInt32 address)
{
	Int32 i = (Int32)((address - big->start) >> big->granularityOrder);
	if (big->runTable[i] >= 0)
		return;
	big->runTable[i] = -big->runTable[i];
	mergeForward(big, i);
}

/* ======================================================================
   subMempool
   ====================================================================== */

/* The sub-pools: rows of equal buffers with one map byte each, searched
   next fit from the buffer allocated last. */
extern "C" UInt32 subMempoolMalloc(SubMempool *sub)
{
	if (sub->nbFreeBuffers == 0)
		return 0;
	UInt32 i = sub->lastIndex;
	for (UInt32 scanned = 0; scanned < sub->nbBuffers; scanned++) {
		if (sub->bufferMap[i] == 0) {
			sub->bufferMap[i] = SUB_BUFFER_IN_USE;
			sub->lastIndex = i;
			sub->nbFreeBuffers--;
			return sub->start + (i << sub->bufferOrder);
		}
		i = i + 1 == sub->nbBuffers ? 0 : i + 1;
	}
	return 0;
}

extern "C" void subMempoolFree(SubMempool *sub, UInt32 address)
{
	UInt32 i = (address - sub->start) >> sub->bufferOrder;
	if (sub->bufferMap[i] == SUB_BUFFER_IN_USE) {
		sub->bufferMap[i] = 0;
		sub->nbFreeBuffers++;
	}
}

/* ======================================================================
   allocate
   ====================================================================== */

/* Allocation and release of external addresses: small requests go to the
   first sub-pool whose buffers fit and that has one free, everything else
   and every aligned request to the big pool. */
static UInt32 bigMempoolCapacity(const BigMempool *big)
{
	return big->nbBuffers << big->granularityOrder;
}

extern "C" UInt32 zemExtMempoolMalloc(zemExtMempool extMempool, UInt32 size, UInt32 *address)
{
	if (!((UInt32)size <= (extMempool->bigMempool.nbBuffers << extMempool->bigMempool.granularityOrder)))
		return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_TOO_BIG,
				 "(failed: (UInt32)size <= (extMempool->bigMempool.nbBuffers << "
				 "extMempool->bigMempool.granularityOrder))");
	for (UInt32 k = 0; k < extMempool->nbSubMempools; k++) {
		SubMempool *sub = &extMempool->subMempools[k];
		if (sub->bufferOrder > 31 || size > (1u << sub->bufferOrder))
			continue;
		UInt32 buffer = subMempoolMalloc(sub);
		if (buffer) {
			*address = buffer;
			extMempool->allocated++;
			EXT_TAKEN(buffer, size);
			return 0;
		}
	}
	*address = bigMempoolMalloc(&extMempool->bigMempool, size, 1);
	if (*address)
		extMempool->allocated++;
	if (*address)
		EXT_TAKEN(*address, size);
	return 0;
}

/* An alignement of 0 is not a power of two (code 3). */
extern "C" UInt32 zemExtMempoolAlign(zemExtMempool extMempool, UInt32 size, UInt32 alignement, UInt32 *address)
{
	UInt32 order = zemLOG2(alignement);
	if (order > 31 || alignement != (1u << order))
		return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_BAD_ARGUMENT, "(failed: alignement == (1 << zemLOG2(alignement)))");

	BigMempool *big = &extMempool->bigMempool;
	UInt32 skipped = (0u - big->start) & (alignement - 1);
	UInt32 usable = skipped > bigMempoolCapacity(big) ? 0 : bigMempoolCapacity(big) - skipped;
	if (size > usable)
		return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_TOO_BIG,
				 "(failed: (UInt32)size <= ( (extMempool->bigMempool.nbBuffers << "
				 "extMempool->bigMempool.granularityOrder) -(((((UInt32)((extMempool->bigMempool.start)+"
				 "(alignement)-1))/((UInt32)((alignement))))*(((UInt32)((alignement))))) - "
				 "extMempool->bigMempool.start) ))");

	*address = bigMempoolMalloc(big, size, alignement);
	if (*address)
		extMempool->allocated++;
	if (*address)
		EXT_TAKEN(*address, size);
	return 0;
}

/* An address inside the range that lies in no sub-pool buffer and in no
   granule of the big pool (the gap in front of sub-pool 0, the tail behind
   the last granule) is refused with code 3, like one outside the range.
   The range test compares offsets from startMem, so that a range ending at
   2^32 keeps its last addresses. */
extern "C" UInt32 zemExtMempoolFree(zemExtMempool extMempool, UInt32 extMem)
{
	if (!(extMem >= extMempool->startMem && extMem - extMempool->startMem < extMempool->size))
		return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_BAD_ARGUMENT,
				 "(failed: (extMem >=extMempool->startMem ) && (extMem < (extMempool->startMem + "
				 "extMempool->size) ))");

	for (UInt32 k = 0; k < extMempool->nbSubMempools; k++) {
		SubMempool *sub = &extMempool->subMempools[k];
		if (sub->nbBuffers && extMem >= sub->start && extMem - sub->start < (sub->nbBuffers << sub->bufferOrder)) {
			subMempoolFree(sub, extMem);
			extMempool->allocated--;
			EXT_FREED(extMem);
			return 0;
		}
	}

	BigMempool *big = &extMempool->bigMempool;
	if (!((extMem >= big->start) && (extMem - big->start < bigMempoolCapacity(big))))
		return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_BAD_ARGUMENT,
				 "(failed: (extMem >= extMempool->bigMempool.start) && (extMem < "
				 "(extMempool->bigMempool.start + (extMempool->bigMempool.nbBuffers << "
				 "extMempool->bigMempool.granularityOrder))))");
	bigMempoolFree(big, extMem);
	extMempool->allocated--;
	EXT_FREED(extMem);
	return 0;
}

/* ======================================================================
   print
   ====================================================================== */

/* The printout of an external pool: its sub-pools, then the big pool's
   runs as they stand (free runs side by side are not merged here). */
extern "C" void zemExtMempoolPrint(zemExtMempool extMempool)
{
	__SYSLOG("EXT MEMPOOL INFO start 0x%x , size %d, allocated %d\n", extMempool->startMem, extMempool->size,
		 extMempool->allocated);

	UInt32 freeTotal = 0;
	for (UInt32 k = 0; k < extMempool->nbSubMempools; k++) {
		SubMempool *sub = &extMempool->subMempools[k];
		UInt32 bufferSize = sub->bufferOrder < 32 ? 1u << sub->bufferOrder : 0;
		__SYSLOG("SubMempool %d start 0x%x bufferSize %d nb Total buffers %d nb Free Buffers %d\n", k,
			 sub->start, bufferSize, sub->nbBuffers, sub->nbFreeBuffers);
		freeTotal += sub->nbFreeBuffers * bufferSize;
	}

	BigMempool *big = &extMempool->bigMempool;
	UInt32 freeGranules = 0, biggestFree = 0, biggestAllocated = 0;
	for (UInt32 i = 0; i < big->nbBuffers;) {
		Int32 e = big->runTable[i];
		if (e > 0) {
			freeGranules += (UInt32)e;
			freeTotal += (UInt32)e << big->granularityOrder;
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
