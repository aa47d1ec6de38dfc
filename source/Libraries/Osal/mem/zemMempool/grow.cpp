/* Growth: one more chunk from the pool's malloc function, for the
   allocations that found no fitting block. */
#include "mempoolLayout.h"
#include "Libraries/Runtime/zemErrorConvention.h"

UInt32 growPool(MempoolRecord *pool, UInt32 need)
{
	if (!pool->malloc)
		return 0;

	/* Increment, unless the request with its chunk overhead needs more;
	   an Increment below that overhead thus never lays out a too small chunk. */
	UInt32 size = need >= pool->Increment ? need : pool->Increment;
	Pointer memblock = pool->malloc(&size, pool->data);
	if (!memblock)
		return 0;

	UInt32 code = zemMempoolAddChunk(pool, memblock, size);
	if (code) {
		ZEM_PASS(ZEM_MEMPOOL_LIBRARY, code, "(failed: zemMempoolAddChunk(mempool,memblock,Increment ))");
		return 0;
	}
	return 1;
}
