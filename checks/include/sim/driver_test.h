// A GoogleTest fixture for a driver's tests: each test boots the simulated
// host, loads the module and the driver, runs its body (the test's
// requests), unloads both and fails on anything left behind: pool blocks,
// pools, page areas, kernel buffers and kmalloc records (each named with
// the place that took it), /proc entries, tasks still running, misuse
// warnings in the log, calls that may sleep made with local interrupts
// masked (each with its report), and pages or kmalloc records between the
// module's load and its unload. A driver that imports what no kernel offers (the C
// library's malloc, say) is refused by the loader, and the test fails
// with "refused <driver>: Unknown symbol <name>".
//
// Built by osal_add_driver_test(NAME DRIVER SOURCES...), which gives the
// test OSAL_DRIVER_PATH, the driver's file. A test reads
//     TEST_F(MyDriver, StatusIsOk) { EXPECT_EQ(call<int (*)(int)>("myRequest")(1), 0); }
// with `using MyDriver = sim::DriverTest;`.
#ifndef SIM_DRIVER_TEST_H
#define SIM_DRIVER_TEST_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/harness.h"
#include "sim/module_file.h"
#include "sim/osal_check.h"

namespace sim {

class DriverTest : public ::testing::Test {
protected:
    // Boot options; override for a smaller RAM, another tick counter. The
    // counter starts where the board's kernel starts it, 300 s before its wrap.
    virtual Options options() const
    {
        Options boot;
        boot.startJiffies = boardStartJiffies;
        return boot;
    }
    // Runs after boot, before the module's load: override to set up the
    // board (its registers in boardMemory()) as the driver expects it.
    virtual void prepare() {}
    // The driver's file; OSAL_DRIVER_PATH unless overridden.
    virtual const char *driverPath() const
    {
#ifdef OSAL_DRIVER_PATH
        return OSAL_DRIVER_PATH;
#else
        return nullptr;
#endif
    }

    void SetUp() override
    {
        check::recordAllocations();
        boot(options());
        prepare();
        pagesBefore_ = pagesInUse();
        kmallocBefore_ = kmallocInUse();
        moduleLoaded_ = insmod() == 0;
        ASSERT_TRUE(moduleLoaded_) << "the module did not load";
        baseline_ = check::baseline();
        ASSERT_NE(driverPath(), nullptr) << "no driver: build the test with osal_add_driver_test";
        ASSERT_EQ(loadDriver(), 0) << loadFailure();
    }

    void TearDown() override
    {
        unloadDriver();
        if (moduleLoaded_) {
            Stats counts = stats();
            EXPECT_EQ(counts.tasksCreated - counts.tasksEnded, 1u) << "tasks still running after the driver's unload";
            for (const std::string &leak : leaks())
                ADD_FAILURE() << "leak: " << leak;
            EXPECT_EQ(check::warnings(), 0u) << "misuse warnings (\"osal check:\") in the log";
            expectNoMaskedSleeps();
            rmmod();
            EXPECT_EQ(pagesInUse(), pagesBefore_) << "pages in use before the module's load and after its unload";
            EXPECT_EQ(kmallocInUse(), kmallocBefore_)
                << "kmalloc records in use before the module's load and after its unload";
        }
        halt();
    }

    // init_module of the driver, in the calling task; its result. The
    // driver is loaded when SetUp has passed: unload it first, for a test
    // of a load that fails (with failAfter, say).
    int loadDriver()
    {
        int result = insmod(driverPath());
        driverLoaded_ = result == 0;
        return result;
    }
    // Why the driver did not load: the imports the loader refused it for,
    // else its failed init_module.
    std::string loadFailure() const
    {
        ModuleFile file;
        std::string error, text;
        if (readModuleFile(driverPath(), file, error))
            for (const std::string &name : unknownSymbols(file))
                text += "refused " + moduleName(driverPath()) + ": Unknown symbol " + name + "\n";
        return text.empty() ? "init_module of " + std::string(driverPath()) + " failed" : text;
    }
    // What the driver has left behind so far (after unloadDriver or a
    // failed load), one line each; TearDown fails on these.
    std::vector<std::string> leaks() const { return check::leaksSince(baseline_); }
    // cleanup_module of the driver, when it is loaded.
    void unloadDriver()
    {
        if (driverLoaded_)
            rmmod(driverPath());
        driverLoaded_ = false;
    }

    // A function that the driver exports (EXPORT_SYMBOL), as another module
    // would call it; fails the test (and gives null) when there is none.
    template <typename Function>
    Function call(const char *name)
    {
        void *address = symbol(name);
        EXPECT_NE(address, nullptr) << "the driver exports no " << name;
        return reinterpret_cast<Function>(address);
    }

    // Runs fn as a user program: a task of a new process, as osalsim plays
    // one; waits (letting virtual time pass) until it ends and gives its
    // result. A task that does not end within limitTicks fails the test;
    // one that waits while every task sleeps without a timeout fails it at
    // once, with what each sleeper waits on. A call that may sleep made
    // with local interrupts masked fails it too, with its report.
    int inUserProcess(const char *name, std::function<int()> fn, UInt32 limitTicks = 60 * 250)
    {
        Task *task = spawn(name, [fn]() {
            enter(newProcess());
            return fn();
        });
        waitFor(task, limitTicks);
        expectNoMaskedSleeps();
        if (finished(task))
            return exitCode(task);
        if (timersPending()) {
            ADD_FAILURE() << name << " has not ended after " << limitTicks << " ticks";
        } else {
            std::string explanation;
            for (const std::string &line : check::sleepers())
                explanation += "\n  " + line;
            ADD_FAILURE() << name << " waits for something that never comes: every task sleeps without a timeout"
                          << explanation;
        }
        return -1;
    }

    // Fails the test once for each call that may sleep made with local
    // interrupts masked since the last look, with the call's report.
    void expectNoMaskedSleeps()
    {
        std::vector<std::string> reports = check::maskedSleeps();
        for (std::size_t report = maskedSleepsSeen_; report < reports.size(); report++)
            ADD_FAILURE() << reports[report];
        maskedSleepsSeen_ = reports.size();
    }

    // Lets the other tasks run, and time pass while they all sleep with a
    // timeout, until task has ended (null: until every other task has ended
    // or sleeps without a timeout), at most limitTicks.
    void waitFor(Task *task = nullptr, UInt32 limitTicks = 60 * 250)
    {
        for (UInt32 start = jiffies();; sleep(1)) {
            run();
            bool ended = task != nullptr && finished(task);
            if (ended || !timersPending() || jiffies() - start >= limitTicks)
                return;
        }
    }

private:
    UInt32 pagesBefore_ = 0;
    UInt32 kmallocBefore_ = 0;
    check::Baseline baseline_;
    bool moduleLoaded_ = false;
    bool driverLoaded_ = false;
    std::size_t maskedSleepsSeen_ = 0;
};

}  // namespace sim

#endif
