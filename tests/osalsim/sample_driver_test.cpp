// The sample driver on the stand-in kernel: a load that fails at any
// allocation, thread or mapping gives back everything it got, and requests
// that cannot be served say why.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "osal/mempool.h"
#include "sample_device.h"
#include "sim/harness.h"

namespace {

using sim::UInt32;

void writeBoardIdentification()
{
    const UInt32 board = 4, processor = 2;
    std::memcpy(sim::boardMemory() + SAMPLE_REG_BOARD_ID, &board, sizeof board);
    std::memcpy(sim::boardMemory() + SAMPLE_REG_PROCESSOR_ID, &processor, sizeof processor);
}

UInt32 poolBlocksInUse()
{
    MempoolInfo info;
    EXPECT_EQ(zemMempoolGetInfo(zemDefaultMemPool, &info), 0u);
    return info.nbUsedBlocks;
}

bool logHolds(const char *text) { return sim::log().find(text) != std::string::npos; }

// Loads the driver with the n-th call of kind failing; whether the load
// failed. Every failure in the driver's load is fatal to it, so a load that
// succeeds made fewer than n such calls. Everything the driver took must be
// back after a failed load or after the unload, and the machine must end as
// it began.
bool loadWithFault(sim::Fault kind, UInt32 n)
{
    sim::boot();
    writeBoardIdentification();
    UInt32 pages = sim::pagesInUse();
    UInt32 records = sim::kmallocInUse();
    EXPECT_EQ(sim::insmod(), 0);
    UInt32 blocks = poolBlocksInUse();

    sim::failAfter(kind, n);
    int result = sim::insmod(SAMPLE_DRIVER_PATH);
    sim::clearFaults();
    if (result == 0) {
        sim::run();
        sim::rmmod(SAMPLE_DRIVER_PATH);
    } else {
        EXPECT_EQ(result, -33) << "fault " << n;
        EXPECT_TRUE(logHolds("source/drivers/Linux/osal/zemOsalKernel: Error raised during driver call")) << "fault " << n;
    }
    EXPECT_EQ(poolBlocksInUse(), blocks) << "fault " << n << ": default-pool blocks left by the driver";
    EXPECT_TRUE(sim::procTree().empty()) << "fault " << n << ": /proc entries left by the driver";
    sim::rmmod();
    EXPECT_EQ(sim::pagesInUse(), pages) << "fault " << n;
    EXPECT_EQ(sim::kmallocInUse(), records) << "fault " << n;
    sim::halt();
    return result != 0;
}

TEST(SampleDriverLoad, EveryFailureGivesEverythingBack)
{
    struct Case {
        sim::Fault kind;
        UInt32 atLeast;  // calls of that kind that the load makes
    } cases[] = {
        {sim::Fault::Kmalloc, 2},       // the /proc walk: a name buffer and an entry per directory
        {sim::Fault::Pages, 4},         // the four frame buffers
        {sim::Fault::KernelThread, 2},  // the producer and the consumer
    };
    for (const Case &c : cases) {
        UInt32 n = 1;
        while (loadWithFault(c.kind, n))
            n++;
        EXPECT_GE(n - 1, c.atLeast) << "failed loads for fault kind " << static_cast<int>(c.kind);
    }
}

class SampleDriverRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::boot();
        writeBoardIdentification();
        ASSERT_EQ(sim::insmod(), 0);
        ASSERT_EQ(sim::insmod(SAMPLE_DRIVER_PATH), 0);
        request_ = reinterpret_cast<sampleRequestFun>(sim::symbol(SAMPLE_REQUEST_SYMBOL));
        ASSERT_NE(request_, nullptr);
        sim::enter(sim::newProcess());
    }
    void TearDown() override
    {
        sim::run();
        sim::rmmod(SAMPLE_DRIVER_PATH);
        sim::rmmod();
        sim::halt();
    }
    sampleRequestFun request_ = nullptr;
};

TEST_F(SampleDriverRequests, RequestsThatCannotBeServedSayWhy)
{
    UInt32 value = 0;
    EXPECT_EQ(request_(99, &value), -22);
    EXPECT_EQ(request_(SAMPLE_CHECK_BUFFER, &value), -16);
    EXPECT_EQ(request_(SAMPLE_RELEASE_BUFFER, &value), -16);
    ASSERT_EQ(request_(SAMPLE_MAP_BUFFER, &value), 0);
    EXPECT_TRUE(sim::mapped(sim::currentProcess(), value));
    UInt32 second = 0;
    EXPECT_EQ(request_(SAMPLE_MAP_BUFFER, &second), -16);
    EXPECT_EQ(request_(SAMPLE_RELEASE_BUFFER, &second), 0);
    EXPECT_FALSE(sim::mapped(sim::currentProcess(), value));
}

TEST_F(SampleDriverRequests, ReleasingMemoryOutsideTheBoardPoolEndsTheRequest)
{
    UInt32 address = SAMPLE_BOARD_BUS + SAMPLE_BOARD_MAPPED_BYTES;
    EXPECT_EQ(request_(SAMPLE_RELEASE_BOARD, &address), -33);
    EXPECT_TRUE(logHolds("fatal  : sample: board address 0x80100000 is not memory of the board's pool\n"));
    EXPECT_TRUE(logHolds("by library Sample driver : file examples/sample_driver/requests,"));
}

}  // namespace
