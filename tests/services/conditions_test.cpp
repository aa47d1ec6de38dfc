// Condition variables between OSAL threads: waiters resumed newest first,
// state handed from a broadcaster to a waiter, calls from outside the
// condition, tasks without a context, interrupted waits and failures of
// creation.
#include <functional>
#include <vector>

#include "Libraries/Osal/osal/condRecord.h"
#include "services.h"

namespace {

using namespace services;

class Conditions : public LoadedModule {
protected:
    void SetUp() override
    {
        LoadedModule::SetUp();
        ASSERT_EQ(osalCondCreate(&condition_), 0u);
    }
    void TearDown() override
    {
        osalCondDelete(condition_);
        LoadedModule::TearDown();
    }

    // The threads on the condition's list, head (newest) first.
    std::vector<OsalThread> waiting() const
    {
        std::vector<OsalThread> threads;
        for (CondWaiter *w = condition_->waiters; w; w = w->link)
            threads.push_back(w->thread);
        return threads;
    }

    // A thread enters the condition and broadcasts; runs until it is done.
    void broadcastFromAThread()
    {
        Job broadcaster;
        broadcaster.body = [&] {
            ASSERT_EQ(osalCondEnter(condition_), 0u);
            EXPECT_EQ(osalCondBroadcast(condition_), 0u);
        };
        ASSERT_EQ(start(broadcaster), 0u);
        sim::run();
        EXPECT_TRUE(broadcaster.returned);
    }

    OsalCondition condition_ = nullptr;
};

TEST_F(Conditions, ThreeWaitersAreResumedNewestFirst)
{
    std::vector<int> resumed;
    Job waiters[3];
    for (int i = 0; i < 3; i++) {
        waiters[i].body = [&, i] {
            ASSERT_EQ(osalCondEnter(condition_), 0u);
            ASSERT_EQ(osalCondWait(condition_), 0u);
            resumed.push_back(i);
        };
        ASSERT_EQ(start(waiters[i]), 0u);
        sim::run();
    }
    EXPECT_EQ(waiting(), (std::vector<OsalThread>{waiters[2].handle, waiters[1].handle, waiters[0].handle}));
    EXPECT_TRUE(resumed.empty());

    broadcastFromAThread();
    EXPECT_EQ(resumed, (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(waiting().empty());
}

TEST_F(Conditions, WaiterFindsTheStateThatTheBroadcasterLeft)
{
    int state = 0, seen = -1;
    UInt32 exitAfterWait = 0;
    Job t1, t2;
    t1.body = [&] {
        ASSERT_EQ(osalCondEnter(condition_), 0u);
        while (state == 0) {
            ASSERT_EQ(osalCondWait(condition_), 0u);
            // Back from the wait the thread is outside.
            exitAfterWait = osalCondExit(condition_);
            ASSERT_EQ(osalCondEnter(condition_), 0u);
        }
        seen = state;
        EXPECT_EQ(osalCondExit(condition_), 0u);
    };
    t2.body = [&] {
        ASSERT_EQ(osalCondEnter(condition_), 0u);
        state = 42;
        EXPECT_EQ(osalCondBroadcast(condition_), 0u);
    };
    ASSERT_EQ(start(t1), 0u);
    sim::run();
    ASSERT_EQ(start(t2), 0u);
    sim::run();
    EXPECT_EQ(seen, 42);
    EXPECT_EQ(exitAfterWait, OSAL_NOT_INSIDE);
    EXPECT_TRUE(t1.returned);
}

TEST_F(Conditions, BroadcastWithoutWaitersJustLeaves)
{
    Job job;
    job.body = [&] {
        ASSERT_EQ(osalCondEnter(condition_), 0u);
        EXPECT_EQ(osalCondBroadcast(condition_), 0u);
        EXPECT_EQ(osalCondExit(condition_), OSAL_NOT_INSIDE);
        ASSERT_EQ(osalCondEnter(condition_), 0u);
        EXPECT_EQ(osalCondExit(condition_), 0u);
    };
    ASSERT_EQ(start(job), 0u);
    sim::run();
    EXPECT_TRUE(job.returned);
}

TEST_F(Conditions, CallsFromOutsideTheConditionAreRefusedAsNotInside)
{
    typedef UInt32 (*Operation)(OsalCondition);
    const Operation operations[] = {osalCondExit, osalCondWait, osalCondBroadcast};

    // Nobody inside, then another thread inside.
    for (bool occupied : {false, true}) {
        Job holder;
        holder.body = [&] {
            ASSERT_EQ(osalCondEnter(condition_), 0u);
            sim::sleep(10);
            EXPECT_EQ(osalCondExit(condition_), 0u);
        };
        if (occupied) {
            ASSERT_EQ(start(holder), 0u);
            sim::run();
        }
        for (Operation operation : operations) {
            UInt32 result = 0, records = 0;
            ErrorRecord record{};
            Job outsider;
            outsider.body = [&] {
                result = operation(condition_);
                records = errors().count;
                record = errors().records[0];
            };
            ASSERT_EQ(start(outsider), 0u);
            sim::run();
            EXPECT_EQ(result, OSAL_NOT_INSIDE);
            EXPECT_EQ(records, 1u);
            EXPECT_TRUE(isRecord(record, OSAL_NOT_INSIDE, kCondUnit, "(failed: self == condition->owner)"));
        }
        sim::sleep(20);
        EXPECT_TRUE(waiting().empty());
    }
}

void runBody(Pointer body)
{
    (*static_cast<std::function<void()> *>(body))();
}

// Every unload guard has the handle -1: the task that holds the condition
// is still the only one inside.
TEST_F(Conditions, TwoUnloadGuardsAreTwoCallers)
{
    typedef UInt32 (*Operation)(OsalCondition);
    UInt32 holderExit = 99, enteredAt = 0;
    std::vector<UInt32> results;
    std::vector<ErrorRecord> records;
    std::function<void()> holder = [&] {
        ASSERT_EQ(osalCondEnter(condition_), 0u);
        sim::sleep(10);
        holderExit = osalCondExit(condition_);
    };
    std::function<void()> other = [&] {
        for (Operation operation : {osalCondExit, osalCondBroadcast, osalCondWait}) {
            results.push_back(operation(condition_));
            EXPECT_EQ(errors().count, 1u);
            records.push_back(errors().records[0]);
        }
        // The holder's mutex is still held: entering waits for its exit.
        ASSERT_EQ(osalCondEnter(condition_), 0u);
        enteredAt = sim::jiffies();
        EXPECT_EQ(osalCondExit(condition_), 0u);
    };
    sim::Task *first = sim::spawn("first", [&] { return osalDriverUnload(runBody, &holder); });
    sim::Task *second = sim::spawn("second", [&] { return osalDriverUnload(runBody, &other); });
    sim::sleep(20);
    ASSERT_TRUE(sim::finished(first) && sim::finished(second));
    EXPECT_EQ(sim::exitCode(first), 0);
    EXPECT_EQ(sim::exitCode(second), 0);
    EXPECT_EQ(results, (std::vector<UInt32>{14, 14, 14}));
    for (const ErrorRecord &record : records)
        EXPECT_TRUE(isRecord(record, 14, kCondUnit, "(failed: self == condition->owner)"));
    EXPECT_EQ(holderExit, 0u);
    EXPECT_EQ(enteredAt, 10u);
    EXPECT_TRUE(waiting().empty());
}

TEST_F(Conditions, TaskWithoutContextCannotEnterAndLeavesTheMutexFree)
{
    EXPECT_EQ(osalCondEnter(condition_), OSAL_NO_CONTEXT);
    ASSERT_EQ(errors().count, 2u);
    EXPECT_TRUE(isRecord(errors().records[0], OSAL_NO_CONTEXT, kKernelUnit, "(failed: context != &zemGlobalContext)"));
    EXPECT_TRUE(isRecord(errors().records[1], OSAL_NO_CONTEXT, kCondUnit,
        "(failed: osalThreadSelf( &condition->owner ))"));

    typedef UInt32 (*Operation)(OsalCondition);
    for (Operation operation : {osalCondExit, osalCondWait, osalCondBroadcast}) {
        EXPECT_EQ(operation(condition_), OSAL_NO_CONTEXT);
        ASSERT_EQ(errors().count, 2u);
        EXPECT_TRUE(isRecord(errors().records[1], OSAL_NO_CONTEXT, kCondUnit, "(failed: osalThreadSelf( &self ))"));
    }

    // The mutex is free: a thread enters and leaves without waiting.
    UInt32 enteredAt = 99;
    Job job;
    job.body = [&] {
        ASSERT_EQ(osalCondEnter(condition_), 0u);
        enteredAt = sim::jiffies();
        EXPECT_EQ(osalCondExit(condition_), 0u);
    };
    ASSERT_EQ(start(job), 0u);
    sim::run();
    EXPECT_EQ(enteredAt, 0u);
    EXPECT_TRUE(job.returned);
}

TEST_F(Conditions, InterruptedWaiterLeavesTheListAndTheOthersAreStillResumed)
{
    std::vector<int> resumed;
    UInt32 result = 0, records = 0;
    ErrorRecord bottom{}, top{};
    Job waiters[3];
    for (int i = 0; i < 3; i++) {
        waiters[i].body = [&, i] {
            ASSERT_EQ(osalCondEnter(condition_), 0u);
            UInt32 code = osalCondWait(condition_);
            if (i == 1) {
                result = code;
                records = errors().count;
                bottom = errors().records[0];
                top = errors().records[1];
                return;
            }
            EXPECT_EQ(code, 0u);
            resumed.push_back(i);
        };
        ASSERT_EQ(start(waiters[i]), 0u);
        sim::run();
    }
    sim::signal(waiters[1].task, 5);
    sim::sleep(10);
    EXPECT_EQ(result, OSAL_INTERRUPTED);
    EXPECT_EQ(records, 2u);
    EXPECT_TRUE(isRecord(bottom, OSAL_INTERRUPTED, kKernelUnit, "(raised)"));
    EXPECT_TRUE(isRecord(top, OSAL_INTERRUPTED, kCondUnit, "(failed: osalThreadSuspendSelf())"));
    EXPECT_TRUE(sim::finished(waiters[1].task));
    EXPECT_EQ(waiting(), (std::vector<OsalThread>{waiters[2].handle, waiters[0].handle}));

    broadcastFromAThread();
    EXPECT_EQ(resumed, (std::vector<int>{2, 0}));
}

TEST_F(Conditions, FailedCreationFreesTheRecord)
{
    {
        SCOPED_TRACE("no memory for the record");
        PoolFill full;
        full.fill();
        sim::failAfter(sim::Fault::Kmalloc, 1);
        OsalCondition condition = nullptr;
        EXPECT_EQ(osalCondCreate(&condition), OSAL_NO_MEMORY);
        EXPECT_EQ(errors().count, 1u);
        EXPECT_TRUE(isRecord(errors().records[0], OSAL_NO_MEMORY, kCondUnit, "(failed: result)"));
        EXPECT_EQ(condition, nullptr);
    }
    {
        SCOPED_TRACE("no memory for the mutex");
        PoolFill full({12});
        full.fill();
        const UInt32 live = poolUsage().bytes;
        sim::failAfter(sim::Fault::Kmalloc, 1);
        OsalCondition condition = nullptr;
        EXPECT_EQ(osalCondCreate(&condition), OSAL_NO_MEMORY);
        ASSERT_EQ(errors().count, 2u);
        EXPECT_TRUE(isRecord(errors().records[0], OSAL_NO_MEMORY, kKernelUnit, "(raised)"));
        EXPECT_TRUE(isRecord(errors().records[1], OSAL_NO_MEMORY, kCondUnit,
            "(failed: osalMutexCreate (&result->mutex))"));
        EXPECT_EQ(poolUsage().bytes, live);
        EXPECT_EQ(condition, nullptr);
    }
}

}  // namespace
