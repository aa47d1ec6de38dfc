// Module load and unload, the system pool's chunk function, the clock and
// the global lock.
#include <string>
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

// A load whose system pool cannot be had (its first page area or the
// record of that area refused) fails: init_module gives -33 after the
// guard's lines, and nothing of the load is left. A second load works.
TEST_F(Startup, LoadWithoutTheSystemPoolFailsAndLeavesNothing)
{
    const UInt32 pages = sim::pagesInUse();
    const UInt32 records = sim::kmallocInUse();
    for (sim::Fault fault : {sim::Fault::Pages, sim::Fault::Kmalloc}) {
        SCOPED_TRACE(static_cast<int>(fault));
        sim::clearLog();
        sim::failAfter(fault, 1);
        EXPECT_EQ(sim::insmod(), -33);
        sim::clearFaults();
        EXPECT_EQ(sim::symbol("osalGlobalEnter"), nullptr) << "the module stayed loaded";
        EXPECT_EQ(sim::pagesInUse(), pages);
        EXPECT_EQ(sim::kmallocInUse(), records);
        std::vector<std::string> lines = sim::logLines();
        ASSERT_EQ(lines.size(), 3u) << sim::log();
        EXPECT_EQ(lines[0], std::string(kKernelUnit) + ": Driver call terminated due to unhandled exception");
        EXPECT_EQ(lines[1], std::string(kKernelUnit) + ": Error raised during driver call");
        // The backtrace: the global lock's record, "no memory".
        EXPECT_EQ(lines[2].rfind("-> Error  4 by library Osal", 0), 0u) << lines[2];

        ASSERT_EQ(sim::insmod(), 0);
        EXPECT_EQ(osalGlobalEnter(), 0u);
        EXPECT_EQ(osalGlobalExit(), 0u);
        sim::rmmod();
        EXPECT_EQ(sim::pagesInUse(), pages);
        EXPECT_EQ(sim::kmallocInUse(), records);
    }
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

// The board's kernel wraps jiffies 300 s after boot: the clock goes on.
TEST_F(Clock, TimeGoesOnAcrossTheWrapOfTheTickCounter)
{
    const UInt64 tick = 4000000;
    sim::setJiffies(sim::boardStartJiffies);
    EXPECT_EQ(osalTimeNow(), UInt64{sim::boardStartJiffies} * tick);
    sim::sleep(300 * 250 - 1);
    EXPECT_EQ(sim::jiffies(), 0xFFFFFFFFu);
    const UInt64 beforeWrap = osalTimeNow();
    sim::sleep(1);
    EXPECT_EQ(sim::jiffies(), 0u);
    EXPECT_EQ(osalTimeNow(), beforeWrap + tick);
    EXPECT_EQ(osalTimeNow(), (UInt64{1} << 32) * tick);
    // A jump of the counter keeps the wraps already passed.
    sim::setJiffies(250);
    EXPECT_EQ(osalTimeNow(), ((UInt64{1} << 32) + 250) * tick);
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
