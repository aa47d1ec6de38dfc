// The machine: boot and halt, the init task, the log, kmalloc, the
// interrupt mask and fault injection.
#include <gmock/gmock.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/kernel_calls.h"
#include "support/mm_calls.h"
#include "sim/check.h"
#include "sim/harness.h"
#include "support/machine.h"

namespace {

using Machine = BootedMachine;

TEST(MachineCycle, BootMakesTheCallerInitAndHaltEndsIt)
{
    EXPECT_FALSE(sim::booted());
    // Goes round three times, so that a boot after a halt is checked as well as the first one;
    // init must get pid 1 each time.
    for (int cycle = 0; cycle < 3; cycle++) {
        sim::boot();
        EXPECT_TRUE(sim::booted());
        kernel::TaskStruct *init = get_current();
        EXPECT_STREQ(init->comm, "init");
        EXPECT_EQ(init->pid, 1);
        EXPECT_EQ(init->tgid, 1);
        EXPECT_NE(init->mm, nullptr) << "init belongs to a user process";
        EXPECT_EQ(sim::currentProcess(), sim::currentProcess());
        EXPECT_STREQ(sim::taskName(sim::current()), "init");
        sim::halt();
        EXPECT_FALSE(sim::booted());
    }
}

TEST(MachineCycle, OptionsSetTheClockAndTheRam)
{
    sim::Options options;
    // 256 ticks before a 32-bit tick count wraps to 0.
    options.startJiffies = 0xFFFFFF00u;
    options.ramBytes = 4u << 20;
    sim::boot(options);
    EXPECT_EQ(sim::jiffies(), 0xFFFFFF00u);
    EXPECT_EQ(jiffies, 0xFFFFFF00ul);
    // 4 MiB less the reserved first megabyte: 768 pages, the largest order-9 area.
    EXPECT_NE(__get_free_pages(kernel::gfpKernel, 9), 0ul);
    // The first area took 512 of the 768 pages; the 256 left cannot make another of that order.
    EXPECT_EQ(__get_free_pages(kernel::gfpKernel, 9), 0ul);
    sim::halt();
}

// The first machine is halted with a block, eight pages, a log line, an armed fault and two
// unfinished tasks left behind. The second must show none of them.
TEST(MachineCycle, NothingLeaksIntoTheNextMachine)
{
    sim::boot();
    ASSERT_NE(kmem_cache_alloc(malloc_sizes[0].cache, kernel::gfpKernel), nullptr);
    ASSERT_NE(__get_free_pages(kernel::gfpKernel, 3), 0ul);
    printk("left over\n");
    sim::failAfter(sim::Fault::Kmalloc, 5);
    sim::spawn("sleeper", [] {
        sim::sleep(100000);
        return 0;
    });
    sim::spawn("never-run", [] { return 0; });
    sim::halt();

    sim::boot();
    EXPECT_EQ(sim::kmallocInUse(), 0u);
    EXPECT_EQ(sim::pagesInUse(), 0u);
    EXPECT_EQ(sim::log(), "");
    EXPECT_EQ(sim::jiffies(), 0u);
    EXPECT_EQ(get_current()->pid, 1);
    // The fault was armed for the fifth call, so five calls are needed to show that it is gone.
    for (int i = 0; i < 5; i++) {
        void *block = __kmalloc(10, kernel::gfpKernel);
        EXPECT_NE(block, nullptr) << "a fault of the last machine hit call " << i + 1;
        kfree(block);
    }
    // The one task is init, which counts as created.
    EXPECT_EQ(sim::stats().tasksCreated, 1u);
    sim::halt();
}

TEST_F(Machine, PrintkPiecesContinueALine)
{
    printk("one");
    printk(" %d", 2);
    EXPECT_TRUE(sim::logLines().empty()) << "a line without its newline is not complete";
    printk(" three\nfour\n\nfive");
    // The log holds the unfinished "five" too, while logLines leaves it out until a newline ends
    // it. The empty line between two newlines counts as a line.
    EXPECT_EQ(sim::log(), "one 2 three\nfour\n\nfive");
    EXPECT_EQ(sim::logLines(), (std::vector<std::string>{"one 2 three", "four", ""}));
    sim::clearLog();
    EXPECT_EQ(sim::log(), "");
    EXPECT_TRUE(sim::logLines().empty());
}

// "x=42" and its newline are five characters.
TEST_F(Machine, PrintkReturnsTheLengthWritten) { EXPECT_EQ(printk("%s=%d\n", "x", 42), 5); }

// A line carries the tick at which its first piece was printed, not the one at which it was
// completed: the line begun at 0 and ended at 7 is reported with 0.
TEST_F(Machine, LogObserverGetsLinesWithTheirTick)
{
    std::vector<std::pair<sim::UInt32, std::string>> seen;
    sim::setLogObserver([&](sim::UInt32 tick, const std::string &line) { seen.emplace_back(tick, line); });
    printk("begun at 0, ");
    sim::sleep(7);
    printk("ended at 7\nat 7\n");
    // The observer holds a reference to the local vector, so it must be removed before the test
    // returns.
    sim::setLogObserver(nullptr);
    printk("unseen\n");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(0u, std::string("begun at 0, ended at 7")));
    EXPECT_EQ(seen[1], std::make_pair(7u, std::string("at 7")));
}

TEST(MachineLog, EchoCopiesCompleteLinesToStandardError)
{
    sim::Options options;
    options.echoLog = true;
    sim::boot(options);
    // Capturing starts after the boot and stops before the halt, so only these two printk calls
    // can add to the text. "rest" has no newline and is not echoed.
    testing::internal::CaptureStderr();
    printk("half ");
    printk("line\nrest");
    std::string echoed = testing::internal::GetCapturedStderr();
    sim::halt();
    EXPECT_EQ(echoed, "half line\n");
}

TEST_F(Machine, KmallocCachesAreThePowersOfTwoUpTo128KiB)
{
    std::vector<std::size_t> sizes;
    // An entry of size 0 ends the table.
    for (int i = 0; malloc_sizes[i].size != 0; i++) {
        sizes.push_back(malloc_sizes[i].size);
        EXPECT_NE(malloc_sizes[i].cache, nullptr);
    }
    std::vector<std::size_t> expected;
    for (std::size_t size = 32; size <= 131072; size *= 2)
        expected.push_back(size);
    EXPECT_EQ(sizes, expected);
}

TEST_F(Machine, KmallocCountsItsBlocks)
{
    void *a = kmem_cache_alloc(malloc_sizes[0].cache, kernel::gfpKernel);
    void *b = __kmalloc(100, kernel::gfpAtomic);
    // A request for 0 bytes still gives a block that is counted and has to be freed.
    void *c = __kmalloc(0, kernel::gfpKernel);
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    EXPECT_EQ(sim::kmallocInUse(), 3u);
    std::memset(b, 1, 128);  // the whole 128-byte block of its cache is usable
    kfree(a);
    kfree(nullptr);
    kfree(b);
    kfree(c);
    EXPECT_EQ(sim::kmallocInUse(), 0u);
}

TEST_F(Machine, KmallocAboveTheLargestCacheFails)
{
    EXPECT_EQ(__kmalloc(131073, kernel::gfpKernel), nullptr);
    void *largest = __kmalloc(131072, kernel::gfpKernel);
    EXPECT_NE(largest, nullptr);
    kfree(largest);
}

// A new block comes filled with a pattern instead of zeroes, so code that counts on cleared memory
// shows itself.
TEST_F(Machine, KmallocDoesNotClearBlocks)
{
    unsigned char *block = static_cast<unsigned char *>(__kmalloc(64, kernel::gfpKernel));
    EXPECT_EQ(block[0], 0x5a);
    EXPECT_EQ(block[63], 0x5a);
    kfree(block);
}

using MachineDeath = BootedMachine;

// Covers a pointer that kmalloc never gave and a block freed twice. EXPECT_DEATH runs its
// statement in a child process, so the test itself goes on after each.
TEST_F(MachineDeath, KfreeOfAForeignPointerIsABug)
{
    int local = 0;
    EXPECT_DEATH(kfree(&local), "BUG: kfree of .*which is no block of kmalloc");
    void *block = __kmalloc(8, kernel::gfpKernel);
    kfree(block);
    EXPECT_DEATH(kfree(block), "BUG: kfree of");
}

TEST_F(MachineDeath, KernelCallsFromAForeignHostThreadAreBugs)
{
    EXPECT_DEATH(
        {
            std::thread intruder([] { printk("from nowhere\n"); });
            intruder.join();
        },
        "BUG: printk called from a host thread that does not hold the CPU");
}

// Uses plain TEST because the BootedMachine fixture would have the machine up.
TEST(MachineDownDeath, KernelCallsWhileTheMachineIsDownAreBugs)
{
    EXPECT_DEATH(get_current(), "BUG: get_current called while the machine is down");
}

struct FaultCase {
    sim::Fault kind;
    const char *name;
};

// Calls of one fault kind: each returns whether it failed.
bool callOnce(sim::Fault kind)
{
    switch (kind) {
    case sim::Fault::Kmalloc: {
        // Alternates between the two ways to get a block, so the fault count must be shared by
        // both. The 40 bytes go through __kmalloc, the other call takes the 128-byte cache
        // directly.
        static int round = 0;
        void *block = (round++ % 2 == 0) ? __kmalloc(40, kernel::gfpKernel)
                                         : kmem_cache_alloc(malloc_sizes[2].cache, kernel::gfpKernel);
        kfree(block);
        return block == nullptr;
    }
    case sim::Fault::Pages: {
        unsigned long area = __get_free_pages(kernel::gfpFs, 1);
        // Also reached after a failed call, with area 0, which free_pages has to accept.
        free_pages(area, 1);
        return area == 0;
    }
    case sim::Fault::KernelThread: {
        // The new thread is only created here; the test lets it run at its end.
        int pid = kernel_thread([](void *) { return 0; }, nullptr, 0);
        return pid < 0;
    }
    // The suite below has no case for this kind.
    case sim::Fault::Mmap:
        break;
    }
    return false;
}

class FaultInjection : public BootedMachine, public testing::WithParamInterface<FaultCase> {};

// For each n from 1 to 4 only call n of six may fail. The calls after it show that the fault fires
// once, and the next failAfter starts counting afresh.
TEST_P(FaultInjection, TheNthCallFailsOnce)
{
    sim::Fault kind = GetParam().kind;
    for (unsigned n = 1; n <= 4; n++) {
        sim::failAfter(kind, n);
        for (unsigned call = 1; call <= 6; call++)
            EXPECT_EQ(callOnce(kind), call == n) << "failAfter(" << n << "), call " << call;
    }
    // Arms the second call and disarms it before any call is made, so all three must succeed.
    sim::failAfter(kind, 2);
    sim::clearFaults();
    for (unsigned call = 1; call <= 3; call++)
        EXPECT_FALSE(callOnce(kind));
    // Lets the threads of the KernelThread case finish. There are 23: 24 calls less 4 failures,
    // and the 3 after clearFaults.
    sim::run();
}

TEST_F(Machine, KernelThreadFailureIsMinusEnomem)
{
    sim::failAfter(sim::Fault::KernelThread, 1);
    // -12 is -ENOMEM. The task count stays at 1, for init alone, so a failed call creates no task.
    EXPECT_EQ(kernel_thread([](void *) { return 0; }, nullptr, 0), -12);
    EXPECT_EQ(sim::stats().tasksCreated, 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultInjection,
                         testing::Values(FaultCase{sim::Fault::Kmalloc, "Kmalloc"},
                                         FaultCase{sim::Fault::Pages, "Pages"},
                                         FaultCase{sim::Fault::KernelThread, "KernelThread"}),
                         [](const testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

TEST_F(Machine, InterruptMaskNestsAndRestores)
{
    unsigned long outer = local_irq_save_flags();
    unsigned long inner = local_irq_save_flags();
    EXPECT_NE(outer, inner) << "the outer save saw interrupts enabled, the inner one masked";
    // Restoring puts back the state that was saved, which for the inner flags is "masked". The
    // order matters: restoring the outer flags first would leave the interrupts masked at the end.
    local_irq_restore_flags(inner);
    // Still masked: a call that cannot sleep is allowed.
    void *block = __kmalloc(16, kernel::gfpAtomic);
    unsigned long area = __get_free_pages(kernel::gfpFs, 0);
    EXPECT_NE(block, nullptr);
    EXPECT_NE(area, 0ul);
    kfree(block);
    free_pages(area, 0);
    local_irq_restore_flags(outer);
    // Enabled again: sleeping is allowed.
    sim::sleep(1);
    block = __kmalloc(16, kernel::gfpKernel);
    kfree(block);
}

struct MaskedCall {
    const char *name;
    // A plain function pointer, so the lambdas in the table can capture nothing and reach their
    // queue and locks at namespace scope.
    void (*call)();
    const char *reported;  // the call that the report names
    bool sleepsForever;    // made by a task of its own, which halt ends
    bool inAddressSpace = false;  // made holding the address-space lock, taken before the mask
};

class MaskedSleep : public BootedMachine, public testing::WithParamInterface<MaskedCall> {};

// Reported at the call, in the log, with the place that masked the
// interrupts; the task goes on (or sleeps, with interrupts enabled again).
TEST_P(MaskedSleep, IsReportedAtTheCallAndTheTaskGoesOn)
{
    const MaskedCall &masked = GetParam();
    bool returned = false;
    auto careless = [&returned, &masked] {
        // Taken before the mask because down_write may sleep itself. Under the mask it would be
        // the first call reported, and the one under test would not be, as a stretch gives one
        // report.
        if (masked.inAddressSpace)
            down_write(&kernel::currentMm()->mmap_sem);
        unsigned long flags = local_irq_save_flags();
        masked.call();
        local_irq_restore_flags(flags);
        if (masked.inAddressSpace)
            up_write(&kernel::currentMm()->mmap_sem);
        returned = true;
        return 0;
    };
    std::string task = "\"init\"(1)";
    // init runs the test, so a sleep without end has to happen in another task. That task is the
    // second one made, hence the 2 in the report.
    if (masked.sleepsForever) {
        sim::spawn("careless", careless);
        sim::run();
        task = "\"careless\"(2)";
    } else {
        careless();
    }
    // A call that never wakes must not have come back by now; every other one must have returned
    // despite the report.
    EXPECT_EQ(returned, !masked.sleepsForever);
    std::vector<std::string> reports = sim::check::maskedSleeps();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], testing::StartsWith("BUG: " + std::string(masked.reported) +
                                                " may sleep, but local interrupts are masked, in task " + task + "\n"));
    EXPECT_THAT(reports[0], testing::ContainsRegex("\n  local interrupts masked at .*tests/platform/machine_test.cpp"));
    EXPECT_THAT(reports[0], testing::HasSubstr("\n  backtrace:\n    #0 "));
    // The report has several lines but logLines splits at newlines, so only its first line is
    // looked for.
    EXPECT_THAT(sim::logLines(), testing::Contains(reports[0].substr(0, reports[0].find('\n'))));
}

kernel::WaitQueueHead maskedQueue;
// Starts at 0 and is never raised, so down has to wait.
kernel::Semaphore maskedSemaphore(0);
kernel::RwSemaphore maskedLock;

// Where a case makes two calls that may sleep, such as ioremap and then iounmap, the report names
// the first. The "down" case is reported as __down_interruptible, the kernel call it ends up in
// when the semaphore is not free.
INSTANTIATE_TEST_SUITE_P(
    Calls, MaskedSleep,
    testing::Values(
        MaskedCall{"kmalloc", [] { kfree(__kmalloc(16, kernel::gfpKernel)); }, "__kmalloc", false},
        MaskedCall{"kmem_cache_alloc", [] { kfree(kmem_cache_alloc(malloc_sizes[0].cache, kernel::gfpWait)); },
                   "kmem_cache_alloc", false},
        MaskedCall{"pages", [] { free_pages(__get_free_pages(kernel::gfpKernel, 0), 0); }, "__get_free_pages", false},
        MaskedCall{"kernel_thread", [] { kernel_thread([](void *) { return 0; }, nullptr, 0); }, "kernel_thread",
                   false},
        MaskedCall{"sleep_on", [] { interruptible_sleep_on(&maskedQueue); }, "interruptible_sleep_on", true},
        MaskedCall{"sleep_on_timeout", [] { interruptible_sleep_on_timeout(&maskedQueue, 5); },
                   "interruptible_sleep_on_timeout", false},
        MaskedCall{"down", [] { kernel::down(&maskedSemaphore); }, "__down_interruptible", true},
        MaskedCall{"down_write", [] { down_write(&maskedLock); up_write(&maskedLock); }, "down_write", false},
        MaskedCall{"daemonize", [] { daemonize("masked"); }, "daemonize", false},
        MaskedCall{"ioremap", [] { iounmap(ioremap(0x80000000ul, 4096)); }, "ioremap", false},
        MaskedCall{"iounmap", [] { iounmap(nullptr); }, "iounmap", false},
        MaskedCall{"create_proc_entry", [] { create_proc_entry("masked", 0x4000, nullptr); }, "create_proc_entry",
                   false},
        MaskedCall{"do_mmap_pgoff", [] { do_mmap_pgoff(nullptr, 0, 4096, 3, 0x62, 0); }, "do_mmap_pgoff", false, true},
        MaskedCall{"do_munmap", [] { do_munmap(kernel::currentMm(), 0x60000000ul, 4096); }, "do_munmap", false,
                   true},
        MaskedCall{"harness_sleep", [] { sim::sleep(1); }, "sim::sleep", false},
        MaskedCall{"harness_run", [] { sim::run(); }, "sim::run", false}),
    [](const testing::TestParamInfo<MaskedCall> &info) { return info.param.name; });

// One report per stretch of masked interrupts: the first call of each.
TEST_F(Machine, AMaskedStretchIsReportedOnce)
{
    unsigned long flags = local_irq_save_flags();
    kfree(__kmalloc(16, kernel::gfpKernel));
    free_pages(__get_free_pages(kernel::gfpKernel, 0), 0);
    local_irq_restore_flags(flags);
    EXPECT_EQ(sim::check::maskedSleeps().size(), 1u);
    // Masking again after the restore opens a new stretch, so the next call that may sleep is
    // reported too. The list keeps the earlier report, hence two.
    flags = local_irq_save_flags();
    free_pages(__get_free_pages(kernel::gfpKernel, 0), 0);
    local_irq_restore_flags(flags);
    std::vector<std::string> reports = sim::check::maskedSleeps();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_THAT(reports[1], testing::StartsWith("BUG: __get_free_pages may sleep"));
}

// The spawn and the run are both in the statement, so the task ends in the child process. It drops
// the saved flags and returns, still masked.
TEST_F(MachineDeath, ATaskEndingWithInterruptsMaskedIsABug)
{
    EXPECT_DEATH(
        {
            sim::spawn("careless", [] {
                local_irq_save_flags();
                return 0;
            });
            sim::run();
        },
        "BUG: the task ended with local interrupts masked \\(task 2 \"careless\"\\)");
}

}  // namespace
