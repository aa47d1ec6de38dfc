// The template driver's tests: copy this file with the driver. Each test
// runs on a freshly booted host with the module and the driver loaded, and
// fails when the driver leaves anything behind after its unload.
#include <string>

#include <sim/driver_test.h>

#include "osal/runtime.h"
#include "template_driver.h"

namespace {

class TemplateDriver : public sim::DriverTest {
protected:
    int request(UInt32 code, UInt32 *value)
    {
        return call<int (*)(UInt32, UInt32 *)>("templateRequest")(code, value);
    }

    bool logHolds(const std::string &text) { return sim::log().find(text) != std::string::npos; }
};

TEST_F(TemplateDriver, RequestsGiveTheirResults)
{
    struct Case {
        UInt32 code;
        UInt32 value;
        int result;
        UInt32 valueAfter;
    } cases[] = {
        {TEMPLATE_ADD, 5, 0, 5},
        {TEMPLATE_ADD, 7, 0, 12},
        {99, 1, -22, 1},  // a request the driver does not know
    };
    for (const Case &c : cases) {
        UInt32 value = c.value;
        EXPECT_EQ(request(c.code, &value), c.result) << "request " << c.code;
        EXPECT_EQ(value, c.valueAfter) << "request " << c.code;
    }
    EXPECT_TRUE(logHolds("template: loaded"));
}

// A fatal condition ends the request with GUARD_RAISED; the backtrace names the
// driver's file and the line of its record.
TEST_F(TemplateDriver, AFatalConditionEndsTheRequestWithItsRecord)
{
    UInt32 value = 0;
    EXPECT_EQ(request(TEMPLATE_FAIL, &value), GUARD_RAISED);
    EXPECT_TRUE(logHolds("fatal  : template: failed on request"));
    EXPECT_TRUE(logHolds("-> Error  1 by library Template driver : file examples/driver_template/template_driver,\tline "));
}

// A request made by a user program waits for an event; a signal ends the
// wait with GUARD_RESTART, so that the kernel restarts the call. A posted event ends
// it with 0.
TEST_F(TemplateDriver, ASignalEndsAWaitAndTheKernelRestartsTheCall)
{
    sim::Task *waiter = sim::spawn("waiter", [this] {
        sim::enter(sim::newProcess());
        UInt32 value = 0;
        return request(TEMPLATE_WAIT, &value);
    });
    const UInt32 signalAt = sim::jiffies() + 10;
    sim::signal(waiter, signalAt);
    waitFor(waiter);
    ASSERT_TRUE(sim::finished(waiter));
    EXPECT_EQ(sim::exitCode(waiter), GUARD_RESTART);
    EXPECT_EQ(sim::jiffies(), signalAt) << "the wait ended at the signal";

    EXPECT_EQ(inUserProcess("poster", [this] {
                  UInt32 value = 0;
                  return request(TEMPLATE_POST, &value) + request(TEMPLATE_WAIT, &value);
              }),
              0);
}

// Every load that fails (at each kmalloc it makes: the /proc walk) gives
// -33 and keeps nothing: the fixture's leak check says so at the end.
TEST_F(TemplateDriver, EveryFailedLoadGivesEverythingBack)
{
    unloadDriver();
    UInt32 n = 1;
    for (;; n++) {
        sim::clearLog();
        sim::failAfter(sim::Fault::Kmalloc, n);
        int result = loadDriver();
        sim::clearFaults();
        if (result == 0)
            break;  // the load made fewer than n such calls
        EXPECT_EQ(result, -33) << "fault " << n;
        EXPECT_TRUE(logHolds("fatal  : template: no /proc/template")) << "fault " << n;
        EXPECT_TRUE(sim::procTree().empty()) << "fault " << n;
    }
    EXPECT_GT(n, 1u) << "no load failed";
}

}  // namespace
