/* The statistics record of a pool, after a successful check. */
#include <linux/string.h>

#include "mempoolLayout.h"
#include "Libraries/Runtime/zemErrorConvention.h"

// Sets name and Increment before the check, so a failed check or survey still leaves those two
// filled and the rest zero.
UInt32 zemMempoolGetInfo(zemMempool mempool, MempoolInfo *info)
{
	MempoolInfo counts;

	memset(info, 0, sizeof *info);
	info->name = mempool->name;
	info->Increment = mempool->Increment;

	UInt32 code = zemMempoolCheck(mempool);
	if (code)
		return ZEM_PASS(ZEM_MEMPOOL_LIBRARY, code, "(failed: zemMempoolCheck(mempool))");

	memset(&counts, 0, sizeof counts);
	// Counts into a local record, so a survey that stops halfway leaves no partial totals in info.
	code = surveyPool(mempool, &counts, 0);
	if (code)
		return code;
	counts.name = info->name;
	counts.Increment = info->Increment;
	*info = counts;
	return 0;
}
