// Sleeping: the conversion of nanoseconds to ticks, measured on the virtual
// clock, the refusal of durations too long to convert, and signals.
#include "services.h"

namespace {

using namespace services;

class Sleep : public LoadedModule {};

// The first duration refused, and the first whose product with the tick
// rate would wrap past 2^64.
constexpr UInt64 kRefused = 9223372032854776ull;
constexpr UInt64 kWraps = 73786976294838207ull;

UInt32 sleptTicks(UInt64 nanoseconds, UInt32 *result)
{
    const UInt32 before = sim::jiffies();
    *result = osalThreadSleep(nanoseconds);
    return sim::jiffies() - before;
}

TEST_F(Sleep, DurationsBecomeTheCeilingOfTheirTicks)
{
    struct Case {
        UInt64 nanoseconds;
        UInt32 ticks;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {4000000, 1},
        {4000001, 2},
        {1000000000, 250},
        {2000000000, 500},
        {10000000000ull, 2501},            // shifted: slightly long
        {86400000000000ull, 21637989},     // one day
        {kRefused - 1, 4294967295u},       // slept in pieces, the clock wraps
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nanoseconds);
        UInt32 result = 99;
        EXPECT_EQ(sleptTicks(c.nanoseconds, &result), c.ticks);
        EXPECT_EQ(result, 0u);
    }
}

TEST_F(Sleep, DurationsTooLongToConvertAreRefusedWithoutSleeping)
{
    const UInt64 refused[] = {kRefused, kRefused + 1, kWraps, kWraps + 1000, ~0ull};
    for (UInt64 nanoseconds : refused) {
        SCOPED_TRACE(nanoseconds);
        UInt32 result = 0;
        EXPECT_EQ(sleptTicks(nanoseconds, &result), 0u);
        EXPECT_EQ(result, OSAL_TOO_LONG);
        EXPECT_EQ(errors().count, 1u);
        EXPECT_TRUE(isRecord(errors().records[0], OSAL_TOO_LONG, kKernelUnit, "(failed: den32 != 0)"));
    }
}

TEST_F(Sleep, SignalEndsTheSleepWithThree)
{
    struct Case {
        UInt64 nanoseconds;
        UInt32 signalAfter;
    };
    // The second sleep needs more than one timed sleep of the kernel: the
    // signal ends the whole of it, not just a piece.
    const Case cases[] = {{1000000000, 10}, {kRefused - 1, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nanoseconds);
        UInt32 result = 0;
        sim::signal(sim::current(), sim::jiffies() + c.signalAfter);
        EXPECT_EQ(sleptTicks(c.nanoseconds, &result), c.signalAfter);
        EXPECT_EQ(result, OSAL_INTERRUPTED);
        EXPECT_EQ(errors().count, 1u);
        EXPECT_TRUE(isRecord(errors().records[0], OSAL_INTERRUPTED, kKernelUnit, "(raised)"));
        sim::clearSignal(sim::current());
    }
}

}  // namespace
