// A program that does not ask for the desk's checks (a plain test, the
// benchmarks) runs the modules' calls unwrapped. The module's queue sleeps
// in its own call of osalSemP, an import that the desk would wrap; the
// sleeper is then told by the kernel's wait, and nothing is recorded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "osal.h"
#include "sim/harness.h"
#include "sim/osal_check.h"

namespace {

TEST(Unasked, TheModulesCallsReachTheModuleUnwrapped)
{
    sim::boot();
    ASSERT_EQ(sim::insmod(), 0);
    OsalQueue queue;
    ASSERT_EQ(osalQueueCreate(1, &queue), 0u);
    std::uint64_t before = sim::check::nextSerial();
    sim::Task *getter = sim::spawn("getter", [queue] {
        UInt32 item = 0;
        return osalQueueGet(queue, &item) == 0 ? static_cast<int>(item) : -1;
    });
    sim::sleep(1);
    ASSERT_FALSE(sim::finished(getter));
    EXPECT_THAT(sim::check::waitText(getter), testing::StartsWith("__down_interruptible"));
    EXPECT_EQ(osalQueuePut(queue, 7), 0u);
    sim::sleep(1);
    ASSERT_TRUE(sim::finished(getter));
    EXPECT_EQ(sim::exitCode(getter), 7);
    EXPECT_EQ(osalQueueDelete(queue), 0u);
    EXPECT_EQ(sim::check::nextSerial(), before) << "records made without the checks asked for";
    sim::rmmod();
    sim::halt();
}

}  // namespace
