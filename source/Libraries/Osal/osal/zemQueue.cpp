/* Bounded queues: the semaphores alone decide who may go on, so no more
   puts proceed than there are free slots and no more gets than stored
   items. The slot access and the index increment are plain memory
   operations: on this uniprocessor kernel without preemption no other
   thread runs between them. Where producers (or consumers) can run in
   parallel, each side's slot access and increment must be made atomic
   against the others of that side. */
#include <linux/string.h>

#include "osal/mempool.h"
#include "osal/queue.h"
#include "osal/semaphore.h"
#include "osal/stdfun.h"
#include "Libraries/Runtime/zemErrorConvention.h"
#include "queueRecord.h"

/* The most slots whose record size still fits in 32 bits. */
#define QUEUE_MAX_SLOTS ((0xFFFFFFFFu - sizeof(struct QueueRecord)) / sizeof(UInt32))

/* 2^zemLOG2(capacity); a shift of 32 or more (capacity 0, or above 2^31) gives 0. */
static UInt32 slotCount(UInt32 capacity)
{
	UInt32 log = zemLOG2(capacity);

	return log < 32 ? 1u << log : 0;
}

UInt32 osalQueueCreate(UInt32 capacity, OsalQueue *result)
{
	UInt32 n = slotCount(capacity);
	UInt32 bytes = sizeof(struct QueueRecord) + n * sizeof(UInt32);
	struct QueueRecord *queue;
	UInt32 code;

	queue = n <= QUEUE_MAX_SLOTS ? (struct QueueRecord *)zemMempoolMalloc(zemDefaultMemPool, bytes) : 0;
	if (!queue)
		return ZEM_RAISE(OSAL_LIBRARY, OSAL_NO_MEMORY, "(raised)");
	memset(queue, 0, bytes);
	queue->mask = n - 1;

	code = osalSemCreate(0, &queue->get);
	if (code != 0) {
		ZEM_PASS(OSAL_LIBRARY, code, "(failed: osalSemCreate ( 0, &result->get ))");
		osalQueueDelete(queue);
		return code;
	}
	code = osalSemCreate((Int32)n, &queue->put);
	if (code != 0) {
		ZEM_PASS(OSAL_LIBRARY, code, "(failed: osalSemCreate ( capacity, &result->put ))");
		osalQueueDelete(queue);
		return code;
	}
	*result = queue;
	return 0;
}

UInt32 osalQueueDelete(OsalQueue queue)
{
	if (queue->get)
		osalSemDelete(queue->get);
	if (queue->put)
		osalSemDelete(queue->put);
	zemMempoolFree(queue);
	return 0;
}

/* The end of a put whose wait for a free slot gave code: the item goes
   into the next slot and one get may proceed; a failure is passed on with
   the record text made at the caller's line. */
static UInt32 put(OsalQueue queue, UInt32 item, UInt32 code, const char *text)
{
	if (code != 0)
		return errPass(OSAL_LIBRARY, code, text);
	queue->slots[queue->writeIndex & queue->mask] = item;
	queue->writeIndex++;
	osalSemV(queue->get);
	return 0;
}

/* The end of a get whose wait for a stored item gave code: the oldest item
   leaves its slot and one put may proceed; a failure is passed on. */
static UInt32 get(OsalQueue queue, UInt32 *item, UInt32 code, const char *text)
{
	UInt32 taken;

	if (code != 0)
		return errPass(OSAL_LIBRARY, code, text);
	taken = queue->slots[queue->readIndex & queue->mask];
	queue->readIndex++;
	osalSemV(queue->put);
	*item = taken;
	return 0;
}

UInt32 osalQueuePut(OsalQueue queue, UInt32 item)
{
	return put(queue, item, osalSemP(queue->put), ZEM_TEXT("(failed: osalSemP (queue->put))"));
}

UInt32 osalQueueTryPut(OsalQueue queue, UInt32 item)
{
	return put(queue, item, osalSemTryP(queue->put), ZEM_TEXT("(failed: osalSemTryP (queue->put))"));
}

UInt32 osalQueueGet(OsalQueue queue, UInt32 *item)
{
	return get(queue, item, osalSemP(queue->get), ZEM_TEXT("(failed: osalSemP (queue->get))"));
}

UInt32 osalQueueTryGet(OsalQueue queue, UInt32 *item)
{
	return get(queue, item, osalSemTryP(queue->get), ZEM_TEXT("(failed: osalSemTryP (queue->get))"));
}
