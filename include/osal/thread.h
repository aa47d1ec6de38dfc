/* OSAL threads: kernel threads started for a driver, and the calls that
   work on the calling thread (sleep, suspend, self).

   A thread's handle is its suspend semaphore: the thread suspends itself
   by a P on it and any thread resumes it by a V, so resumes are counted. The
   handle is valid only while the thread's function runs. Inside a guarded
   call that is not an OSAL thread, the guard's own suspend semaphore serves
   as the handle for the length of the call. */
#ifndef OSAL_THREAD_H
#define OSAL_THREAD_H

#include "osal/types.h"
#include "osal/runtime.h"

/* A thread's function; its argument is the word given at creation. */
typedef void (*osalThreadFun)(Pointer argument);

#define OSAL_THREAD_PRIORITIES 99

OSAL_EXTERN_C_BEGIN

/* Starts function(argument) in a new kernel thread named by the first 15
   characters of name; 0 and the handle in *result, OSAL_NOT_UP before module
   load has completed, OSAL_BAD_PRIORITY for a priority other than -1 and 0 to
   98, OSAL_NO_MEMORY without memory or when the kernel makes no thread
   (nothing stays allocated). The
   priority is only checked: every thread runs at the kernel's default.
   unused is accepted and not read. A raise out of function (a fatal
   message, osalThreadExit, osalExit) ends the thread with result 0 and
   logs nothing of its own: a fatal message has printed its line. */
UInt32 osalThreadCreateWithName(const char *name, osalThreadFun function, Pointer argument,
				Int32 prio, UInt32 unused, OsalThread *result);
/* 0 and 99 in *nr; OSAL_NULL_RESULT when nr is null. */
UInt32 osalNrofThreadPriorities(UInt32 *nr);
/* Sleeps the calling thread for at least nanoseconds, rounded up to ticks
   of 4 ms; 0, OSAL_NOT_UP before module load has completed, OSAL_TOO_LONG
   for 9,223,372,032,854,776 ns and more, OSAL_INTERRUPTED when a signal is
   pending after it.
   Tick counts of 2^31 and above are slept whole, in pieces below 2^31. */
UInt32 osalThreadSleep(UInt64 nanoseconds);
/* Waits until the calling thread is resumed; 0, OSAL_NO_HANDLE (above the
   record of osalThreadSelf) when it has no handle, OSAL_INTERRUPTED when a
   signal ended the wait. */
UInt32 osalThreadSuspendSelf(void);
/* Resumes the thread (a V on its handle); a resume before the suspend lets
   the next suspend pass at once. Always 0. */
UInt32 osalThreadResume(OsalThread thread);
/* 0 and the calling thread's handle (its context's self); OSAL_NO_CONTEXT
   when the calling thread has no registered context. */
UInt32 osalThreadSelf(OsalThread *result);

OSAL_EXTERN_C_END

#endif
