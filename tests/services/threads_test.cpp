// OSAL threads: creation with its checks and failures, the ways a thread
// ends, names, self, suspend and resume.
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "Libraries/Runtime/zemContexts.h"
#include "drivers/Linux/osal/osalKernel.h"
#include "services.h"

namespace {

using namespace services;

// Adds nothing to LoadedModule; it only gives these tests a suite name of their own.
class Threads : public LoadedModule {};

// Passed only where creation is expected to fail, so no test here relies on it running.
void idle(Pointer) {}

TEST_F(Threads, PrioritiesAreCheckedThenIgnored)
{
    // The edges of what is accepted: -1 passes by a clause of its own, and 0 and 98 bound the
    // range, since 98 < 100 - 1.
    const Int32 accepted[] = {-1, 0, 1, 98};
    for (Int32 prio : accepted) {
        SCOPED_TRACE(prio);
        Job job;
        job.body = [] {};
        // The thread gets the address of a job local to this pass, so sim::run() has to bring the
        // thread to its end before the job goes out of scope.
        ASSERT_EQ(osalThreadCreateWithName("prio", jobThread, &job, prio, 0, &job.handle), 0u);
        sim::run();
        EXPECT_TRUE(job.returned);
        EXPECT_TRUE(sim::finished(job.task));
    }
    // 99, 100 and INT_MAX fail the first clause (99 < 99 is false); -2 and INT_MIN pass it but are
    // neither >= 0 nor -1.
    const Int32 refused[] = {99, 100, -2, INT_MIN, INT_MAX};
    for (Int32 prio : refused) {
        SCOPED_TRACE(prio);
        const UInt32 live = poolUsage().bytes;
        OsalThread handle = nullptr;
        EXPECT_EQ(osalThreadCreateWithName("prio", idle, nullptr, prio, 0, &handle), OSAL_BAD_PRIORITY);
        // One record on each pass: those of the refusals before it must not pile up.
        EXPECT_EQ(errors().count, 1u);
        EXPECT_TRUE(isRecord(errors().records[0], OSAL_BAD_PRIORITY, kKernelUnit,
                             "(failed: (prio < 100 - 1) && ((prio >= 0) || (prio == (-1))))"));
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(poolUsage().bytes, live);
    }
    UInt32 nr = 0;
    EXPECT_EQ(osalNrofThreadPriorities(&nr), 0u);
    // Counts 0 to 98; the special value -1 is accepted at creation but is not part of the count.
    EXPECT_EQ(nr, 99u);
    EXPECT_EQ(osalNrofThreadPriorities(nullptr), OSAL_NULL_RESULT);
    EXPECT_TRUE(isRecord(errors().records[0], OSAL_NULL_RESULT, kKernelUnit, "(failed: nr != 0)"));
}

TEST_F(Threads, NoThreadsAndNoSleepsBeforeTheModuleIsUp)
{
    OsalThread handle = nullptr;

    // The flag is global, so only EXPECT is used while it is 0: a failing ASSERT would return
    // early and leave the module down for whatever runs next.
    KernelIsUp = 0;
    EXPECT_EQ(osalThreadCreateWithName("early", idle, nullptr, 0, 0, &handle), OSAL_NOT_UP);
    EXPECT_TRUE(isRecord(errors().records[0], OSAL_NOT_UP, kKernelUnit, "(failed: KernelIsUp)"));
    EXPECT_EQ(osalThreadSleep(1000000000), OSAL_NOT_UP);
    // Still one: the record of the refused sleep has replaced that of the refused creation.
    EXPECT_EQ(errors().count, 1u);
    EXPECT_TRUE(isRecord(errors().records[0], OSAL_NOT_UP, kKernelUnit, "(failed: KernelIsUp)"));
    // The refused sleep has to return at once, without any virtual time passing.
    EXPECT_EQ(sim::jiffies(), 0u);
    KernelIsUp = 1;
    EXPECT_EQ(handle, nullptr);
}

TEST_F(Threads, TaskNameIsTheFirstFifteenCharactersTakenLiterally)
{
    struct Case {
        const char *name;
        const char *taskName;
    };
    // Twenty letters are cut after the "o", the fifteenth, while a name of exactly fifteen stays
    // whole. The last name would come out changed if it were ever used as a format string.
    const Case cases[] = {
        {"abcdefghijklmnopqrst", "abcdefghijklmno"},
        {"", ""},
        {"worker", "worker"},
        {"exactly15chars!", "exactly15chars!"},
        {"%s%s%n%x", "%s%s%n%x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Differs from every expected name, so even the empty name cannot match when the thread
        // never ran.
        std::string seen = "(not run)";
        Job job;
        job.body = [&] { seen = sim::taskName(sim::current()); };
        ASSERT_EQ(start(job, c.name), 0u);
        sim::run();
        EXPECT_EQ(seen, c.taskName);
    }
}

// The two flags stand on either side of the call that ends the thread: before shows that the body
// was reached, after that control came back from that call.
struct RaiseProbe {
    sim::Task *task = nullptr;
    bool before = false;
    bool after = false;
};

// The control case: nothing stands between the two marks, so both get set.
void returningThread(Pointer argument)
{
    RaiseProbe *probe = static_cast<RaiseProbe *>(argument);
    probe->task = sim::current();
    probe->before = true;
    probe->after = true;
}

void exitingThread(Pointer argument)
{
    RaiseProbe *probe = static_cast<RaiseProbe *>(argument);
    probe->task = sim::current();
    probe->before = true;
    osalThreadExit();
    probe->after = true;
}

// The report passes 7 for the %d, which gives the expected log line "fatal  : boom 7".
MessageRecord boom = {MSG_FATAL, "boom %d"};

void fatalThread(Pointer argument)
{
    RaiseProbe *probe = static_cast<RaiseProbe *>(argument);
    probe->task = sim::current();
    probe->before = true;
    msgReport(&boom, 7);
    probe->after = true;
}

TEST_F(Threads, AThreadEndsWithZeroAndGivesBackItsRecordsAndContextHoweverItsFunctionEnds)
{
    struct Case {
        const char *what;
        osalThreadFun function;
        bool returns;
        std::vector<std::string> log;
    };
    // The thread ends silently: only a fatal message prints, and only its own line.
    const Case cases[] = {
        {"returns", returningThread, true, {}},
        {"exits", exitingThread, false, {}},
        {"raises a fatal message", fatalThread, false, {"fatal  : boom 7"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const UInt32 live = poolUsage().bytes;
        const UInt32 freeContexts = threadContextCount;
        RaiseProbe probe;
        OsalThread handle = nullptr;
        // Drops the lines of the case before, as the whole log is compared below.
        sim::clearLog();
        ASSERT_EQ(osalThreadCreateWithName("ending", c.function, &probe, 0, 0, &handle), 0u);
        EXPECT_NE(handle, nullptr);
        // Creation takes pool memory before the thread first runs; the same figure has to be back
        // at live once it has ended.
        EXPECT_GT(poolUsage().bytes, live);
        sim::run();
        // Stops here if the body never ran, since probe.task would still be null.
        ASSERT_TRUE(probe.before);
        EXPECT_EQ(probe.after, c.returns);
        EXPECT_TRUE(sim::finished(probe.task));
        EXPECT_EQ(sim::exitCode(probe.task), 0);
        EXPECT_EQ(sim::logLines(), c.log);
        EXPECT_EQ(poolUsage().bytes, live);
        EXPECT_EQ(threadContextCount, freeContexts);
    }
}

TEST_F(Threads, EveryFailedCreationLeavesNothingAllocated)
{
    // Each refusal comes with the default pool full (but for the holes
    // named) or as it is: the handle's growth refused while the start
    // record's succeeds, the start record's growth refused, or no thread.
    struct Case {
        const char *name;
        bool fillPool;
        std::vector<UInt32> holes;
        sim::Fault fault;
    };
    // In a full pool the first request has to grow it and meets the fault. With a hole of 12 the
    // handle fits without growth, so the same fault falls on the start record instead.
    const Case cases[] = {
        {"no memory for the handle", true, {}, sim::Fault::Kmalloc},
        {"no memory for the start record", true, {12}, sim::Fault::Kmalloc},
        {"the kernel makes no thread", false, {}, sim::Fault::KernelThread},
    };
    // The three failures give the same code, unit and text, so only the source line tells them
    // apart; three different lines show that each case reached its own point of failure.
    std::set<int> lines;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PoolFill full(c.holes);
        if (c.fillPool)
            full.fill();
        // Measured after the filling, so that the blocks of the fill do not count as a leak.
        const UInt32 live = poolUsage().bytes;
        sim::failAfter(c.fault, 1);
        OsalThread handle = nullptr;
        EXPECT_EQ(osalThreadCreateWithName("t", idle, nullptr, 0, 0, &handle), OSAL_NO_MEMORY);
        EXPECT_EQ(errors().count, 1u);
        EXPECT_TRUE(isRecord(errors().records[0], OSAL_NO_MEMORY, kKernelUnit, "(raised)"));
        lines.insert(lineOf(errors().records[0]));
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(poolUsage().bytes, live);
    }
    EXPECT_EQ(lines.size(), 3u) << "the three failures share a record";
    EXPECT_EQ(zemMempoolCheck(zemDefaultMemPool), 0u);
}

// A thread whose guard finds no context (the free list empty, and its
// refill refused) never runs its function; its start record and handle go
// back all the same, and the task ends with the guard's -33.
TEST_F(Threads, ThreadWithoutAContextEndsAndFreesItsRecords)
{
    std::vector<ThreadContext *> taken;
    ThreadContext *context = nullptr;
    // Empties the free list but keeps each context, so that all can be given back at the end.
    while (threadContextCount > 0 && mirkNewContext(1, &context) == 0)
        taken.push_back(context);
    const support::PoolUsage live = poolUsage();
    Job job;
    job.body = [] {};
    ASSERT_EQ(start(job), 0u);
    // The pool is taken away only after creation, which needs it for its own records, and is put
    // back before the usage is compared.
    zemMempool pool = zemDefaultMemPool;
    zemDefaultMemPool = nullptr;  // the refill gets nothing
    sim::run();
    zemDefaultMemPool = pool;
    EXPECT_FALSE(job.ran);
    EXPECT_EQ(poolUsage(), live);
    for (ThreadContext *c : taken)
        mirkDeleteContext(0, c);
}

TEST_F(Threads, SelfIsTheHandleThatCreationGave)
{
    OsalThread self = nullptr;
    Job job;
    job.body = [&] { EXPECT_EQ(osalThreadSelf(&self), 0u); };
    ASSERT_EQ(start(job), 0u);
    sim::run();
    EXPECT_EQ(self, job.handle);
}

TEST_F(Threads, TaskWithoutContextHasNoSelfAndCannotSuspend)
{
    OsalThread self = nullptr;

    // The test calls from outside any guard, so the lookup yields the global context, which the
    // check refuses.
    EXPECT_EQ(osalThreadSelf(&self), OSAL_NO_CONTEXT);
    EXPECT_EQ(errors().count, 1u);
    EXPECT_TRUE(isRecord(errors().records[0], OSAL_NO_CONTEXT, kKernelUnit, "(failed: context != &zemGlobalContext)"));
    EXPECT_EQ(self, nullptr);

    EXPECT_EQ(osalThreadSuspendSelf(), OSAL_NO_HANDLE);
    // The inner refusal comes first and the caller's own record on top of it. An ASSERT, because
    // records[1] is read next.
    ASSERT_EQ(errors().count, 2u);
    EXPECT_TRUE(isRecord(errors().records[0], OSAL_NO_CONTEXT, kKernelUnit, "(failed: context != &zemGlobalContext)"));
    EXPECT_TRUE(isRecord(errors().records[1], OSAL_NO_HANDLE, kKernelUnit, "(failed: osalThreadSelf( &self ))"));
}

TEST_F(Threads, ResumesAreCountedWhateverTheirOrder)
{
    std::vector<UInt32> passedAt;
    Job job;
    job.body = [&] {
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(osalThreadSuspendSelf(), 0u);
            passedAt.push_back(sim::jiffies());
        }
    };
    ASSERT_EQ(start(job), 0u);
    // Two resumes before the thread first runs let two suspends pass at once.
    osalThreadResume(job.handle);
    osalThreadResume(job.handle);
    // The thread first runs during this sleep, at tick 0: the two stored resumes are used up
    // there, and the third suspend blocks until the resume at tick 10.
    sim::sleep(10);
    EXPECT_EQ(passedAt, (std::vector<UInt32>{0, 0}));
    EXPECT_EQ(osalThreadResume(job.handle), 0u);
    sim::run();
    EXPECT_EQ(passedAt, (std::vector<UInt32>{0, 0, 10}));
    EXPECT_TRUE(job.returned);
}

TEST_F(Threads, SignalEndsASuspendWithThree)
{
    UInt32 result = 0, endedAt = 0, records = 0;
    ErrorRecord record{};
    Job job;
    job.body = [&] {
        // The results are copied inside the thread, while it still holds its context; the context
        // goes back once the body ends.
        result = osalThreadSuspendSelf();
        endedAt = sim::jiffies();
        records = errors().count;
        record = errors().records[0];
    };
    ASSERT_EQ(start(job), 0u);
    // Lets the thread reach its suspend first; this also sets job.task, which the signal needs.
    sim::run();
    ASSERT_NE(job.task, nullptr);
    sim::signal(job.task, 25);
    // Sleeps past the signal, so an end at tick 25 rather than 50 shows that the signal woke the
    // thread.
    sim::sleep(50);
    EXPECT_EQ(result, OSAL_INTERRUPTED);
    EXPECT_EQ(endedAt, 25u);
    EXPECT_EQ(records, 1u);
    EXPECT_TRUE(isRecord(record, OSAL_INTERRUPTED, kKernelUnit, "(raised)"));
    EXPECT_TRUE(sim::finished(job.task));
}

// Inside the unload guard self is -1: no semaphore to suspend on.
TEST_F(Threads, TheUnloadGuardsSelfIsNoHandleToSuspendOn)
{
    struct Seen {
        UInt32 result = 0;
        UInt32 records = 0;
        ErrorRecord record{};
    } seen;
    // The lambda captures nothing and reaches seen through its argument, as the other thread
    // bodies do.
    driverCallGuard(
        GUARD_UNLOAD,
        [](Pointer argument) {
            Seen *s = static_cast<Seen *>(argument);
            s->result = osalThreadSuspendSelf();
            s->records = errors().count;
            s->record = errors().records[0];
        },
        &seen);
    EXPECT_EQ(seen.result, OSAL_NO_HANDLE);
    // One record, not two as in a task without context: here osalThreadSelf succeeds, and it is
    // the value -1 that is refused.
    EXPECT_EQ(seen.records, 1u);
    EXPECT_TRUE(isRecord(seen.record, OSAL_NO_HANDLE, kKernelUnit, "(failed: self != (OsalThread)-1)"));
}

}  // namespace
