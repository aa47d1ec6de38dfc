/* The registry of thread contexts, the event record of a context, the
   identity of the calling kernel task, and the containers' out-of-memory
   report.

   The registry hashes a native thread (the address of its kernel task) to
   one of 32 buckets. A push puts the context at the head of its bucket and
   a lookup takes the first context of the thread it finds, so a thread
   inside nested guarded calls always sees its innermost context, and
   popping that one uncovers the outer one. Like the free list it relies on
   the one processor without preemption and takes no lock. */
#include <linux/string.h>

#include "osal/messages.h"
#include "osal/stdfun.h"
#include "zemContexts.h"
#include "drivers/Linux/osal/port/osalPort.h"

ThreadContext *hashBuckets[REGISTRY_BUCKETS];
ThreadContext zemGlobalContext;

static ThreadContext **bucketOf(UInt32 nativeThread)
{
	return &hashBuckets[stdPointerHash((Pointer)nativeThread) & (REGISTRY_BUCKETS - 1)];
}

/* The first context of nativeThread in the chain from context on, or null. */
static ThreadContext *firstOf(ThreadContext *context, UInt32 nativeThread)
{
	while (context && context->nativeThread != nativeThread)
		context = context->link;
	return context;
}

void zemInitThreadContexts(void)
{
}

void zemCleanupThreadContexts(void)
{
}

ThreadContext *zemPushThreadContext(ThreadContext *context)
{
	ThreadContext **bucket = bucketOf(context->nativeThread);

	context->handler = 0;
	context->errorsFound = 0;
	context->errors.count = 0;
	context->link = *bucket;
	*bucket = context;
	return firstOf(context->link, context->nativeThread);
}

ThreadContext *zemPopThreadContext(UInt32 nativeThread)
{
	for (ThreadContext **at = bucketOf(nativeThread); *at; at = &(*at)->link) {
		if ((*at)->nativeThread == nativeThread) {
			ThreadContext *context = *at;
			*at = context->link;
			return context;
		}
	}
	return 0;
}

ThreadContext *zemGetThreadContext(void)
{
	UInt32 nativeThread = zemCurrentNativeThread();
	ThreadContext *context = firstOf(*bucketOf(nativeThread), nativeThread);

	return context ? context : &zemGlobalContext;
}

UInt32 zemThreadContextRecordEvent(ThreadContext *context, void *event)
{
	memcpy(context->event, event, sizeof context->event);
	return 1;
}

void *zemThreadContextGetEvent(ThreadContext *context)
{
	return context->event;
}

UInt32 zemCurrentNativeThread(void)
{
	return osalPortCurrentTask();
}

/* The thread-group number: shared by the tasks of one process, distinct between processes. */
UInt32 zemCurrentNativeProcess(void)
{
	return osalPortCurrentProcess();
}

void zemOutOfMemory(void)
{
	msgReport(&msgMemoryOverflow);
	__builtin_unreachable();
}
