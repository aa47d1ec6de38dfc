// The sample driver on the stand-in kernel: a load that fails at any
// allocation, thread or mapping gives back everything it got, requests that
// cannot be served say why, and its status file reads. The fixture fails
// each test on whatever the driver leaves behind at its unload.
#include <cerrno>
#include <cstring>
#include <string>

#include <sim/driver_test.h>

#include "sample_device.h"

namespace {

using sim::UInt32;

class SampleDriver : public sim::DriverTest {
protected:
    // The board's identification registers, read at load.
    void prepare() override
    {
        const UInt32 board = 4, processor = 2;
        std::memcpy(sim::boardMemory() + SAMPLE_REG_BOARD_ID, &board, sizeof board);
        std::memcpy(sim::boardMemory() + SAMPLE_REG_PROCESSOR_ID, &processor, sizeof processor);
    }

    int request(UInt32 code, UInt32 *value) { return call<sampleRequestFun>(SAMPLE_REQUEST_SYMBOL)(code, value); }

    bool logHolds(const char *text) { return sim::log().find(text) != std::string::npos; }
};

// Every failure in the driver's load is fatal to it, so a load that
// succeeds made fewer than n calls of that kind.
TEST_F(SampleDriver, EveryFailedLoadGivesEverythingBack)
{
    struct Case {
        sim::Fault kind;
        UInt32 atLeast;  // calls of that kind that the load makes
    } cases[] = {
        {sim::Fault::Kmalloc, 3},       // the /proc walk (a name buffer, an entry per directory), the status file
        {sim::Fault::Pages, 4},         // the four frame buffers
        {sim::Fault::KernelThread, 2},  // the producer and the consumer
    };
    for (const Case &c : cases) {
        UInt32 n = 1;
        for (;; n++) {
            unloadDriver();
            sim::clearLog();
            sim::failAfter(c.kind, n);
            int result = loadDriver();
            sim::clearFaults();
            if (result == 0)
                break;
            EXPECT_EQ(result, -33) << "fault " << n;
            EXPECT_TRUE(logHolds("source/drivers/Linux/osal/zemOsalKernel: Error raised during driver call"))
                << "fault " << n;
            EXPECT_EQ(leaks(), std::vector<std::string>()) << "fault " << n;
        }
        EXPECT_GE(n - 1, c.atLeast) << "failed loads for fault kind " << static_cast<int>(c.kind);
        waitFor();
    }
}

TEST_F(SampleDriver, RequestsThatCannotBeServedSayWhy)
{
    sim::enter(sim::newProcess());
    UInt32 value = 0;
    EXPECT_EQ(request(99, &value), -22);
    EXPECT_EQ(request(SAMPLE_CHECK_BUFFER, &value), -16);
    EXPECT_EQ(request(SAMPLE_RELEASE_BUFFER, &value), -16);
    ASSERT_EQ(request(SAMPLE_MAP_BUFFER, &value), 0);
    EXPECT_TRUE(sim::mapped(sim::currentProcess(), value));
    UInt32 second = 0;
    EXPECT_EQ(request(SAMPLE_MAP_BUFFER, &second), -16);
    EXPECT_EQ(request(SAMPLE_RELEASE_BUFFER, &second), 0);
    EXPECT_FALSE(sim::mapped(sim::currentProcess(), value));
}

TEST_F(SampleDriver, TheStatusFileGivesTheStatusLine)
{
    std::string text;
    ASSERT_EQ(sim::procRead("zembla/board0/status", text), 0);
    EXPECT_EQ(text.rfind("board Zembla Simulator, processor Zembla Technologies Inc. QEL15; stream 1: ", 0), 0u)
        << text;
    const std::string tail = "; user buffer checks 0\n";
    EXPECT_TRUE(text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
        << text;
    EXPECT_EQ(sim::procWrite("zembla/board0/status", "x"), -EIO) << "the file is read-only";
}

TEST_F(SampleDriver, ReleasingMemoryOutsideTheBoardPoolEndsTheRequest)
{
    UInt32 address = SAMPLE_BOARD_BUS + SAMPLE_BOARD_MAPPED_BYTES;
    EXPECT_EQ(request(SAMPLE_RELEASE_BOARD, &address), -33);
    EXPECT_TRUE(logHolds("fatal  : sample: board address 0x80100000 is not memory of the board's pool\n"));
    EXPECT_TRUE(logHolds("by library Sample driver : file examples/sample_driver/requests,"));
}

}  // namespace
