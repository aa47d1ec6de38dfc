/* The sub-pools: rows of equal buffers with one map byte each, searched
   next fit from the buffer allocated last. */
#include "Libraries/Osal/mem/zemExtMempool/zemExtMempool.h"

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
