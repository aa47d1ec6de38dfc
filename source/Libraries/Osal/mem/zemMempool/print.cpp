/* The printout of a pool: a header, on request every chunk and block, and
   a summary of five lines. */
#include <linux/string.h>

#include "osal/errors.h"

#include "mempoolLayout.h"
#include "Libraries/Runtime/zemErrorConvention.h"

// Checks the pool before walking it and holds the summary back until the whole survey has
// succeeded, so an inconsistent pool gives an error code and no totals.
UInt32 zemMempoolPrint(zemMempool mempool, UInt32 verbose)
{
	MempoolInfo counts;

	__SYSLOG("\n\nMEMPOOL : %s\n", mempool->name);
	UInt32 code = zemMempoolCheck(mempool);
	if (code)
		return ZEM_PASS(ZEM_MEMPOOL_LIBRARY, code, "(failed: zemMempoolCheck(mempool))");

	memset(&counts, 0, sizeof counts);
	code = surveyPool(mempool, &counts, verbose);
	if (code)
		return code;

	// The sum of whole chunk sizes, pool and chunk records included, so the free and used bytes
	// below add up to less.
	__SYSLOG("-- Total memory used by mempool  : %d bytes\n", (int)counts.totalSize);
	__SYSLOG("-- Available free memory         : %d bytes in %d free blocks\n", (int)counts.freeSize,
		 (int)counts.nbFreeBlocks);
	__SYSLOG("-- Currently allocated           : %d bytes in %d free blocks\n", (int)counts.usedSize,
		 (int)counts.nbUsedBlocks);
	__SYSLOG("-- Largest free block            : %d bytes\n", (int)counts.largestFreeBlock);
	__SYSLOG("-- Largest used block            : %d bytes\n", (int)counts.largestUsedBlock);
	return 0;
}
