/* The port on Linux 2.6.14, the board's kernel: what kbuild compiles
   against the board's tree, and on the desk against the stand-in's
   headers, which model that kernel's interface. */

#include <linux/kernel.h>
#include <linux/sched.h>
#include <linux/wait.h>
#include <linux/jiffies.h>
#include <linux/rwsem.h>
#include <linux/stat.h>
#include <linux/slab.h>
#include <linux/gfp.h>
#include <linux/mm.h>
#include <linux/mman.h>
#include <linux/proc_fs.h>
#include <asm/semaphore.h>
#include <asm/system.h>
#include <asm/page.h>
#include <asm/io.h>
#include <asm/param.h>
#include <linux/errno.h>

#include "drivers/Linux/osal/port/osalPort.h"
#include "drivers/Linux/osal/port/osalPortCommon.h"

/* Checks at compile time that also the compilers of 2.6.14's day take: an
   array of -1 elements does not compile. */
#define PORT_CHECK(name, condition) typedef char name[(condition) ? 1 : -1]

PORT_CHECK(semaphoreSize, sizeof(struct semaphore) == OSAL_SEMAPHORE_BYTES);
PORT_CHECK(waitQueueSize, sizeof(wait_queue_head_t) == OSAL_WAIT_QUEUE_BYTES);
PORT_CHECK(pageSize, PAGE_SHIFT == OSAL_PAGE_SHIFT);
PORT_CHECK(sleepLimit, MAX_SCHEDULE_TIMEOUT - 1 == OSAL_SLEEP_TICKS_MAX);
PORT_CHECK(tickRate, HZ == OSAL_HZ);
PORT_CHECK(errorNumber, EINVAL == OSAL_EINVAL);

int osalPortStartThread(int (*function)(void *), void *argument, const char *name)
{
	(void)name;
	return kernel_thread(function, argument, 0);
}

/* The name goes to daemonize as an argument, never as the format. */
void osalPortNameThread(const char *name)
{
	daemonize("%s", name);
}

void osalPortEndTask(void)
{
	do_exit(-1);
}

void osalPortSleep(UInt32 ticks)
{
	wait_queue_head_t queue;

	init_waitqueue_head(&queue);
	interruptible_sleep_on_timeout(&queue, (long)ticks);
}

void osalPortWaitQueueSleep(void *queue)
{
	interruptible_sleep_on((wait_queue_head_t *)queue);
}

/* The file-system flag alone: the allocator neither sleeps (no wait flag)
   nor touches the emergency reserves (no high-priority flag). */
UInt32 osalPortGetPages(UInt32 order)
{
	return (UInt32)__get_free_pages(__GFP_FS, order);
}

/* Kernel memory is mapped directly from PAGE_OFFSET on and the PCI bus
   sees host memory at its physical address. */
UInt32 osalPortBusAddress(const void *kernelAddress)
{
	return (UInt32)__pa(kernelAddress);
}

void *osalPortKernelAddress(UInt32 busAddress)
{
	return __va(busAddress);
}

static struct page *firstPage(void *address)
{
	return &mem_map[(UInt32)__pa(address) >> PAGE_SHIFT];
}

void osalPortFragmentPages(void *address, UInt32 pages)
{
	struct page *page = firstPage(address);

	for (; pages != 0; pages--, page++)
		atomic_set(&page->_count, 1);
}

void osalPortReservePages(void *address, UInt32 pages, int reserved)
{
	struct page *page = firstPage(address);

	for (; pages != 0; pages--, page++) {
		if (reserved)
			set_bit(PG_reserved, &page->flags);
		else
			clear_bit(PG_reserved, &page->flags);
	}
}

/* 2.6.14 exports no way to let go of a reference on the record alone
   (__mmdrop is the kernel's own), but mmput: the module holds a user, so
   the space keeps its mappings until the module lets go, after the
   process's exit too, and the module's last mmput removes them. */
void osalPortUserSpaceHold(struct mm_struct *mm)
{
	atomic_inc(&mm->mm_users);
}

void osalPortUserSpaceRelease(struct mm_struct *mm)
{
	mmput(mm);
}

/* A space the module holds always has a user; the test stays for the
   lock's meaning, which is the same on every kernel. */
int osalPortUserSpaceLock(struct mm_struct *mm)
{
	down_write(&mm->mmap_sem);
	if (atomic_read(&mm->mm_users) != 0)
		return 1;
	up_write(&mm->mmap_sem);
	return 0;
}

void osalPortUserSpaceUnlock(struct mm_struct *mm)
{
	up_write(&mm->mmap_sem);
}

UInt32 osalPortUserReserve(struct mm_struct *mm, UInt32 len)
{
	unsigned long address = do_mmap_pgoff(0, 0, len, PROT_READ | PROT_WRITE,
					      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, 0);

	(void)mm;
	return IS_ERR_VALUE(address) ? 0 : (UInt32)address;
}

int osalPortUserUnmap(struct mm_struct *mm, UInt32 start, UInt32 len)
{
	return do_munmap(mm, start, len);
}

int osalPortUserInstall(struct mm_struct *mm, UInt32 window, UInt32 pfn, UInt32 len)
{
	return remap_pfn_range(find_vma(mm, window), window, pfn, len, PAGE_SHARED);
}

int osalPortUserNextFrames(struct mm_struct *mm, UInt32 from, UInt32 *start, UInt32 *end, UInt32 *pfn)
{
	struct vm_area_struct *vma;

	for (vma = find_vma(mm, from); vma; vma = vma->vm_next) {
		if (vma->vm_flags & VM_IO) {
			*start = vma->vm_start;
			*end = vma->vm_end;
			*pfn = vma->vm_pgoff;
			return 1;
		}
	}
	return 0;
}

struct proc_dir_entry *osalPortProcRoot(void)
{
	return &proc_root;
}

/* -1, 0 or 1 by the first differing byte, compared unsigned. */
static int bytesCompare(const char *a, const char *b, UInt32 n)
{
	UInt32 i;

	for (i = 0; i < n; i++) {
		unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
		if (x != y)
			return x < y ? -1 : 1;
	}
	return 0;
}

/* A live entry has an inode number other than 0; its kind is not looked at. */
struct proc_dir_entry *osalPortProcFind(struct proc_dir_entry *dir, const char *name, UInt32 len)
{
	struct proc_dir_entry *entry;

	for (entry = dir->subdir; entry; entry = entry->next)
		if (entry->low_ino != 0 && entry->namelen == len && bytesCompare(name, entry->name, len) == 0)
			return entry;
	return 0;
}

struct proc_dir_entry *osalPortProcMkdir(const char *name, struct proc_dir_entry *dir)
{
	return create_proc_entry(name, S_IFDIR, dir);
}
