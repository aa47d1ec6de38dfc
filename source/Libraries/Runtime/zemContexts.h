/* Module-private state of the thread contexts: the free list with its
   static contexts, and the registry of contexts by native thread. */
#ifndef ZEM_CONTEXTS_H
#define ZEM_CONTEXTS_H

#include "osal/runtime.h"

#define STATIC_CONTEXTS 32
#define CONTEXT_REFILL_BELOW 20   /* refill when fewer are free */
#define CONTEXT_REFILL_BATCH 32   /* a refill adds up to this many */
#define REGISTRY_BUCKETS 32

OSAL_EXTERN_C_BEGIN

extern ThreadContext staticContexts[STATIC_CONTEXTS];
/* Head of the free list, chained through link, and its length. */
extern ThreadContext *threadContextList;
extern UInt32 threadContextCount;
/* Registry chains through link, newest first; bucket = stdPointerHash(nativeThread) % 32. */
extern ThreadContext *hashBuckets[REGISTRY_BUCKETS];

/* 0 and the first static context on the free list in *result, or -33 with
   the panic line when none of them is free. For a caller that must outlive
   the default pool (module unload). */
int mirkNewStaticContext(ThreadContext **result);

OSAL_EXTERN_C_END

#endif
