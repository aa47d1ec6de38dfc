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
#include "drivers/Linux/osal/osalKernel.h"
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

/* A put's or get's wait (osalSemTryP when tried) that failed with code:
   passed on with the record text of that wait. Out of line, so that a
   hand-over needs no address of the module's data. */
static __attribute__((noinline, cold)) UInt32 putFailed(UInt32 code, int tried)
{
	if (tried)
		return errPass(OSAL_LIBRARY, code, ZEM_TEXT("(failed: osalSemTryP (queue->put))"));
	return errPass(OSAL_LIBRARY, code, ZEM_TEXT("(failed: osalSemP (queue->put))"));
}

static __attribute__((noinline, cold)) UInt32 getFailed(UInt32 code, int tried)
{
	if (tried)
		return errPass(OSAL_LIBRARY, code, ZEM_TEXT("(failed: osalSemTryP (queue->get))"));
	return errPass(OSAL_LIBRARY, code, ZEM_TEXT("(failed: osalSemP (queue->get))"));
}

/* The end of a put whose wait for a free slot succeeded: the item goes
   into the next slot and one get may proceed. */
static UInt32 put(OsalQueue queue, UInt32 item)
{
	queue->slots[queue->writeIndex & queue->mask] = item;
	queue->writeIndex++;
	return semGive(queue->get);
}

/* The end of a get whose wait for a stored item succeeded: the oldest item
   leaves its slot and one put may proceed. */
static UInt32 get(OsalQueue queue, UInt32 *item)
{
	*item = queue->slots[queue->readIndex & queue->mask];
	queue->readIndex++;
	return semGive(queue->put);
}

UInt32 osalQueuePut(OsalQueue queue, UInt32 item)
{
	UInt32 code = semTake(queue->put);

	return code ? putFailed(code, 0) : put(queue, item);
}

UInt32 osalQueueTryPut(OsalQueue queue, UInt32 item)
{
	UInt32 code = semTryTake(queue->put);

	return code ? putFailed(code, 1) : put(queue, item);
}

UInt32 osalQueueGet(OsalQueue queue, UInt32 *item)
{
	UInt32 code = semTake(queue->get);

	return code ? getFailed(code, 0) : get(queue, item);
}

UInt32 osalQueueTryGet(OsalQueue queue, UInt32 *item)
{
	UInt32 code = semTryTake(queue->get);

	return code ? getFailed(code, 1) : get(queue, item);
}
