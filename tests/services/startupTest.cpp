// Module load and unload, the system pool's chunk function, the clock and
// the global lock.
#include <vector>

#include "drivers/Linux/osal/osalKernel.h"
#include "services.h"

namespace {

using namespace services;

class Startup : public BootedMachine {};

TEST_F(Startup, UnloadGivesBackEveryAreaThePoolGrewBy)
{
    const UInt32 pages = sim::pagesInUse();
    const UInt32 records = sim::kmallocInUse();

    ASSERT_EQ(sim::insmod(), 0);
    ASSERT_NE(zemDefaultMemPool, nullptr);
    EXPECT_GT(sim::pagesInUse(), pages);

    // Small blocks grow the pool by one-page areas; a large one needs an
    // area of several pages (order 5 for 100,000 bytes and the overhead).
    std::vector<Pointer> blocks;
    for (int i = 0; i < 40; i++)
        blocks.push_back(zemMempoolMalloc(zemDefaultMemPool, 3000));
    blocks.push_back(zemMempoolMalloc(zemDefaultMemPool, 100000));
    for (Pointer block : blocks)
        ASSERT_NE(block, nullptr);
    EXPECT_GE(sim::kmallocInUse() - records, 20u);

    sim::rmmod();
    EXPECT_EQ(zemDefaultMemPool, nullptr);
    EXPECT_EQ(sim::pagesInUse(), pages);
    EXPECT_EQ(sim::kmallocInUse(), records);
}

// Without a first page area there is no default pool: the load still
// succeeds (its results are not examined), the global lock cannot be made,
// and every later allocation of the module gets null instead of a crash.
TEST_F(Startup, LoadWithoutAFirstPageAreaLeavesNoPoolAndUnloadsCleanly)
{
    const UInt32 pages = sim::pagesInUse();
    const UInt32 records = sim::kmallocInUse();

    sim::failAfter(sim::Fault::Pages, 1);
    ASSERT_EQ(sim::insmod(), 0);
    EXPECT_EQ(zemDefaultMemPool, nullptr);
    EXPECT_EQ(zemMempoolMalloc(zemDefaultMemPool, 16), nullptr);
    EXPECT_EQ(zemMempoolAlign(zemDefaultMemPool, 64, 16), nullptr);
    OsalSemaphore semaphore = nullptr;
    EXPECT_EQ(osalSemCreate(0, &semaphore), 4u);

    sim::rmmod();
    EXPECT_EQ(sim::pagesInUse(), pages);
    EXPECT_EQ(sim::kmallocInUse(), records);
}

class SystemPool : public LoadedModule {};

TEST_F(SystemPool, ChunkFunctionTakesPowerOfTwoAreasThatUnloadFreesByTheirOrder)
{
    struct Case {
        UInt32 request;
        UInt32 size;
        UInt32 pages;
    };
    const Case cases[] = {
        {5000, 8192, 2}, {4096, 4096, 1}, {1, 4096, 1}, {8193, 16384, 4}, {70000, 131072, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        const UInt32 pages = sim::pagesInUse();
        const UInt32 records = sim::kmallocInUse();
        UInt32 size = c.request;
        Pointer area = poolMalloc(&size, nullptr);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(W(area) % 4096, 0u);
        EXPECT_EQ(sim::pagesInUse() - pages, c.pages);
        EXPECT_EQ(sim::kmallocInUse() - records, 1u);
        // poolFree gives nothing back: the area stays until unload.
        poolFree(area, nullptr);
        EXPECT_EQ(sim::pagesInUse() - pages, c.pages);
    }
    // The fixture's unload checks that every area went back whole.
}

TEST_F(SystemPool, ChunkFunctionFailsCleanlyWithoutRecordOrPages)
{
    const UInt32 pages = sim::pagesInUse();
    const UInt32 records = sim::kmallocInUse();
    UInt32 size = 5000;

    sim::failAfter(sim::Fault::Kmalloc, 1);
    EXPECT_EQ(poolMalloc(&size, nullptr), nullptr);
    EXPECT_EQ(sim::pagesInUse(), pages);

    size = 5000;
    sim::failAfter(sim::Fault::Pages, 1);
    EXPECT_EQ(poolMalloc(&size, nullptr), nullptr);
    EXPECT_EQ(sim::kmallocInUse(), records);
    EXPECT_EQ(sim::pagesInUse(), pages);
}

TEST_F(SystemPool, HooksServeTheDefaultPool)
{
    Pointer block = zemMallocFun(100);
    ASSERT_NE(block, nullptr);
    Pointer aligned = zemMemAlignFun(64, 100);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(W(aligned) % 64, 0u);
    static_cast<char *>(block)[0] = 'x';
    Pointer grown = zemReallocFun(block, 1000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(static_cast<char *>(grown)[0], 'x');
    zemFreeFun(grown);
    zemFreeFun(aligned);
    EXPECT_EQ(zemMempoolCheck(zemDefaultMemPool), 0u);
}

class Clock : public BootedMachine {};

TEST_F(Clock, TimeIsTicksTimesFourMilliseconds)
{
    struct Case {
        UInt32 jiffies;
        UInt64 nanoseconds;
    };
    const Case cases[] = {
        {0, 0}, {1, 4000000}, {250, 1000000000}, {0xFFFFFFFFu, 0xFFFFFFFFull * 4000000},
    };
    for (const Case &c : cases) {
        sim::setJiffies(c.jiffies);
        EXPECT_EQ(osalTimeNow(), c.nanoseconds) << "jiffies " << c.jiffies;
    }
}

class GlobalLock : public LoadedModule {};

TEST_F(GlobalLock, RecursiveForTheHolderAndBlocksOthersUntilTheLastExit)
{
    UInt32 enteredAt = 0;
    bool entered = false;

    ASSERT_EQ(osalGlobalEnter(), 0u);
    ASSERT_EQ(osalGlobalEnter(), 0u);
    sim::spawn("other", [&] {
        EXPECT_EQ(osalGlobalEnter(), 0u);
        entered = true;
        enteredAt = sim::jiffies();
        osalGlobalExit();
        return 0;
    });
    sim::sleep(10);
    EXPECT_FALSE(entered);
    EXPECT_EQ(osalGlobalExit(), 0u);
    sim::sleep(10);
    EXPECT_FALSE(entered) << "the first exit of two let the other task in";
    EXPECT_EQ(osalGlobalExit(), 0u);
    sim::run();
    EXPECT_TRUE(entered);
    EXPECT_EQ(enteredAt, 20u);
    // Free again: it is entered without waiting.
    EXPECT_EQ(osalGlobalEnter(), 0u);
    EXPECT_EQ(osalGlobalExit(), 0u);
}

}  // namespace
