/* Sub-pools: ordinary pools whose chunks are blocks of a parent pool. */
#include "mempoolLayout.h"

/* A chunk is a block of the parent of exactly the size asked. */
static Pointer subpoolMalloc(UInt32 *size, Pointer parent)
{
	return zemMempoolMalloc((zemMempool)parent, *size);
}

static void subpoolFree(Pointer memBlock, Pointer parent)
{
	(void)parent;
	zemMempoolFree(memBlock);
}

UInt32 zemMempoolCreateSubpool(char *name, UInt32 chunkSize, zemMempool parent, zemMempool *mempool)
{
	return zemMempoolCreate(name, chunkSize, subpoolMalloc, subpoolFree, parent, mempool);
}
