/* The port: every call of the module that touches the kernel's own
   structures and calls, as C functions of our own. The module's C++ code
   includes no kernel header but this one (and the declarations of the
   kernel library's string and format functions, whose C interface is the
   same on every kernel); each kernel the module runs on has one C file
   that implements the port against that kernel's headers:
   osalPort_2_6_14.c (the board's kernel, and the stand-in that models it)
   and osalPort_6_1.c (Linux 6.1, built by kbuild). Addresses are 32-bit
   words; the kernel's records stay opaque to the C++ side. */
#ifndef OSAL_PORT_H
#define OSAL_PORT_H

#include "osal/types.h"

struct mm_struct;
struct proc_dir_entry;

/* The kernels the module is built for have 4 KiB pages and 250 ticks a
   second; each port checks its kernel against these. */
#define OSAL_PAGE_SHIFT 12
#define OSAL_PAGE_SIZE (1u << OSAL_PAGE_SHIFT)
#define OSAL_PAGE_MASK (~(OSAL_PAGE_SIZE - 1))
#define OSAL_HZ 250u
/* The longest timed sleep: below "forever" (MAX_SCHEDULE_TIMEOUT). */
#define OSAL_SLEEP_TICKS_MAX 0x7FFFFFFEu
/* The kernel's error number for a bad argument. */
#define OSAL_EINVAL 22

/* Room for one kernel semaphore and one wait-queue head. On 2.6.14 they
   are the kernel's exact sizes (a count word and a two-word queue); a
   modern kernel's grow with its lock debugging, so the 6.1 build keeps
   room for the largest, which its port checks at build time. */
#ifdef OSAL_PORT_LINUX_6_1
#define OSAL_SEMAPHORE_WORDS 32
#define OSAL_WAIT_QUEUE_WORDS 32
#else
#define OSAL_SEMAPHORE_WORDS 3
#define OSAL_WAIT_QUEUE_WORDS 2
#endif
#define OSAL_SEMAPHORE_BYTES (OSAL_SEMAPHORE_WORDS * 4u)
#define OSAL_WAIT_QUEUE_BYTES (OSAL_WAIT_QUEUE_WORDS * 4u)

OSAL_EXTERN_C_BEGIN

/* The port is the module's own: its calls stay inside the module (no
   procedure-linkage hop), but for the two /proc calls that drivers use
   too, at the end. */
#pragma GCC visibility push(hidden)

/* ---- the current task ---- */

/* The address of the current task's record: it names the task while the
   task lives. */
UInt32 osalPortCurrentTask(void);
/* The current task's thread-group number (its process). */
UInt32 osalPortCurrentProcess(void);
/* The current task's name (at most 15 characters). */
const char *osalPortCurrentName(void);
/* Whether a signal is pending for the current task. */
int osalPortSignalPending(void);
/* The current task's user address space, or null for a kernel thread. */
struct mm_struct *osalPortUserSpace(void);

/* ---- kernel threads ---- */

/* Starts function(argument) in a new kernel thread, which first runs when
   the caller sleeps; its result is the thread's exit value. Negative when
   no thread was made. name is the thread's name where the kernel names a
   thread at creation (6.1); on 2.6.14 osalPortNameThread names it. */
int osalPortStartThread(int (*function)(void *), void *argument, const char *name);
/* Called first by a new thread: detaches it from user resources and names
   it (2.6.14's daemonize); on 6.1, where threads are born detached and
   named, it lets SIGKILL and SIGTERM reach the thread's interruptible
   sleeps. */
void osalPortNameThread(const char *name);
/* Ends the current task at once. */
OSAL_NORETURN void osalPortEndTask(void);

/* ---- time and sleeping ---- */

/* The tick counter (OSAL_HZ a second), its low 32 bits. */
UInt32 osalPortJiffies(void);
/* The whole 64-bit tick counter, which never wraps. */
UInt64 osalPortJiffies64(void);
/* Sleeps interruptibly for ticks (1 to OSAL_SLEEP_TICKS_MAX) on a queue
   that nobody else knows: only the time or a signal ends it. */
void osalPortSleep(UInt32 ticks);

/* Wait queues in OSAL_WAIT_QUEUE_BYTES of the caller's storage. */
void osalPortWaitQueueInit(void *queue);
/* Sleeps interruptibly until woken through queue or a signal is pending;
   returns at once when one is pending already. */
void osalPortWaitQueueSleep(void *queue);
/* Whether a task sleeps on queue. */
int osalPortWaitQueueActive(void *queue);
/* Wakes the interruptible sleepers of queue. */
void osalPortWaitQueueWake(void *queue);

/* Kernel semaphores in OSAL_SEMAPHORE_BYTES of the caller's storage. */
void osalPortSemInit(void *semaphore, Int32 count);
/* Takes a unit, sleeping interruptibly for one; 0, or non-zero when a
   signal ended the sleep (no unit taken). */
int osalPortSemDown(void *semaphore);
/* 0 when a unit was taken, 1 when none was available. */
int osalPortSemTryDown(void *semaphore);
/* Gives a unit back, waking the longest sleeper; 0, for a caller to pass
   on as its own result. */
UInt32 osalPortSemUp(void *semaphore);

/* Masks local interrupts; returns what osalPortIrqRestore puts back. */
UInt32 osalPortIrqSave(void);
void osalPortIrqRestore(UInt32 flags);

/* ---- memory ---- */

/* A block of the kernel heap (an allocation that may sleep), or null. */
void *osalPortAlloc(UInt32 size);
void osalPortFree(const void *block);
/* 4096 << order physically contiguous bytes, without sleeping and without
   the emergency reserves: their kernel address, or 0. */
UInt32 osalPortGetPages(UInt32 order);
void osalPortFreePages(UInt32 address, UInt32 order);
/* The physical (PCI bus) address of a directly mapped kernel address, and
   back. */
UInt32 osalPortBusAddress(const void *kernelAddress);
void *osalPortKernelAddress(UInt32 busAddress);
/* Sets the usage counter of each of the pages from address on to 1: the
   pages of an area become pages of their own. */
void osalPortFragmentPages(void *address, UInt32 pages);
/* Sets (reserved non-zero) or clears the reserved mark of each of the
   pages from address on, atomically. */
void osalPortReservePages(void *address, UInt32 pages, int reserved);

/* Whether the page frame pfn is one of RAM (the kernel's page descriptors
   cover it). */
int osalPortPageFrameIsRam(UInt32 pfn);

/* Maps size bytes of bus addresses into kernel space; null when refused. */
void *osalPortIoremap(UInt32 busAddress, UInt32 size);
void osalPortIounmap(void *address);

/* ---- user address spaces ---- */

/* Keeps mm until osalPortUserSpaceRelease, so that a record of the module
   may name mm after its process has exited: its record on 6.1, its record
   and its mappings on 2.6.14 (which exports only the release of a user). */
void osalPortUserSpaceHold(struct mm_struct *mm);
void osalPortUserSpaceRelease(struct mm_struct *mm);
/* The address-space lock, held for writing by the callers of the
   functions below (on 6.1 those take it themselves, see the port); the
   mappings stay until the unlock. 0 (nothing locked) when mm's mappings
   are gone with its process (6.1); the calling process's own space is
   always locked. */
int osalPortUserSpaceLock(struct mm_struct *mm);
void osalPortUserSpaceUnlock(struct mm_struct *mm);
/* Reserves len bytes anywhere in the current process: private, anonymous,
   without swap reservation, read-write. The address, or 0 when refused. */
UInt32 osalPortUserReserve(struct mm_struct *mm, UInt32 len);
/* Gives back [start, start + len) of mm; 0 or a negative error number. */
int osalPortUserUnmap(struct mm_struct *mm, UInt32 start, UInt32 len);
/* Installs len bytes of page frames from pfn on as shared read-write user
   pages over the reserved window; 0, or negative when refused. */
int osalPortUserInstall(struct mm_struct *mm, UInt32 window, UInt32 pfn, UInt32 len);
/* The first mapping of mm that ends above from and shows page frames (an
   I/O mapping): 1 with its bounds and first page frame, or 0 for none. */
int osalPortUserNextFrames(struct mm_struct *mm, UInt32 from, UInt32 *start, UInt32 *end, UInt32 *pfn);

/* ---- /proc ---- */

/* A new directory name under dir, or null. */
struct proc_dir_entry *osalPortProcMkdir(const char *name, struct proc_dir_entry *dir);
/* Whether entry is a directory (the path may go on through it). */
int osalPortProcIsDirectory(const struct proc_dir_entry *entry);
/* The module's walks of /proc paths take turns between these two: making
   an entry may sleep before it is linked. Not interrupted by signals. */
void osalPortProcWalkBegin(void);
void osalPortProcWalkEnd(void);

/* ---- log ---- */

/* Appends text to the kernel log; a piece without a newline is continued
   by the next piece on the same line. 2.6.14's printk continues a line by
   itself: there it is the printk of the caller, without a frame of its own
   at the end of the deepest chains. */
#ifdef OSAL_PORT_LINUX_6_1
void osalPortLog(const char *text);
#else
#define osalPortLog(text) printk("%s", (text))
#endif

#pragma GCC visibility pop

/* ---- /proc, for drivers too (osal exports them) ---- */

/* The root directory of /proc, as the parent argument of the calls above. */
struct proc_dir_entry *osalPortProcRoot(void);
/* The live child of dir named by the len bytes of name, or null. */
struct proc_dir_entry *osalPortProcFind(struct proc_dir_entry *dir, const char *name, UInt32 len);

OSAL_EXTERN_C_END

#endif
