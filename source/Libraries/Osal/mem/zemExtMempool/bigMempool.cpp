/* The big pool: granules tiled by runs, allocated first fit. A search
   merges the free runs it walks over; a free merges only forward. An
   aligned request takes its granules from the first aligned granule of a
   free run and leaves the granules in front of it free. */
#include "Libraries/Osal/mem/zemExtMempool/zemExtMempool.h"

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
