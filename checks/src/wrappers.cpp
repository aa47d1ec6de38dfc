// The wrappers that the loader puts into the modules' import slots in a
// program that asks for the desk's checks (none elsewhere: a wrapped call
// costs a hundred instructions and more), registered as four tables: the
// OSAL objects, waits and messages, the kernel's thread start in the
// module osal (the threads it starts are OSAL threads), the pools, page
// areas, kernel buffers and the containers' creations and deletions (while
// allocations are recorded), and the kernel's allocators (the same, in
// drivers only: the module's own kmalloc records are the kernel's
// business). Each wrapper forwards to the function the slot held and
// returns its result unchanged; around the call it remembers what was made
// or given back (with the caller's backtrace) and which OSAL call the task
// is inside, so that a leak, a deadlock or a fault can be told in the
// driver's terms. A pool block's header is read through the pool's own
// layout; in the checking build the pools keep it poisoned, so this file
// is built without address checks.
#include <cstddef>
#include <cstring>

#include "Libraries/Osal/mem/mempoolLayout.h"
#include "blocks.h"
#include "fatal.h"
#include "mutexView.h"
#include "mutexes.h"
#include "osal.h"
#include "records.h"
#include "warnings.h"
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

    decltype(&listCons) cons;
    decltype(&listAddTo) addTo;
    decltype(&setCreate) createSet;
    decltype(&setDelete) deleteSet;
    decltype(&mapCreate) createMap;
    decltype(&mapDelete) deleteMap;
    decltype(&bagCreate) createBag;
    decltype(&bagDelete) deleteBag;
    decltype(&stringCreate) createString;
    decltype(&stringDelete) deleteString;
    decltype(&bitSetCreate) createBitSet;
    decltype(&bitSetDelete) deleteBitSet;
    decltype(&rangemapCreate) createRangeMap;
    decltype(&rangemapDelete) deleteRangeMap;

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
    void (*report)(MessageRecord *message, ...);
    void (*reportWithPos)(MessageRecord *message, MessagePosition *position, ...);
    int (*kernelThread)(int (*function)(void *), void *argument, unsigned long flags);
};

Real real;

const BlockHeader *headerOf(Pointer p) { return reinterpret_cast<const BlockHeader *>(p) - 1; }

// A block's refCount counts extra references, which a free drops before
// it frees.
bool freeOnlyDrops(Pointer p) { return p != nullptr && headerOf(p)->refCount > 0; }

// Remembers a pool block just handed out, taken where the block registry
// says (a backtrace of its own where it knows nothing).
void rememberBlock(Pointer p, UInt32 size, const void *pool)
{
    Frames frames;
    remember(Kind::PoolBlock, p, size, nullptr, pool, takenAt(p, &frames) ? &frames : nullptr);
}

// Forgets a pool block just given back, freed where the block registry says.
void forgetBlock(Pointer p)
{
    Frames frames;
    forget(Kind::PoolBlock, p, freedAt(p, &frames) ? &frames : nullptr);
}

// Runs a creation that gives 0 and the handle in *result, and remembers
// the object it made with the records its creation made.
template <typename Handle, typename Create>
UInt32 created(Kind kind, const Handle *result, Create create, const char *name = nullptr, UInt32 size = 0)
{
    std::uint64_t from = nextSerial();
    UInt32 code = create();
    if (code == 0)
        remember(kind, *result, size, name, nullptr, nullptr, from);
    return code;
}

// Runs a creation that gives the handle, or null, and remembers the object
// it made with the records its creation made.
template <typename Create>
auto made(Kind kind, Create create)
{
    std::uint64_t from = nextSerial();
    auto handle = create();
    if (handle != nullptr)
        remember(kind, handle, 0, nullptr, nullptr, nullptr, from);
    return handle;
}

// ------------------------------------------------------------- pools

Pointer poolMalloc(zemMempool pool, UInt32 size)
{
    Pointer p = real.malloc(pool, size);
    if (p != nullptr)
        rememberBlock(p, size, pool);
    return p;
}

Pointer poolAlign(zemMempool pool, UInt32 alignment, UInt32 size)
{
    Pointer p = real.align(pool, alignment, size);
    if (p != nullptr)
        rememberBlock(p, size, pool);
    return p;
}

Pointer poolDebugMalloc(zemMempool pool, UInt32 size, UInt32 extra)
{
    Pointer p = real.debugMalloc(pool, size, extra);
    if (p != nullptr)
        rememberBlock(p, size + extra, pool);
    return p;
}

// The block that a reallocation gives is taken at its caller, in the pool
// that held the old block (a block's holder word); one resized in place
// is taken anew there.
Pointer poolRealloc(Pointer old, UInt32 size)
{
    const void *pool = old != nullptr ? headerOf(old)->holder : nullptr;
    Pointer p = real.realloc(old, size);
    if (p != nullptr) {
        forgetBlock(old);
        if (p != old)
            rememberBlock(p, size, pool);
        else
            remember(Kind::PoolBlock, p, size, nullptr, pool);
    }
    return p;
}

#ifndef OSAL_CHECKING
// A free of an address where no live block starts that the wrappers know
// of (they see every block a pool hands out while allocations are
// recorded): named in the log as a misuse, with the places of the block
// it was, and kept from the pool, which would unlink what is no block of
// its own. The checking build's pools name it themselves, at the pool.
bool misusedFree(Pointer p)
{
    if (p == nullptr || liveAt(Kind::PoolBlock, p))
        return false;
    Record record{};
    std::string call = "zemMempoolFree(" + hex(p) + ") by " + taskLabel(current()) + " at " + placeText(backtrace(2));
    if (freedBlockAt(p, &record)) {
        warn("double free: " + call);
        warn("  block " + hex(p) + " of " + std::to_string(record.size) + " bytes, taken at " +
                 placeText(record.frames) + ", freed at " + placeText(record.freedAt),
             false);
    } else {
        warn("free of an address that no pool gave out: " + call);
        if (allocationHolding(p, &record) && record.kind == Kind::PoolBlock)
            warn("  " + hex(p) + " is " + describeAddress(p), false);
    }
    return true;
}
#endif

void poolFree(Pointer p)
{
#ifndef OSAL_CHECKING
    if (misusedFree(p))
        return;
#endif
    bool drops = freeOnlyDrops(p);
#ifdef OSAL_CHECKING
    if (p != nullptr && !drops && holdBack(p, real.free)) {
        forgetBlock(p);
        return;
    }
#endif
    real.free(p);
    if (p != nullptr && !drops)
        forgetBlock(p);
}

UInt32 poolCreate(char *name, UInt32 chunkSize, zemMempoolMallocFun malloc, zemMempoolFreeFun free, Pointer data,
                  zemMempool *pool)
{
    return created(
        Kind::Pool, pool, [&] { return real.poolCreate(name, chunkSize, malloc, free, data, pool); }, name, chunkSize);
}

UInt32 poolCreateFromBlock(char *name, Pointer block, UInt32 size, zemMempoolFreeFun free, Pointer data,
                           zemMempool *pool)
{
    return created(
        Kind::Pool, pool, [&] { return real.poolCreateFromBlock(name, block, size, free, data, pool); }, name, size);
}

UInt32 poolCreateSubpool(char *name, UInt32 chunkSize, zemMempool parent, zemMempool *pool)
{
    return created(
        Kind::Subpool, pool, [&] { return real.poolCreateSubpool(name, chunkSize, parent, pool); }, name, chunkSize);
}

UInt32 poolDelete(zemMempool pool)
{
#ifdef OSAL_CHECKING
    releaseHeldBlocks();
#endif
    UInt32 code = real.poolDelete(pool);
    forget(Kind::Pool, pool);
    forgetBlocksOf(pool);
    return code;
}

// ---------------------------------------------- pages and the kernel heap

Pointer allocArea(UInt32 *size, UInt32 fragment)
{
    Pointer p = real.allocArea(size, fragment);
    if (p != nullptr) {
        remember(Kind::PageArea, p, *size);
        namePages(p, "page area");
    }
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
    if (code == 0) {
        remember(Kind::KernelBuffer, buffer->kernelAddress, buffer->size);
        namePages(buffer->kernelAddress, "kernel buffer");
    }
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
template <typename Handle, typename Result>
Result deleted(Kind kind, Handle handle, Result (*function)(Handle))
{
    forget(kind, handle);
    return function(handle);
}

UInt32 semCreate(Int32 count, OsalSemaphore *result)
{
    return created(Kind::Semaphore, result, [&] { return real.semCreate(count, result); });
}

UInt32 semDelete(OsalSemaphore semaphore) { return deleted(Kind::Semaphore, semaphore, real.semDelete); }

UInt32 mutexCreate(OsalMutex *result)
{
    return created(Kind::Mutex, result, [&] { return real.mutexCreate(result); });
}

UInt32 mutexDelete(OsalMutex mutex)
{
    mutexDeleted(mutex);
    return deleted(Kind::Mutex, mutex, real.mutexDelete);
}

UInt32 queueCreate(UInt32 capacity, OsalQueue *result)
{
    return created(Kind::Queue, result, [&] { return real.queueCreate(capacity, result); });
}

UInt32 queueDelete(OsalQueue queue) { return deleted(Kind::Queue, queue, real.queueDelete); }

UInt32 condCreate(OsalCondition *result)
{
    return created(Kind::Condition, result, [&] { return real.condCreate(result); });
}

UInt32 condDelete(OsalCondition condition) { return deleted(Kind::Condition, condition, real.condDelete); }

UInt32 threadCreate(const char *name, osalThreadFun function, Pointer argument, Int32 prio, UInt32 unused,
                    OsalThread *result)
{
    mightSleep("osalThreadCreateWithName");
    return created(
        Kind::Thread, result, [&] { return real.threadCreate(name, function, argument, prio, unused, result); }, name);
}

// --------------------------------------------------------- containers

// A list is its head cell: each cell made is a list's head until another
// cell leads to it.
List cons(Pointer element, List tail) { return made(Kind::List, [&] { return real.cons(element, tail); }); }

void addTo(Pointer element, List *list)
{
    std::uint64_t from = nextSerial();
    real.addTo(element, list);
    remember(Kind::List, *list, 0, nullptr, nullptr, nullptr, from);
}

Set setCreateWrapper(stdHashFun hash, stdEqualFun equal, UInt32 size)
{
    return made(Kind::Set, [&] { return real.createSet(hash, equal, size); });
}

void setDeleteWrapper(Set set) { deleted(Kind::Set, set, real.deleteSet); }

Map mapCreateWrapper(stdHashFun hash, stdEqualFun equal, UInt32 size)
{
    return made(Kind::Map, [&] { return real.createMap(hash, equal, size); });
}

void mapDeleteWrapper(Map map) { deleted(Kind::Map, map, real.deleteMap); }

Bag bagCreateWrapper(stdHashFun hash, stdEqualFun equal, UInt32 size)
{
    return made(Kind::Bag, [&] { return real.createBag(hash, equal, size); });
}

void bagDeleteWrapper(Bag bag) { deleted(Kind::Bag, bag, real.deleteBag); }

StringBuilder *stringCreateWrapper(UInt32 bucketSize)
{
    return made(Kind::StringBuilder, [&] { return real.createString(bucketSize); });
}

void stringDeleteWrapper(StringBuilder *builder) { deleted(Kind::StringBuilder, builder, real.deleteString); }

BitSet *bitSetCreateWrapper() { return made(Kind::BitSet, [&] { return real.createBitSet(); }); }

void bitSetDeleteWrapper(BitSet *set) { deleted(Kind::BitSet, set, real.deleteBitSet); }

RangeMap *rangemapCreateWrapper() { return made(Kind::RangeMap, [&] { return real.createRangeMap(); }); }

void rangemapDeleteWrapper(RangeMap *map) { deleted(Kind::RangeMap, map, real.deleteRangeMap); }

// -------------------------------------------------------------- waits

// The task enters the OSAL call that may sleep: it is marked as inside it,
// and the call is checked as one that may sleep whether or not it will.
void enterSleepingCall(const char *name, Kind kind, const void *object)
{
    enterCall(name, kind, object);
    mightSleep(name);
}

// Runs the OSAL call that may sleep with the task marked as inside it.
template <typename Function, typename... Arguments>
UInt32 waiting(const char *name, Kind kind, const void *object, Function function, Arguments... arguments)
{
    enterSleepingCall(name, kind, object);
    UInt32 code = function(arguments...);
    leaveCall();
    return code;
}

UInt32 semP(OsalSemaphore semaphore) { return waiting("osalSemP", Kind::Semaphore, semaphore, real.semP, semaphore); }

UInt32 mutexEnter(OsalMutex mutex)
{
    enterSleepingCall("osalMutexEnter", Kind::Mutex, mutex);
    awaitMutex(mutex);
    UInt32 code = real.mutexEnter(mutex);
    leaveCall();
    if (code == 0 && mutexCount(mutex) == -1)
        mutexTaken(mutex, __builtin_return_address(0));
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

// ----------------------------------------------------------- messages

// A message's arguments are words: the module and the drivers are integer
// code (soft-float on the board), so a double goes as two words too. The
// wrappers take and forward seven words after the fixed arguments, as
// many as ppc32 passes in registers behind the record; the callee reads
// the ones its format names.
void report(MessageRecord *message, UInt32 a, UInt32 b, UInt32 c, UInt32 d, UInt32 e, UInt32 f, UInt32 g)
{
    fatalReported(message);
    real.report(message, a, b, c, d, e, f, g);
}

void reportWithPos(MessageRecord *message, MessagePosition *position, UInt32 a, UInt32 b, UInt32 c, UInt32 d,
                   UInt32 e, UInt32 f)
{
    fatalReported(message);
    real.reportWithPos(message, position, a, b, c, d, e, f);
}

int kernelThread(int (*function)(void *), void *argument, unsigned long flags)
{
    return startThread(real.kernelThread, function, argument, flags);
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

const ImportWrapper objects[] = {
    {"osalSemCreate", address(semCreate), slot(&real.semCreate)},
    {"osalSemDelete", address(semDelete), slot(&real.semDelete)},
    {"osalSemP", address(semP), slot(&real.semP)},
    {"osalMutexCreate", address(mutexCreate), slot(&real.mutexCreate)},
    {"osalMutexDelete", address(mutexDelete), slot(&real.mutexDelete)},
    {"osalMutexEnter", address(mutexEnter), slot(&real.mutexEnter)},
    {"osalMutexExit", address(mutexExit), slot(&real.mutexExit)},
    {"osalQueueCreate", address(queueCreate), slot(&real.queueCreate)},
    {"osalQueueDelete", address(queueDelete), slot(&real.queueDelete)},
    {"osalQueuePut", address(queuePut), slot(&real.queuePut)},
    {"osalQueueGet", address(queueGet), slot(&real.queueGet)},
    {"osalCondCreate", address(condCreate), slot(&real.condCreate)},
    {"osalCondDelete", address(condDelete), slot(&real.condDelete)},
    {"osalCondEnter", address(condEnter), slot(&real.condEnter)},
    {"osalCondWait", address(condWait), slot(&real.condWait)},
    {"osalThreadCreateWithName", address(threadCreate), slot(&real.threadCreate)},
    {"osalThreadSuspendSelf", address(suspendSelf), slot(&real.suspendSelf)},
    {"osalThreadSleep", address(threadSleep), slot(&real.threadSleep)},
    {"msgReport", address(report), slot(&real.report)},
    {"msgReportWithPos", address(reportWithPos), slot(&real.reportWithPos)},
    {nullptr, nullptr, nullptr},
};

const ImportWrapper osalThreads[] = {
    {"kernel_thread", address(kernelThread), slot(&real.kernelThread)},
    {nullptr, nullptr, nullptr},
};

const ImportWrapper allocations[] = {
    {"zemMempoolMalloc", address(poolMalloc), slot(&real.malloc)},
    {"zemMempoolAlign", address(poolAlign), slot(&real.align)},
    {"zemMempoolRealloc", address(poolRealloc), slot(&real.realloc)},
    {"zemMempoolDebugMalloc", address(poolDebugMalloc), slot(&real.debugMalloc)},
    {"zemMempoolFree", address(poolFree), slot(&real.free)},
    {"zemMempoolCreate", address(poolCreate), slot(&real.poolCreate)},
    {"zemMempoolCreateFromBlock", address(poolCreateFromBlock), slot(&real.poolCreateFromBlock)},
    {"zemMempoolCreateSubpool", address(poolCreateSubpool), slot(&real.poolCreateSubpool)},
    {"zemMempoolDelete", address(poolDelete), slot(&real.poolDelete)},
    {"allocPhysicalArea", address(allocArea), slot(&real.allocArea)},
    {"freePhysicalArea", address(freeArea), slot(&real.freeArea)},
    {"kmemAllocBuffer", address(allocBuffer), slot(&real.allocBuffer)},
    {"kmemFreeBuffer", address(freeBuffer), slot(&real.freeBuffer)},
    {"listCons", address(cons), slot(&real.cons)},
    {"listAddTo", address(addTo), slot(&real.addTo)},
    {"setCreate", address(setCreateWrapper), slot(&real.createSet)},
    {"setDelete", address(setDeleteWrapper), slot(&real.deleteSet)},
    {"mapCreate", address(mapCreateWrapper), slot(&real.createMap)},
    {"mapDelete", address(mapDeleteWrapper), slot(&real.deleteMap)},
    {"bagCreate", address(bagCreateWrapper), slot(&real.createBag)},
    {"bagDelete", address(bagDeleteWrapper), slot(&real.deleteBag)},
    {"stringCreate", address(stringCreateWrapper), slot(&real.createString)},
    {"stringDelete", address(stringDeleteWrapper), slot(&real.deleteString)},
    {"bitSetCreate", address(bitSetCreateWrapper), slot(&real.createBitSet)},
    {"bitSetDelete", address(bitSetDeleteWrapper), slot(&real.deleteBitSet)},
    {"rangemapCreate", address(rangemapCreateWrapper), slot(&real.createRangeMap)},
    {"rangemapDelete", address(rangemapDeleteWrapper), slot(&real.deleteRangeMap)},
    {nullptr, nullptr, nullptr},
};

const ImportWrapper kernelAllocations[] = {
    {"__kmalloc", address(kmallocWrapper), slot(&real.kmalloc)},
    {"kmem_cache_alloc", address(cacheAllocWrapper), slot(&real.cacheAlloc)},
    {"kfree", address(kfreeWrapper), slot(&real.kfree)},
    {"__get_free_pages", address(getPages), slot(&real.getPages)},
    {"free_pages", address(freePages), slot(&real.freePages)},
    {nullptr, nullptr, nullptr},
};

// The module osal, as the loader names it: its own kmalloc records are
// counted by the kernel (sim::kmallocInUse), not charged to a driver.
const char *const osalModule = "libosal.so";

bool isOsal(const char *file) { return std::strcmp(file, osalModule) == 0; }

bool wrapsCalls(const char *) { return checksAsked(); }

bool wrapsOsalThreads(const char *file) { return checksAsked() && isOsal(file); }

bool recordsAllocations(const char *) { return recordingAllocations(); }

bool recordsDriverAllocations(const char *file) { return recordingAllocations() && !isOsal(file); }

// The wrappers, the records and the module are the system: a report names
// the first frame outside them.
const struct WrapperRegistration {
    WrapperRegistration()
    {
        addImportWrappers(objects, wrapsCalls);
        addImportWrappers(osalThreads, wrapsOsalThreads);
        addImportWrappers(allocations, recordsAllocations);
        addImportWrappers(kernelAllocations, recordsDriverAllocations);
        countAsSystem(reinterpret_cast<const void *>(&recordsAllocations));
        countAsSystem(osalModule);
    }
} wrapperRegistration;

}  // namespace

}  // namespace check
}  // namespace sim
