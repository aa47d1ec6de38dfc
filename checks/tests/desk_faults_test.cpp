// What the fixture makes of a user program's request that goes wrong: a
// call that may sleep with local interrupts masked fails the test with its
// report, and the tests after it still run; a wait that nothing can end
// fails the test at once, with what every sleeper waits on, before any
// virtual time has passed.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include <sim/driver_test.h>

namespace {

using DeskFaults = sim::DriverTest;

TEST_F(DeskFaults, AMaskedSleepFailsTheTestWithItsReport)
{
    EXPECT_NONFATAL_FAILURE(inUserProcess("requser", [this] { return call<int (*)()>("maskedTake")(); }),
                            "BUG: osalSemP may sleep, but local interrupts are masked, in task \"requser\"");
    EXPECT_THAT(sim::logLines(),
                testing::Contains(testing::MatchesRegex(
                    "  local interrupts masked at maskedTake.*\\(checks/tests/desk_faults_driver.cpp:17\\)")));
    EXPECT_THAT(sim::logLines(), testing::Contains(testing::MatchesRegex(
                                     "    #0 maskedTake.*\\(checks/tests/desk_faults_driver.cpp:18\\)")));
}

TEST_F(DeskFaults, TheNextTestRunsAndPasses)
{
    EXPECT_EQ(inUserProcess("requser", [this] { return call<int (*)()>("giveNever")(); }), 0);
    EXPECT_EQ(inUserProcess("requser", [this] { return call<int (*)()>("waitForNever")(); }), 0);
}

TEST_F(DeskFaults, AWaitNothingCanEndFailsAtOnceWithTheSleepers)
{
    sim::UInt32 start = sim::jiffies();
    EXPECT_NONFATAL_FAILURE(inUserProcess("requser", [this] { return call<int (*)()>("waitForNever")(); }),
                            "requser waits for something that never comes: every task sleeps without a timeout\n"
                            "  \"requser\"(2) sleeps in osalSemP of semaphore ");
    EXPECT_NONFATAL_FAILURE(inUserProcess("requser", [this] { return call<int (*)()>("waitForNever")(); }),
                            "(created at init_module");
    EXPECT_EQ(sim::jiffies(), start);
    call<int (*)()>("giveNever")();
    call<int (*)()>("giveNever")();
    waitFor();
}

}  // namespace
