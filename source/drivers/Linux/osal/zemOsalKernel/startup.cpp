/* Service start-up: the system pool that becomes the default pool, the
   global lock, the clock and the default-pool hooks.

   The system pool grows by physically contiguous page areas. Its chunk
   function records each area in a SystemChunk from the kernel heap, newest
   first; the pool never gives an area back (its release function does
   nothing), and unload deletes the pool and then frees every recorded area.
   The chunk list is changed only with local interrupts masked. */
#include <linux/jiffies.h>
#include <linux/slab.h>
#include <asm/system.h>

#include "osal/mempool.h"
#include "osal/semaphore.h"
#include "osal/system.h"
#include "drivers/Linux/osal/zemDriverOsal/pageMarks.h"
#include "osal/pages.h"
#include "zemOsalKernel.h"

/* One page area handed to the system pool. */
typedef struct SystemChunk {
	struct SystemChunk *link;   /* next (older) area */
	UInt32 address;             /* kernel address of the area */
	UInt32 order;               /* the area spans 4096 << order bytes */
} SystemChunk;

OSAL_STATIC_ASSERT(sizeof(SystemChunk) == 12, "a SystemChunk is three words");

#define SYSTEM_POOL_CHUNK_SIZE 4096

zemMempool zemDefaultMemPool;

static char systemPoolName[] = "OsalSystemPool";
static OsalMutex globalMutex;
static SystemChunk *chunks;

UInt32 initOsal(void)
{
	zemMempoolCreate(systemPoolName, SYSTEM_POOL_CHUNK_SIZE, poolMalloc, poolFree, 0,
			 &zemDefaultMemPool);
	return osalMutexCreate(&globalMutex);
}

Pointer poolMalloc(UInt32 *size, Pointer data)
{
	SystemChunk *chunk;
	Pointer area;
	unsigned long flags;

	(void)data;
	chunk = (SystemChunk *)kmalloc(sizeof(SystemChunk), GFP_KERNEL);
	if (!chunk)
		return 0;
	area = allocPhysicalArea(size, 0);
	if (!area) {
		kfree(chunk);
		return 0;
	}
	local_irq_save(flags);
	chunk->address = (UInt32)area;
	chunk->order = physicalAreaOrder(*size);
	chunk->link = chunks;
	chunks = chunk;
	local_irq_restore(flags);
	return area;
}

void poolFree(Pointer chunk, Pointer data)
{
	(void)chunk;
	(void)data;
}

void poolCleanup(void)
{
	unsigned long flags;

	local_irq_save(flags);
	if (zemDefaultMemPool)
		zemMempoolDelete(zemDefaultMemPool);
	zemDefaultMemPool = 0;
	while (chunks) {
		SystemChunk *chunk = chunks;

		chunks = chunk->link;
		free_pages(chunk->address, chunk->order);
		kfree(chunk);
	}
	local_irq_restore(flags);
}

UInt32 osalGlobalEnter(void)
{
	return osalMutexEnter(globalMutex);
}

UInt32 osalGlobalExit(void)
{
	return osalMutexExit(globalMutex);
}

/* jiffies times the nanoseconds of one tick: a 32 x 32 bit product. */
UInt64 osalTimeNow(void)
{
	return (UInt64)(UInt32)jiffies * (1000000000u / HZ);
}

Pointer zemMallocFun(UInt32 size)
{
	return zemMempoolMalloc(zemDefaultMemPool, size);
}

void zemFreeFun(Pointer block)
{
	zemMempoolFree(block);
}

Pointer zemMemAlignFun(UInt32 alignment, UInt32 size)
{
	return zemMempoolAlign(zemDefaultMemPool, alignment, size);
}

Pointer zemReallocFun(Pointer block, UInt32 size)
{
	return zemMempoolRealloc(block, size);
}
