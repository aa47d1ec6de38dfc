// The wrappers that the loader puts into the modules' import slots. Each
// forwards to the function the slot held and returns its result
// unchanged; around the call it remembers what was made or given back
// (with the caller's backtrace) and which OSAL call the task is inside, so
// that a leak, a deadlock or a fault can be told in the driver's terms.
#include <cstddef>

#include "check/imports.h"
#include "check/mutexes.h"
#include "check/records.h"
#include "osal.h"
#include "sim/harness.h"

namespace sim {
namespace check {
namespace {

struct Real {
    decltype(&zemMempoolMalloc) malloc;
    decltype(&zemMempoolAlign) align;
    decltype(&zemMempoolRealloc) realloc;
    decltype(&zemMempoolDebugMalloc) debugMalloc;
    decltype(&zemMempoolFree) free;
    decltype(&zemMempoolCreate) poolCreate;
    decltype(&zemMempoolCreateFromBlock) poolCreateFromBlock;
    decltype(&zemMempoolCreateSubpool) poolCreateSubpool;
    decltype(&zemMempoolDelete) poolDelete;
    decltype(&allocPhysicalArea) allocArea;
    decltype(&freePhysicalArea) freeArea;
    decltype(&kmemAllocBuffer) allocBuffer;
    decltype(&kmemFreeBuffer) freeBuffer;
    void *(*kmalloc)(std::size_t size, unsigned flags);
    void *(*cacheAlloc)(void *cache, unsigned flags);
    void (*kfree)(const void *block);
    unsigned long (*getPages)(unsigned flags, unsigned order);
    void (*freePages)(unsigned long address, unsigned order);

    decltype(&osalSemCreate) semCreate;
    decltype(&osalSemDelete) semDelete;
    decltype(&osalSemP) semP;
    decltype(&osalMutexCreate) mutexCreate;
    decltype(&osalMutexDelete) mutexDelete;
    decltype(&osalMutexEnter) mutexEnter;
    decltype(&osalMutexExit) mutexExit;
    decltype(&osalQueueCreate) queueCreate;
    decltype(&osalQueueDelete) queueDelete;
    decltype(&osalQueuePut) queuePut;
    decltype(&osalQueueGet) queueGet;
    decltype(&osalCondCreate) condCreate;
    decltype(&osalCondDelete) condDelete;
    decltype(&osalCondEnter) condEnter;
    decltype(&osalCondWait) condWait;
    decltype(&osalThreadCreateWithName) threadCreate;
    decltype(&osalThreadSuspendSelf) suspendSelf;
    decltype(&osalThreadSleep) threadSleep;
};

Real real;

// A pool block's header lies in front of it; its refCount (offset 12)
// counts extra references, which a free drops before it frees.
bool freeOnlyDrops(Pointer p) { return p != nullptr && reinterpret_cast<const Int16 *>(p)[-2] > 0; }

// Remembers the object that a creation that gave 0 made.
template <typename Handle>
UInt32 created(UInt32 code, Kind kind, const Handle *result, const char *name = nullptr, UInt32 size = 0)
{
    if (code == 0)
        remember(kind, *result, size, name);
    return code;
}

// ------------------------------------------------------------- pools

Pointer poolMalloc(zemMempool pool, UInt32 size)
{
    Pointer p = real.malloc(pool, size);
    if (p != nullptr)
        remember(Kind::PoolBlock, p, size, nullptr, pool);
    return p;
}

Pointer poolAlign(zemMempool pool, UInt32 alignment, UInt32 size)
{
    Pointer p = real.align(pool, alignment, size);
    if (p != nullptr)
        remember(Kind::PoolBlock, p, size, nullptr, pool);
    return p;
}

Pointer poolDebugMalloc(zemMempool pool, UInt32 size, UInt32 extra)
{
    Pointer p = real.debugMalloc(pool, size, extra);
    if (p != nullptr)
        remember(Kind::PoolBlock, p, size + extra, nullptr, pool);
    return p;
}

// The block that a reallocation gives is taken at its caller, in the pool
// that held the old block (a block's holder word, offset 8 of its header).
Pointer poolRealloc(Pointer old, UInt32 size)
{
    const void *pool = old != nullptr ? reinterpret_cast<void *const *>(old)[-2] : nullptr;
    Pointer p = real.realloc(old, size);
    if (p != nullptr) {
        forget(Kind::PoolBlock, old);
        remember(Kind::PoolBlock, p, size, nullptr, pool);
    }
    return p;
}

void poolFree(Pointer p)
{
    bool drops = freeOnlyDrops(p);
    real.free(p);
    if (p != nullptr && !drops)
        forget(Kind::PoolBlock, p);
}

UInt32 poolCreate(char *name, UInt32 chunkSize, zemMempoolMallocFun malloc, zemMempoolFreeFun free, Pointer data,
                  zemMempool *pool)
{
    return created(real.poolCreate(name, chunkSize, malloc, free, data, pool), Kind::Pool, pool, name, chunkSize);
}

UInt32 poolCreateFromBlock(char *name, Pointer block, UInt32 size, zemMempoolFreeFun free, Pointer data,
                           zemMempool *pool)
{
    return created(real.poolCreateFromBlock(name, block, size, free, data, pool), Kind::Pool, pool, name, size);
}

UInt32 poolCreateSubpool(char *name, UInt32 chunkSize, zemMempool parent, zemMempool *pool)
{
    return created(real.poolCreateSubpool(name, chunkSize, parent, pool), Kind::Pool, pool, name, chunkSize);
}

UInt32 poolDelete(zemMempool pool)
{
    UInt32 code = real.poolDelete(pool);
    forget(Kind::Pool, pool);
    forgetBlocksOf(pool);
    return code;
}

// ---------------------------------------------- pages and the kernel heap

Pointer allocArea(UInt32 *size, UInt32 fragment)
{
    Pointer p = real.allocArea(size, fragment);
    if (p != nullptr)
        remember(Kind::PageArea, p, *size);
    return p;
}

void freeArea(Pointer address, UInt32 size)
{
    real.freeArea(address, size);
    forget(Kind::PageArea, address);
}

UInt32 allocBuffer(UInt32 size, UInt32 mapToUser, KmemBuffer *buffer)
{
    UInt32 code = real.allocBuffer(size, mapToUser, buffer);
    if (code == 0)
        remember(Kind::KernelBuffer, buffer->kernelAddress, buffer->size);
    return code;
}

UInt32 freeBuffer(KmemBuffer *buffer)
{
    Pointer address = buffer->kernelAddress;
    UInt32 code = real.freeBuffer(buffer);
    forget(Kind::KernelBuffer, address);
    return code;
}

void *kmallocWrapper(std::size_t size, unsigned flags)
{
    void *p = real.kmalloc(size, flags);
    if (p != nullptr)
        remember(Kind::Kmalloc, p, static_cast<std::uint32_t>(size));
    return p;
}

// The kernel's size caches (<linux/slab.h>, which host code does not
// see): a kmalloc of a constant size takes its block from one of them.
struct CacheSize {
    std::size_t bytes;
    void *cache;
};
extern "C" CacheSize malloc_sizes[];

void *cacheAllocWrapper(void *cache, unsigned flags)
{
    void *p = real.cacheAlloc(cache, flags);
    std::size_t bytes = 0;
    for (const CacheSize *size = malloc_sizes; size->bytes != 0 && bytes == 0; size++)
        if (size->cache == cache)
            bytes = size->bytes;
    if (p != nullptr)
        remember(Kind::Kmalloc, p, static_cast<std::uint32_t>(bytes));
    return p;
}

void kfreeWrapper(const void *block)
{
    real.kfree(block);
    if (block != nullptr)
        forget(Kind::Kmalloc, block);
}

unsigned long getPages(unsigned flags, unsigned order)
{
    unsigned long address = real.getPages(flags, order);
    if (address != 0)
        remember(Kind::PageArea, reinterpret_cast<const void *>(address), 4096u << order);
    return address;
}

void freePages(unsigned long address, unsigned order)
{
    real.freePages(address, order);
    forget(Kind::PageArea, reinterpret_cast<const void *>(address));
}

// ------------------------------------------------------------ objects

// The record goes before the object: the module may hand its memory out again.
template <typename Handle>
UInt32 deleted(Kind kind, Handle handle, UInt32 (*function)(Handle))
{
    forget(kind, handle);
    return function(handle);
}

UInt32 semCreate(Int32 count, OsalSemaphore *result) { return created(real.semCreate(count, result), Kind::Semaphore, result); }

UInt32 semDelete(OsalSemaphore semaphore) { return deleted(Kind::Semaphore, semaphore, real.semDelete); }

UInt32 mutexCreate(OsalMutex *result) { return created(real.mutexCreate(result), Kind::Mutex, result); }

UInt32 mutexDelete(OsalMutex mutex)
{
    mutexDeleted(mutex);
    return deleted(Kind::Mutex, mutex, real.mutexDelete);
}

UInt32 queueCreate(UInt32 capacity, OsalQueue *result)
{
    return created(real.queueCreate(capacity, result), Kind::Queue, result);
}

UInt32 queueDelete(OsalQueue queue) { return deleted(Kind::Queue, queue, real.queueDelete); }

UInt32 condCreate(OsalCondition *result) { return created(real.condCreate(result), Kind::Condition, result); }

UInt32 condDelete(OsalCondition condition) { return deleted(Kind::Condition, condition, real.condDelete); }

UInt32 threadCreate(const char *name, osalThreadFun function, Pointer argument, Int32 prio, UInt32 unused,
                    OsalThread *result)
{
    return created(real.threadCreate(name, function, argument, prio, unused, result), Kind::Thread, result, name);
}

// -------------------------------------------------------------- waits

// Runs the OSAL call that may sleep with the task marked as inside it.
template <typename Function, typename... Arguments>
UInt32 waiting(const char *name, Kind kind, const void *object, Function function, Arguments... arguments)
{
    enterCall(name, kind, object);
    UInt32 code = function(arguments...);
    leaveCall();
    return code;
}

UInt32 semP(OsalSemaphore semaphore) { return waiting("osalSemP", Kind::Semaphore, semaphore, real.semP, semaphore); }

UInt32 mutexEnter(OsalMutex mutex)
{
    enterCall("osalMutexEnter", Kind::Mutex, mutex);
    awaitMutex(mutex);
    UInt32 code = real.mutexEnter(mutex);
    leaveCall();
    if (code == 0)
        mutexEntered(mutex);
    return code;
}

UInt32 mutexExit(OsalMutex mutex)
{
    mutexLeaving(mutex);
    return real.mutexExit(mutex);
}

UInt32 queuePut(OsalQueue queue, UInt32 item) { return waiting("osalQueuePut", Kind::Queue, queue, real.queuePut, queue, item); }

UInt32 queueGet(OsalQueue queue, UInt32 *item) { return waiting("osalQueueGet", Kind::Queue, queue, real.queueGet, queue, item); }

UInt32 condEnter(OsalCondition condition)
{
    return waiting("osalCondEnter", Kind::Condition, condition, real.condEnter, condition);
}

UInt32 condWait(OsalCondition condition)
{
    return waiting("osalCondWait", Kind::Condition, condition, real.condWait, condition);
}

// The calling thread's handle, which a suspend or a sleep waits on; none
// outside an OSAL thread.
OsalThread selfHandle()
{
    auto threadSelf = reinterpret_cast<decltype(&osalThreadSelf)>(symbol("osalThreadSelf"));
    OsalThread self = nullptr;
    if (threadSelf == nullptr || threadSelf(&self) != 0)
        self = nullptr;
    return self;
}

UInt32 suspendSelf() { return waiting("osalThreadSuspendSelf", Kind::Thread, selfHandle(), real.suspendSelf); }

UInt32 threadSleep(UInt64 nanoseconds)
{
    return waiting("osalThreadSleep", Kind::Thread, selfHandle(), real.threadSleep, nanoseconds);
}

template <typename Function>
void *address(Function function)
{
    return reinterpret_cast<void *>(function);
}

template <typename Pointer>
void **slot(Pointer *real)
{
    return reinterpret_cast<void **>(real);
}

}  // namespace

const Wrapper wrappers[] = {
    {"zemMempoolMalloc", address(poolMalloc), slot(&real.malloc), true, false},
    {"zemMempoolAlign", address(poolAlign), slot(&real.align), true, false},
    {"zemMempoolRealloc", address(poolRealloc), slot(&real.realloc), true, false},
    {"zemMempoolDebugMalloc", address(poolDebugMalloc), slot(&real.debugMalloc), true, false},
    {"zemMempoolFree", address(poolFree), slot(&real.free), true, false},
    {"zemMempoolCreate", address(poolCreate), slot(&real.poolCreate), true, false},
    {"zemMempoolCreateFromBlock", address(poolCreateFromBlock), slot(&real.poolCreateFromBlock), true, false},
    {"zemMempoolCreateSubpool", address(poolCreateSubpool), slot(&real.poolCreateSubpool), true, false},
    {"zemMempoolDelete", address(poolDelete), slot(&real.poolDelete), true, false},
    {"allocPhysicalArea", address(allocArea), slot(&real.allocArea), true, false},
    {"freePhysicalArea", address(freeArea), slot(&real.freeArea), true, false},
    {"kmemAllocBuffer", address(allocBuffer), slot(&real.allocBuffer), true, false},
    {"kmemFreeBuffer", address(freeBuffer), slot(&real.freeBuffer), true, false},
    {"__kmalloc", address(kmallocWrapper), slot(&real.kmalloc), true, true},
    {"kmem_cache_alloc", address(cacheAllocWrapper), slot(&real.cacheAlloc), true, true},
    {"kfree", address(kfreeWrapper), slot(&real.kfree), true, true},
    {"__get_free_pages", address(getPages), slot(&real.getPages), true, true},
    {"free_pages", address(freePages), slot(&real.freePages), true, true},
    {"osalSemCreate", address(semCreate), slot(&real.semCreate), false, false},
    {"osalSemDelete", address(semDelete), slot(&real.semDelete), false, false},
    {"osalSemP", address(semP), slot(&real.semP), false, false},
    {"osalMutexCreate", address(mutexCreate), slot(&real.mutexCreate), false, false},
    {"osalMutexDelete", address(mutexDelete), slot(&real.mutexDelete), false, false},
    {"osalMutexEnter", address(mutexEnter), slot(&real.mutexEnter), false, false},
    {"osalMutexExit", address(mutexExit), slot(&real.mutexExit), false, false},
    {"osalQueueCreate", address(queueCreate), slot(&real.queueCreate), false, false},
    {"osalQueueDelete", address(queueDelete), slot(&real.queueDelete), false, false},
    {"osalQueuePut", address(queuePut), slot(&real.queuePut), false, false},
    {"osalQueueGet", address(queueGet), slot(&real.queueGet), false, false},
    {"osalCondCreate", address(condCreate), slot(&real.condCreate), false, false},
    {"osalCondDelete", address(condDelete), slot(&real.condDelete), false, false},
    {"osalCondEnter", address(condEnter), slot(&real.condEnter), false, false},
    {"osalCondWait", address(condWait), slot(&real.condWait), false, false},
    {"osalThreadCreateWithName", address(threadCreate), slot(&real.threadCreate), false, false},
    {"osalThreadSuspendSelf", address(suspendSelf), slot(&real.suspendSelf), false, false},
    {"osalThreadSleep", address(threadSleep), slot(&real.threadSleep), false, false},
    {nullptr, nullptr, nullptr, false, false},
};

}  // namespace check
}  // namespace sim
