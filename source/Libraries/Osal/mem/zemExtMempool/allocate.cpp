/* Allocation and release of external addresses: small requests go to the
   first sub-pool whose buffers fit and that has one free, everything else
   and every aligned request to the big pool. */
#include "osal/stdfun.h"
#include "Libraries/Runtime/zemErrorConvention.h"
#include "Libraries/Osal/mem/zemExtMempool/zemExtMempool.h"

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
			return 0;
		}
	}
	*address = bigMempoolMalloc(&extMempool->bigMempool, size, 1);
	if (*address)
		extMempool->allocated++;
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
	return 0;
}

/* An address inside the range that lies in no sub-pool buffer and in no
   granule of the big pool (the gap in front of sub-pool 0, the tail behind
   the last granule) is refused with code 3, like one outside the range. */
extern "C" UInt32 zemExtMempoolFree(zemExtMempool extMempool, UInt32 extMem)
{
	if (!((extMem >= extMempool->startMem) && (extMem < (extMempool->startMem + extMempool->size))))
		return ZEM_RAISE(EXTMEM_LIBRARY, EXTMEM_BAD_ARGUMENT,
				 "(failed: (extMem >=extMempool->startMem ) && (extMem < (extMempool->startMem + "
				 "extMempool->size) ))");

	for (UInt32 k = 0; k < extMempool->nbSubMempools; k++) {
		SubMempool *sub = &extMempool->subMempools[k];
		if (sub->nbBuffers && extMem >= sub->start && extMem - sub->start < (sub->nbBuffers << sub->bufferOrder)) {
			subMempoolFree(sub, extMem);
			extMempool->allocated--;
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
	return 0;
}
