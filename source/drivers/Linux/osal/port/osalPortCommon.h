/* The part of the port whose source is the same on 2.6.14 and 6.1: each
   port's C file includes it once, after its kernel's headers, which give
   these calls their kernel's meaning. */
#ifndef OSAL_PORT_COMMON_H
#define OSAL_PORT_COMMON_H

UInt32 osalPortCurrentTask(void)
{
	return (UInt32)current;
}

UInt32 osalPortCurrentProcess(void)
{
	return (UInt32)current->tgid;
}

const char *osalPortCurrentName(void)
{
	return current->comm;
}

int osalPortSignalPending(void)
{
	return signal_pending(current);
}

struct mm_struct *osalPortUserSpace(void)
{
	return current->mm;
}

UInt32 osalPortJiffies(void)
{
	/* At 250 ticks a second the 32-bit value wraps every 2^32 / 250 seconds, about 199 days, so
	   intervals need unsigned subtraction, not a comparison of two readings. */
	return (UInt32)jiffies;
}

UInt64 osalPortJiffies64(void)
{
	/* A 32-bit processor reads the counter in two halves; the kernel's function keeps a tick from
	   falling between them. */
	return get_jiffies_64();
}

int osalPortPageFrameIsRam(UInt32 pfn)
{
	return pfn_valid(pfn);
}

int osalPortProcIsDirectory(const struct proc_dir_entry *entry)
{
	return S_ISDIR(entry->mode);
}

static DECLARE_RWSEM(procWalkLock);

void osalPortProcWalkBegin(void)
{
	/* Not recursive: a task that begins a second walk before ending its first waits for itself
	   forever. */
	down_write(&procWalkLock);
}

void osalPortProcWalkEnd(void)
{
	up_write(&procWalkLock);
}

void osalPortWaitQueueInit(void *queue)
{
	init_waitqueue_head((wait_queue_head_t *)queue);
}

int osalPortWaitQueueActive(void *queue)
{
	/* Looks without taking the queue's lock, so the answer can be outdated unless the caller keeps
	   sleepers and wakers out. */
	return waitqueue_active((wait_queue_head_t *)queue);
}

void osalPortWaitQueueWake(void *queue)
{
	wake_up_interruptible((wait_queue_head_t *)queue);
}

void osalPortSemInit(void *semaphore, Int32 count)
{
	sema_init((struct semaphore *)semaphore, count);
}

int osalPortSemDown(void *semaphore)
{
	return down_interruptible((struct semaphore *)semaphore);
}

int osalPortSemTryDown(void *semaphore)
{
	return down_trylock((struct semaphore *)semaphore);
}

UInt32 osalPortSemUp(void *semaphore)
{
	up((struct semaphore *)semaphore);
	return 0;
}

UInt32 osalPortIrqSave(void)
{
	unsigned long flags;

	/* A macro that assigns flags itself, hence no address operator. */
	local_irq_save(flags);
	return (UInt32)flags;
}

void osalPortIrqRestore(UInt32 flags)
{
	local_irq_restore((unsigned long)flags);
}

void *osalPortAlloc(UInt32 size)
{
	/* GFP_KERNEL may sleep, so never call this between osalPortIrqSave and osalPortIrqRestore. */
	return kmalloc(size, GFP_KERNEL);
}

void osalPortFree(const void *block)
{
	kfree(block);
}

void osalPortFreePages(UInt32 address, UInt32 order)
{
	/* The order must equal the one given to osalPortGetPages. */
	free_pages(address, order);
}

void *osalPortIoremap(UInt32 busAddress, UInt32 size)
{
	return ioremap(busAddress, size);
}

void osalPortIounmap(void *address)
{
	iounmap(address);
}

#endif
