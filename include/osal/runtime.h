/* The driver-call runtime: jump buffers, thread contexts and their
   registry, the pieces of the driver-call guard, and the guard itself.

   A driver runs each of its kernel entry points (init_module,
   cleanup_module, a request from a user program) in one line:
       return osalDriverCall(load, 0);
   The guard gives the calling task a context, catches a fatal message or
   task exit below it and turns the outcome into the kernel result, with the
   module's own log lines and backtrace. */
#ifndef OSAL_RUNTIME_H
#define OSAL_RUNTIME_H

#include "osal/types.h"
#include "osal/errors.h"
#include "osal/messages.h"

struct semaphore;

/* A thread handle: the thread's suspend semaphore. */
typedef struct semaphore *OsalThread;

/* Resumption state of a _ppcsetjmp call; the first 23 words are used. */
typedef struct JumpBuffer {
	UInt32 words[100];
} JumpBuffer;

/* Per-thread state of the runtime. Free contexts are all zero but link. */
typedef struct ThreadContext {
	struct ThreadContext *link;      /* next on the free list, or in the registry bucket */
	UInt32 nativeThread;             /* the kernel task, as zemCurrentNativeThread gives it */
	OsalThread self;                 /* the thread's handle; -1 in the unload guard */
	JumpBuffer *handler;             /* innermost installed JumpBuffer, or null */
	MessageRecord *raisedMessage;    /* the message that ended the call by a long jump */
	UInt8 errorsFound;               /* 1 once an error or fatal message was reported */
	UInt8 inCleanup;                 /* 1 when the context serves module unload */
	ErrorStack errors;
	UInt8 event[64];                 /* opaque event record */
} ThreadContext;

OSAL_STATIC_ASSERT(sizeof(JumpBuffer) == 400, "JumpBuffer is 100 words");
OSAL_STATIC_ASSERT(sizeof(ThreadContext) == 212, "ThreadContext layout");

/* Kernel results of a guarded call. */
#define GUARD_COMPLETED 0
#define GUARD_RAISED (-33)
#define GUARD_RESTART (-512)

/* How the guarded calls ended since the module's load: the module's own
   (load, thread starts, unload) and the drivers' (osalDriverCall,
   osalDriverUnload). A call that found no context counts as raised. */
typedef struct OsalGuardResults {
	UInt32 completed;   /* 0 */
	UInt32 raised;      /* -33 */
	UInt32 restarted;   /* -512 */
} OsalGuardResults;

OSAL_EXTERN_C_BEGIN

/* Runs body(argument) inside a driver-call guard, as the module runs its
   load: GUARD_COMPLETED when the body completed; after a raise GUARD_RESTART
   when the call ended by an interruption (the oldest counted record is
   ("Osal", OSAL_INTERRUPTED), or none is counted and a signal is pending),
   otherwise GUARD_RAISED and the backtrace; GUARD_RAISED without a context.
   A record that errClear left uncounted is not looked at.
   Choice: an exported function rather than a header inline, so that a
   driver runs the module's own guard: its lines, results and count cannot
   drift from the module's. */
int osalDriverCall(void (*body)(Pointer argument), Pointer argument);
/* The guard for cleanup_module: the context comes without a pool refill and
   self is -1; GUARD_COMPLETED, or GUARD_RAISED with the backtrace after any
   raise (no restart). */
int osalDriverUnload(void (*body)(Pointer argument), Pointer argument);
/* Updated by every guard as it returns; read it, never write it. */
extern OsalGuardResults osalGuardResults;

/* Sets KernelIsUp; a second call changes nothing. */
void kernelUp(void);

/* Saves the caller's resumption state; returns 0, and again the value of
   each later long jump to the buffer (1 for a jump with 0). */
int _ppcsetjmp(JumpBuffer *buffer) __attribute__((returns_twice)) OSAL_STACK_ARGUMENTS;

/* Chains the 32 static contexts onto the free list; always 0. */
UInt32 mirkInit(void);
/* Empties the free list and frees the contexts that came from the pool. */
void mirkCleanup(void);
/* Platform hooks with nothing to do on this kernel. */
UInt32 mirkOsInit(void);
void mirkOsCleanup(void);
/* 0 and a free context in *result (refilling from the default pool, when
   it exists, first when fewer than 20 are free and inCleanup is 0), or -33
   with the panic line "MIRK PANIC : could not obtain new thread context!". */
int mirkNewContext(int inCleanup, ThreadContext **result);
/* Clears the context and puts it back on the free list. */
void mirkDeleteContext(int inCleanup, ThreadContext *context);

/* Registry hooks; nothing to do. */
void zemInitThreadContexts(void);
void zemCleanupThreadContexts(void);
/* Registers context for its nativeThread; returns the context it hides, or null. */
ThreadContext *zemPushThreadContext(ThreadContext *context);
/* Unregisters and returns the newest context of nativeThread, or null. */
ThreadContext *zemPopThreadContext(UInt32 nativeThread);
/* The calling thread's newest context, or &zemGlobalContext; never null. */
ThreadContext *zemGetThreadContext(void);
/* Copies 64 bytes of event into the context; returns 1. */
UInt32 zemThreadContextRecordEvent(ThreadContext *context, void *event);
void *zemThreadContextGetEvent(ThreadContext *context);
/* The current kernel task's address. */
UInt32 zemCurrentNativeThread(void);
/* A word that identifies the current task's process. */
UInt32 zemCurrentNativeProcess(void);

extern ThreadContext zemGlobalContext;

OSAL_EXTERN_C_END

#endif
