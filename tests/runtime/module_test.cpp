// Module load and unload with the context pool on the default pool.
#include <cstring>

#include "runtime_fixture.h"

#include "osal/mempool.h"
#include "drivers/Linux/osal/osalKernel.h"

// Checks how module load, unload and the context calls move thread contexts between the free list,
// the static records and the default pool. The tests drain the list to a chosen count, provoke a
// refill by asking for one more context, and give everything back; the number of used pool blocks
// shows whether pool memory was taken or freed. Contexts taken have to be returned before the
// module goes, because a pool context does not outlive its pool.
extern "C" void cleanup_module(void);

namespace {

// Blocks in use in the default pool, without the end block of each chunk.
UInt32 usedBlocks()
{
    MempoolInfo info = {};
    EXPECT_EQ(zemMempoolGetInfo(zemDefaultMemPool, &info), 0u);
    return info.nbUsedBlocks - info.nbChunks;
}

// Takes contexts until count are left free.
std::vector<ThreadContext *> takeUntil(UInt32 count)
{
    std::vector<ThreadContext *> taken;
    while (threadContextCount > count) {
        ThreadContext *context = nullptr;
        // Mode 1 does not refill, so the count falls by one per round and the loop ends. With mode
        // 0 the count would jump up by 32 as soon as it had dropped below the refill limit.
        EXPECT_EQ(mirkNewContext(1, &context), 0);
        taken.push_back(context);
    }
    return taken;
}

// A returned context becomes the head of the free list, so the last one in the vector ends up
// first on the list.
void giveBack(const std::vector<ThreadContext *> &contexts)
{
    for (ThreadContext *context : contexts)
        mirkDeleteContext(0, context);
}

using ModuleTest = BootedMachine;

TEST_F(ModuleTest, LoadBringsTheKernelUpAndFreesItsContext)
{
    EXPECT_EQ(KernelIsUp, 0);
    ASSERT_EQ(sim::insmod(), 0);
    EXPECT_EQ(KernelIsUp, 1);
    // A second call while the kernel is up must leave the flag at 1.
    kernelUp();
    EXPECT_EQ(KernelIsUp, 1);
    EXPECT_NE(zemDefaultMemPool, nullptr);
    // All 32 static contexts are free with the first at the head, so a context used during the
    // load has been given back.
    EXPECT_EQ(threadContextCount, 32u);
    EXPECT_EQ(threadContextList, &staticContexts[0]);
    // This thread has pushed no context, so the lookup falls back to the global one.
    EXPECT_EQ(zemGetThreadContext(), &zemGlobalContext);
    for (ThreadContext *bucket : hashBuckets)
        EXPECT_EQ(bucket, nullptr);
    sim::rmmod();
    EXPECT_EQ(zemDefaultMemPool, nullptr);
}

// Pool contexts lie at the head of the free list at unload; the unload
// guard must neither use nor give back one of them after the pool is gone.
// The unload entry is called directly: the loader's unload would put the
// module's data back as it was before the load.
TEST_F(ModuleTest, UnloadLeavesOnlyAStaticContextOnTheList)
{
    // Both baselines are taken before the load, so the comparison at the end covers what load and
    // refill took together.
    const UInt32 pages = sim::pagesInUse();
    const UInt32 records = sim::kmallocInUse();
    ASSERT_EQ(sim::insmod(), 0);
    // Leaves 19 free, one below the limit, so the next request in mode 0 refills and hands out a
    // pool context.
    std::vector<ThreadContext *> taken = takeUntil(CONTEXT_REFILL_BELOW - 1);
    ThreadContext *fromPool = nullptr;
    ASSERT_EQ(mirkNewContext(0, &fromPool), 0);
    ASSERT_FALSE(isStaticContext(fromPool));
    // The static contexts go back first and the pool context last, which puts the pool context at
    // the head when the unload begins.
    giveBack(taken);
    mirkDeleteContext(0, fromPool);
    ASSERT_EQ(threadContextList, fromPool);

    cleanup_module();
    EXPECT_EQ(sim::log(), "");
    EXPECT_EQ(threadContextCount, 1u);
    ASSERT_TRUE(isStaticContext(threadContextList));
    EXPECT_EQ(threadContextList->link, nullptr);
    EXPECT_EQ(sim::pagesInUse(), pages);
    EXPECT_EQ(sim::kmallocInUse(), records);
}

// Loading may write to the log; it is cleared after the base set-up so that tests see their own
// lines alone.
class LoadedRuntime : public LoadedModule {
protected:
    void SetUp() override
    {
        LoadedModule::SetUp();
        sim::clearLog();
    }
};

TEST_F(LoadedRuntime, RefillOnlyBelowTwentyFree)
{
    // With exactly 20 free the limit is not yet undercut: the next request takes a static context
    // and leaves 19. The request after that finds 19 and refills.
    std::vector<ThreadContext *> taken = takeUntil(CONTEXT_REFILL_BELOW);
    ThreadContext *context = nullptr;
    ASSERT_EQ(mirkNewContext(0, &context), 0);
    EXPECT_TRUE(isStaticContext(context));
    EXPECT_EQ(threadContextCount, 19u);
    taken.push_back(context);

    const UInt32 before = usedBlocks();
    ThreadContext *refilled = nullptr;
    ASSERT_EQ(mirkNewContext(0, &refilled), 0);
    // 19 + 32 made, one handed out: the last one allocated.
    EXPECT_EQ(threadContextCount, 50u);
    // All 32 new contexts count as used blocks, also the 31 that wait on the free list, since the
    // pool sees them as allocated until the cleanup.
    EXPECT_EQ(usedBlocks(), before + 32);
    EXPECT_FALSE(isStaticContext(refilled));
    ASSERT_NE(refilled->link, nullptr);
    EXPECT_FALSE(isStaticContext(refilled->link));
    // A context handed out keeps its link to the next free one, so the link is copied into the
    // reference before the bytes are compared.
    ThreadContext zero = {};
    zero.link = refilled->link;
    EXPECT_EQ(std::memcmp(refilled, &zero, sizeof zero), 0) << "a new pool context is zero";
    taken.push_back(refilled);
    giveBack(taken);
    // 50 were free and 14 taken: 12 by takeUntil and the two after it. Together these are the 32
    // static and 32 pool contexts.
    EXPECT_EQ(threadContextCount, 64u);
}

TEST_F(LoadedRuntime, RefillStopsAtTheFirstFailedAllocation)
{
    std::vector<ThreadContext *> taken = takeUntil(CONTEXT_REFILL_BELOW - 1);
    // Less room in the pool, so that the refill runs out well before 32.
    std::vector<Pointer> filler;
    for (int i = 0; i < 8; i++)
        filler.push_back(zemMempoolMalloc(zemDefaultMemPool, sizeof(ThreadContext)));
    MempoolInfo info = {};
    ASSERT_EQ(zemMempoolGetInfo(zemDefaultMemPool, &info), 0u);
    const UInt32 chunks = info.nbChunks;
    const UInt32 before = usedBlocks();

    sim::failAfter(sim::Fault::Pages, 1);  // the pool's next growth fails
    ThreadContext *context = nullptr;
    ASSERT_EQ(mirkNewContext(0, &context), 0);
    // Removed at once, so that the fault cannot hit the steps that follow.
    sim::clearFaults();
    const UInt32 added = usedBlocks() - before;
    ASSERT_EQ(zemMempoolGetInfo(zemDefaultMemPool, &info), 0u);
    EXPECT_EQ(info.nbChunks, chunks) << "no allocation after the failed one";
    // A full refill adds 32 blocks, so a smaller number shows that the fault really cut this one
    // short.
    EXPECT_LT(added, 31u);
    // The 19 left over plus those added, less the one handed out. Were 10 added, 28 would be free.
    EXPECT_EQ(threadContextCount, 19u + added - 1);
    EXPECT_EQ(sim::log(), "");
    taken.push_back(context);
    giveBack(taken);
    for (Pointer block : filler)
        zemMempoolFree(block);
}

TEST_F(LoadedRuntime, CleanupOnlyNeverRefills)
{
    std::vector<ThreadContext *> taken = takeUntil(0);
    const UInt32 before = usedBlocks();
    ThreadContext *context = nullptr;
    // With the list empty, mode 1 reports -33 and takes nothing from the pool.
    EXPECT_EQ(mirkNewContext(1, &context), -33);
    EXPECT_EQ(usedBlocks(), before);
    giveBack(taken);
}

TEST_F(LoadedRuntime, CleanupFreesExactlyThePoolContexts)
{
    std::vector<ThreadContext *> taken = takeUntil(CONTEXT_REFILL_BELOW - 1);
    const UInt32 before = usedBlocks();
    ThreadContext *context = nullptr;
    ASSERT_EQ(mirkNewContext(0, &context), 0);
    taken.push_back(context);
    giveBack(taken);
    ASSERT_EQ(threadContextCount, 64u);
    ASSERT_EQ(usedBlocks(), before + 32);

    // Both kinds are on the list now. The cleanup empties it and frees the 32 pool contexts; the
    // static ones are no pool blocks and merely drop off the list.
    mirkCleanup();
    EXPECT_EQ(threadContextCount, 0u);
    EXPECT_EQ(threadContextList, nullptr);
    EXPECT_EQ(usedBlocks(), before);
    EXPECT_EQ(zemMempoolCheck(zemDefaultMemPool), 0u);
    mirkInit();  // the static contexts again, for the unload
}

TEST_F(LoadedRuntime, CopyOfTheErrorStack)
{
    const UInt32 before = usedBlocks();
    errClear();
    errPush("Osal", 3, "one");
    errPush("ExtMem", 2, "two");
    // A null source stands for the error stack of the current context, here the global one.
    ErrorStack *copy = errCopyBacktrace(nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, &zemGlobalContext.errors, sizeof(ErrorStack)), 0);
    // Pushed after the copy was made, to show that the copy keeps its two records and does not
    // follow the live stack.
    errPush("Osal", 4, "three");
    EXPECT_EQ(copy->count, 2u);
    EXPECT_EQ(usedBlocks(), before + 1);

    ErrorStack *copyOfCopy = errCopyBacktrace(copy);
    ASSERT_NE(copyOfCopy, nullptr);
    EXPECT_EQ(std::memcmp(copyOfCopy, copy, sizeof(ErrorStack)), 0);
    errPrintBacktrace(copyOfCopy);
    EXPECT_EQ(sim::logLines(), (std::vector<std::string>{
                                   "-> Error  3 by library Osal       : one",
                                   "-> Error  2 by library ExtMem     : two",
                               }));
    errDeleteBacktrace(copyOfCopy);
    // The source is deleted after its own copy; the two are separate blocks, so neither depends on
    // the other. Null is accepted and frees nothing.
    errDeleteBacktrace(copy);
    errDeleteBacktrace(nullptr);
    EXPECT_EQ(usedBlocks(), before);
}

TEST_F(ModuleTest, ProcessIdentityFollowsTheProcess)
{
    const UInt32 first = zemCurrentNativeProcess();
    const UInt32 thread = zemCurrentNativeThread();
    // Entering another process changes the process number but not the thread number, so code must
    // not derive one from the other.
    sim::enter(sim::newProcess());
    EXPECT_NE(zemCurrentNativeProcess(), first);
    EXPECT_EQ(zemCurrentNativeThread(), thread);
}

}  // namespace
