/* The context pool: the free list of ThreadContexts that the guarded calls
   take their context from.

   Invariants:
   - threadContextList chains every free context through link, last in
     first out; threadContextCount is its length (mirkCleanup sets the
     count to 0 before it empties the list).
   - A free context is all zero but link.
   - A context is either one of the 32 staticContexts or a pool block of
     zemDefaultMemPool made by a refill; pool contexts are freed only by
     mirkCleanup, static ones never.
   The kernel has one processor and no preemption, and no operation sleeps
   between reading and writing the list (a refill may sleep inside the pool
   allocation, but links each context only after it has it), so no lock is
   taken. */
#include <linux/string.h>

#include "osal/errors.h"
#include "osal/mempool.h"
#include "zemContexts.h"

ThreadContext staticContexts[STATIC_CONTEXTS];
ThreadContext *threadContextList;
UInt32 threadContextCount;

static int isStatic(ThreadContext *context)
{
	return context >= staticContexts && context < staticContexts + STATIC_CONTEXTS;
}

static void putFree(ThreadContext *context)
{
	context->link = threadContextList;
	threadContextList = context;
	threadContextCount++;
}

/* Adds up to a batch of pool contexts; stops at the first allocation that
   fails. Without a default pool (before load, after unload) it adds none. */
static void refill(void)
{
	if (!zemDefaultMemPool)
		return;
	for (int i = 0; i < CONTEXT_REFILL_BATCH; i++) {
		ThreadContext *context =
			(ThreadContext *)zemMempoolMalloc(zemDefaultMemPool, sizeof(ThreadContext));
		if (!context)
			return;
		memset(context, 0, sizeof(ThreadContext));
		putFree(context);
	}
}

static int panic(void)
{
	__SYSLOG("MIRK PANIC : could not obtain new thread context!\n");
	return -33;
}

UInt32 mirkOsInit(void)
{
	return 0;
}

void mirkOsCleanup(void)
{
}

UInt32 mirkInit(void)
{
	for (int i = 0; i < STATIC_CONTEXTS - 1; i++)
		staticContexts[i].link = &staticContexts[i + 1];
	staticContexts[STATIC_CONTEXTS - 1].link = 0;
	threadContextList = &staticContexts[0];
	threadContextCount = STATIC_CONTEXTS;
	return mirkOsInit();
}

int mirkNewContext(int inCleanup, ThreadContext **result)
{
	if (threadContextCount < CONTEXT_REFILL_BELOW && !inCleanup)
		refill();
	if (!threadContextList)
		return panic();
	*result = threadContextList;
	threadContextList = threadContextList->link;
	threadContextCount--;
	return 0;
}

int mirkNewStaticContext(ThreadContext **result)
{
	for (ThreadContext **at = &threadContextList; *at; at = &(*at)->link) {
		if (isStatic(*at)) {
			*result = *at;
			*at = (*at)->link;
			threadContextCount--;
			return 0;
		}
	}
	return panic();
}

void mirkDeleteContext(int inCleanup, ThreadContext *context)
{
	(void)inCleanup;
	memset(context, 0, sizeof(ThreadContext));
	putFree(context);
}

void mirkCleanup(void)
{
	threadContextCount = 0;
	mirkOsCleanup();
	while (threadContextList) {
		ThreadContext *context = threadContextList;
		threadContextList = context->link;
		if (isStatic(context))
			context->link = 0;
		else
			zemMempoolFree(context);
	}
}
