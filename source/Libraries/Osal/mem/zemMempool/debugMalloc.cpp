/* The debug allocation: checks the pool first and marks the new memory,
   0xAA over the bytes asked for and 0xBB over the extra bytes behind them. */
#include <linux/string.h>

#include "mempoolLayout.h"

Pointer zemMempoolDebugMalloc(zemMempool mempool, UInt32 size, UInt32 extra)
{
	if (zemMempoolCheck(mempool))
		return 0;
	if (size + extra < size)
		return 0;

	unsigned char *q = (unsigned char *)zemMempoolMalloc(mempool, size + extra);
	if (!q)
		return 0;
	memset(q, 0xAA, size);
	memset(q + size, 0xBB, extra);
	return q;
}
