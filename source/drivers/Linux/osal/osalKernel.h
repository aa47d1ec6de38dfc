/* Module-private pieces of the kernel-bound layer shared between its files. */
#ifndef ZEM_OSAL_KERNEL_H
#define ZEM_OSAL_KERNEL_H

#include "osal/types.h"
#include "osal/errors.h"
#include "osal/semaphore.h"
#include "drivers/Linux/osal/port/osalPort.h"

OSAL_EXTERN_C_BEGIN

/* 0 until module load has run its body, then 1 for the module's life. */
extern UInt8 KernelIsUp;

/* The driver-call guards; they differ in the context flag, in self before
   the body and in how a raise is translated. A driver's load and requests
   use GUARD_LOAD, its cleanup_module GUARD_DRIVER_UNLOAD. */
typedef enum GuardKind { GUARD_LOAD, GUARD_THREAD_START, GUARD_UNLOAD, GUARD_DRIVER_UNLOAD } GuardKind;

/* Runs body(argument) inside a driver-call guard of that kind and returns
   the kernel result: 0, -33 or -512 (the unload guards' result is 0 or -33);
   counts it in osalGuardResults.
   Choice: the unload guard takes a static context, which outlives the default
   pool; a driver's unload guard prints the backtrace, the module's does not. */
int driverCallGuard(GuardKind kind, void (*body)(Pointer argument), Pointer argument);

/* Runs body(argument) with a JumpBuffer of its own installed as the current
   context's handler, and puts the previous handler back; 0 when the body
   completed, 1 when a raise left it. Logs nothing. */
int runWithHandler(void (*body)(Pointer argument), Pointer argument);

/* The system pool's chunk function: a page area of at least *size bytes,
   its size in *size, recorded for unload; null when the kernel has no record
   or no pages. data is not read. */
Pointer poolMalloc(UInt32 *size, Pointer data);
/* The system pool's chunk release function: does nothing, page areas go
   back only at unload. */
void poolFree(Pointer chunk, Pointer data);
/* Deletes the default pool and gives every page area back (unload). */
void poolCleanup(void);

/* Raises the record of a semaphore wait that a signal ended; gives 3.
   Out of line, so that taking a unit needs no address of the module's data. */
__attribute__((visibility("hidden"), cold)) UInt32 semInterrupted(void);

/* osalSemP, osalSemTryP and osalSemV, as the module's own services call
   them: into the port at once, not through the exported functions. */
static inline UInt32 semTake(OsalSemaphore semaphore)
{
	return osalPortSemDown(semaphore) ? semInterrupted() : 0;
}

static inline UInt32 semTryTake(OsalSemaphore semaphore)
{
	return osalPortSemTryDown(semaphore) ? OSAL_NOT_AVAILABLE : 0;
}

static inline UInt32 semGive(OsalSemaphore semaphore)
{
	return osalPortSemUp(semaphore);
}

/* Whether the calling task holds the mutex (by its native thread, not by
   a handle, which the unload guards of all tasks share). */
int mutexHeldByCaller(OsalMutex mutex);

/* Drops the records of kernel buffers that drivers left allocated
   (unload); their pages and mappings stay as they are. */
void kmemForgetMappings(void);

OSAL_EXTERN_C_END

#endif
