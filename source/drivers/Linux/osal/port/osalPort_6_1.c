/* The port on Linux 6.1, built by kbuild against the kernel's tree. 6.1
   has none of 2.6.14's daemonize, interruptible_sleep_on, do_mmap_pgoff,
   do_munmap or create_proc_entry, and keeps /proc's entries private: each
   function below builds the 2.6.14 behaviour from what 6.1 offers a
   module. Where it cannot be the same, docs/real_kernel.md says how it
   differs. */

#include <linux/kernel.h>
#include <linux/printk.h>
#include <linux/string.h>
#include <linux/sched.h>
#include <linux/sched/signal.h>
#include <linux/sched/mm.h>
#include <linux/kthread.h>
#include <linux/jiffies.h>
#include <linux/wait.h>
#include <linux/semaphore.h>
#include <linux/irqflags.h>
#include <linux/slab.h>
#include <linux/gfp.h>
#include <linux/mm.h>
#include <linux/mman.h>
#include <linux/mmap_lock.h>
#include <linux/rwsem.h>
#include <linux/stat.h>
#include <linux/io.h>
#include <linux/proc_fs.h>
#include <linux/rbtree.h>

/* The /proc entry's own record: 6.1 offers modules no lookup of an entry,
   so the walk reads the tree as the kernel's /proc code does. */
#include "fs/proc/internal.h"

#include "drivers/Linux/osal/port/osalPort.h"
#include "drivers/Linux/osal/port/osalPortCommon.h"

_Static_assert(sizeof(struct semaphore) <= OSAL_SEMAPHORE_BYTES, "room for a kernel semaphore");
_Static_assert(sizeof(wait_queue_head_t) <= OSAL_WAIT_QUEUE_BYTES, "room for a wait-queue head");
_Static_assert(__alignof__(struct semaphore) <= 4 && __alignof__(wait_queue_head_t) <= 4,
	       "word-aligned storage");
_Static_assert(PAGE_SHIFT == OSAL_PAGE_SHIFT, "4 KiB pages");
_Static_assert(HZ == OSAL_HZ, "250 ticks a second, as on the board");
_Static_assert(MAX_SCHEDULE_TIMEOUT - 1 >= OSAL_SLEEP_TICKS_MAX, "the longest timed sleep");
_Static_assert(EINVAL == OSAL_EINVAL, "the kernel's error number");

/* kthread_run names the thread and wakes it: it runs once the creator
   sleeps. The creator sleeps already while kthreadd makes the thread. */
int osalPortStartThread(int (*function)(void *), void *argument, const char *name)
{
	struct task_struct *task = kthread_run(function, argument, "%s", name);

	return IS_ERR(task) ? (int)PTR_ERR(task) : task->pid;
}

/* A kernel thread is born without user resources and with every signal
   ignored; the two that end a task reach its interruptible sleeps. */
void osalPortNameThread(const char *name)
{
	(void)name;
	allow_signal(SIGKILL);
	allow_signal(SIGTERM);
}

/* 6.1 lets a module end only a kernel thread; any other task is ended by
   the kernel's report of a bug, which is what reaching here is. */
void osalPortEndTask(void)
{
	if (current->flags & PF_KTHREAD)
		kthread_complete_and_exit(NULL, -1);
	BUG();
}

/* A sleep that a pending signal does not even begin, as 2.6.14's
   interruptible_sleep_on_timeout. */
void osalPortSleep(UInt32 ticks)
{
	set_current_state(TASK_INTERRUPTIBLE);
	schedule_timeout((long)ticks);
}

/* 2.6.14's interruptible_sleep_on: one sleep, whatever woke it. Without
   preemption on one processor nothing runs between the caller's test and
   the sleep, so no wake-up is lost. */
void osalPortWaitQueueSleep(void *queue)
{
	DEFINE_WAIT(wait);

	prepare_to_wait((wait_queue_head_t *)queue, &wait, TASK_INTERRUPTIBLE);
	schedule();
	finish_wait((wait_queue_head_t *)queue, &wait);
}

/* Neither reclaim (no sleep) nor the reserves; an order the allocator
   never has is refused here, without its warning. */
UInt32 osalPortGetPages(UInt32 order)
{
	if (order >= MAX_ORDER)
		return 0;
	return (UInt32)__get_free_pages(__GFP_FS | __GFP_NOWARN, order);
}

UInt32 osalPortBusAddress(const void *kernelAddress)
{
	return (UInt32)virt_to_phys((void *)kernelAddress);
}

void *osalPortKernelAddress(UInt32 busAddress)
{
	return phys_to_virt(busAddress);
}

void osalPortFragmentPages(void *address, UInt32 pages)
{
	struct page *page = virt_to_page(address);

	for (; pages != 0; pages--, page++)
		set_page_count(page, 1);
}

void osalPortReservePages(void *address, UInt32 pages, int reserved)
{
	struct page *page = virt_to_page(address);

	for (; pages != 0; pages--, page++) {
		if (reserved)
			SetPageReserved(page);
		else
			ClearPageReserved(page);
	}
}

void osalPortUserSpaceHold(struct mm_struct *mm)
{
	mmgrab(mm);
}

void osalPortUserSpaceRelease(struct mm_struct *mm)
{
	mmdrop(mm);
}

/* 6.1's vm_mmap and vm_munmap take the address-space lock themselves, and
   the calls that need it held (do_mmap, do_munmap) are not offered to
   modules: the callers' lock therefore only holds a user of the space, so
   that its mappings stay, and each step below takes the lock for itself. */
int osalPortUserSpaceLock(struct mm_struct *mm)
{
	return mmget_not_zero(mm);
}

void osalPortUserSpaceUnlock(struct mm_struct *mm)
{
	mmput(mm);
}

UInt32 osalPortUserReserve(struct mm_struct *mm, UInt32 len)
{
	unsigned long address = vm_mmap(NULL, 0, len, PROT_READ | PROT_WRITE,
					MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, 0);

	(void)mm;
	return IS_ERR_VALUE(address) ? 0 : (UInt32)address;
}

/* Another process's pages are taken out of its page tables (the range
   stays, and an access to it faults); the caller's own range goes. */
int osalPortUserUnmap(struct mm_struct *mm, UInt32 start, UInt32 len)
{
	struct vm_area_struct *vma;
	int result = -EINVAL;

	if (mm == current->mm)
		return vm_munmap(start, len);
	mmap_write_lock(mm);
	vma = find_vma(mm, start);
	if (vma && vma->vm_start <= start && start + len <= vma->vm_end && (vma->vm_flags & VM_PFNMAP)) {
		zap_vma_ptes(vma, start, len);
		result = 0;
	}
	mmap_write_unlock(mm);
	return result;
}

int osalPortUserInstall(struct mm_struct *mm, UInt32 window, UInt32 pfn, UInt32 len)
{
	struct vm_area_struct *vma;
	int result = -EINVAL;

	mmap_write_lock(mm);
	vma = find_vma(mm, window);
	if (vma && vma->vm_start <= window)
		result = remap_pfn_range(vma, window, pfn, len, PAGE_SHARED);
	mmap_write_unlock(mm);
	return result;
}

int osalPortUserNextFrames(struct mm_struct *mm, UInt32 from, UInt32 *start, UInt32 *end, UInt32 *pfn)
{
	struct vm_area_struct *vma;
	int found = 0;

	mmap_read_lock(mm);
	for (vma = find_vma(mm, from); vma; vma = find_vma(mm, vma->vm_end)) {
		if (vma->vm_flags & VM_IO) {
			*start = vma->vm_start;
			*end = vma->vm_end;
			*pfn = vma->vm_pgoff;
			found = 1;
			break;
		}
	}
	mmap_read_unlock(mm);
	return found;
}

/* The root is not exported: it is the parent of any entry made at the top,
   here a probe that goes again at once. */
struct proc_dir_entry *osalPortProcRoot(void)
{
	static struct proc_dir_entry *root;

	if (!root) {
		struct proc_dir_entry *probe = proc_mkdir("osal.probe", NULL);

		if (!probe)
			return NULL;
		root = probe->parent;
		proc_remove(probe);
	}
	return root;
}

/* The children of a directory are a tree ordered by name length, then by
   the name's bytes. The tree's lock is the kernel's own; without
   preemption on one processor nothing changes it during the walk, which
   does not sleep. */
struct proc_dir_entry *osalPortProcFind(struct proc_dir_entry *dir, const char *name, UInt32 len)
{
	struct rb_node *node;

	if (!dir)
		return NULL;
	node = dir->subdir.rb_node;
	while (node) {
		struct proc_dir_entry *entry = rb_entry(node, struct proc_dir_entry, subdir_node);
		int order = len < entry->namelen ? -1 : len > entry->namelen ? 1 : memcmp(name, entry->name, len);

		if (order == 0)
			return entry;
		node = order < 0 ? node->rb_left : node->rb_right;
	}
	return NULL;
}

struct proc_dir_entry *osalPortProcMkdir(const char *name, struct proc_dir_entry *dir)
{
	return proc_mkdir(name, dir);
}

/* 6.1 ends a log line at each printk unless the next piece says it
   continues (KERN_CONT): the port remembers whether the last piece left
   its line open. */
void osalPortLog(const char *text)
{
	static int lineOpen;
	size_t length = strlen(text);

	if (length == 0)
		return;
	if (lineOpen)
		printk(KERN_CONT "%s", text);
	else
		printk("%s", text);
	lineOpen = text[length - 1] != '\n';
}
