// Tasks on the one CPU: hand-over order, virtual time, the sleeps and what
// ends them, kernel threads, and the deadlock report.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/kernel_calls.h"
#include "sim/harness.h"
#include "support/machine.h"

namespace {

using Scheduler = BootedMachine;

// What the tasks did, in order; only the task holding the CPU appends.
std::vector<std::string> events;

// The test body is itself a task, init with pid 1, and the tasks it spawns get the CPU when it
// yields with sim::run, sleeps, or blocks in a kernel call. Tasks append to the shared events
// vector as they go, and the tests compare that order and the virtual clock with exact values. One
// parameterised suite puts each kind of interruptible sleep through the same four endings. Another
// turns on seeded yields inside allocations that may wait, which makes schedules vary but repeat
// for a given seed. The death tests check the text of the scheduler's reports.
void note(const std::string &event) { events.push_back(event); }

// Only builds the text, such as "awake@1000" at tick 1000; the caller passes it to note.
std::string noteAt(const std::string &event) { return event + "@" + std::to_string(sim::jiffies()); }

class Tasks : public BootedMachine {
protected:
    void SetUp() override
    {
        BootedMachine::SetUp();
        // The vector is at file scope and outlives a test, so entries of the previous one would
        // show up in the next comparison.
        events.clear();
    }
};

TEST_F(Tasks, ASpawnedTaskRunsOnlyWhenTheCallerGivesUpTheCpu)
{
    sim::Task *task = sim::spawn("worker", [] {
        note("worker");
        return 3;
    });
    // Noted before "worker", which shows that spawn only queues the task.
    note("init");
    EXPECT_FALSE(sim::finished(task));
    sim::run();
    EXPECT_EQ(events, (std::vector<std::string>{"init", "worker"}));
    EXPECT_TRUE(sim::finished(task));
    EXPECT_EQ(sim::exitCode(task), 3);
    EXPECT_STREQ(sim::taskName(task), "worker");
}

TEST_F(Tasks, TasksRunInTheOrderTheyBecameRunnable)
{
    // The tasks hold a reference to this local queue, so they must all have ended before the test
    // returns; the last sim::run sees to that.
    kernel::WaitQueueHead queue;
    for (const char *name : {"a", "b", "c"}) {
        sim::spawn(name, [name, &queue] {
            note(std::string(name) + " sleeps");
            interruptible_sleep_on(&queue);
            note(std::string(name) + " woken");
            return 0;
        });
    }
    sim::run();
    // Woken together, they run in the order in which they went to sleep;
    // a task spawned after the wake-up comes after them.
    __wake_up(&queue, kernel::taskInterruptible, 0, nullptr);
    sim::spawn("d", [] {
        note("d");
        return 0;
    });
    note("init wakes");
    sim::run();
    EXPECT_EQ(events, (std::vector<std::string>{"a sleeps", "b sleeps", "c sleeps", "init wakes", "a woken",
                                                "b woken", "c woken", "d"}));
    EXPECT_TRUE(queue.empty()) << "every sleeper unlinked its entry";
}

TEST_F(Tasks, WakeUpInterruptibleWakesEveryNonExclusiveSleeper)
{
    kernel::WaitQueueHead queue;
    sim::Task *a = sim::spawn("a", [&] {
        interruptible_sleep_on(&queue);
        return 0;
    });
    sim::Task *b = sim::spawn("b", [&] {
        interruptible_sleep_on(&queue);
        return 0;
    });
    sim::run();
    // One call must release both sleepers, since neither of them waits exclusively.
    kernel::wakeUpInterruptible(&queue);
    sim::run();
    EXPECT_TRUE(sim::finished(a));
    EXPECT_TRUE(sim::finished(b));
}

TEST_F(Tasks, RunDoesNotLetTimePassButSleepDoes)
{
    sim::spawn("sleeper", [] {
        note(noteAt("sleeps"));
        sim::sleep(1000);
        note(noteAt("awake"));
        return 0;
    });
    // Lets the sleeper start and go to sleep. The run then returns, because nothing is ready and
    // it does not wait for a deadline.
    sim::run();
    EXPECT_EQ(sim::jiffies(), 0u);
    EXPECT_EQ(events, (std::vector<std::string>{"sleeps@0"}));
    // The clock stops at 1000 for the sleeper on its way to 2500, so the task sees its own
    // deadline and not init's.
    sim::sleep(2500);
    EXPECT_EQ(sim::jiffies(), 2500u);
    EXPECT_EQ(events, (std::vector<std::string>{"sleeps@0", "awake@1000"}));
}

TEST_F(Tasks, TheClockJumpsFromDeadlineToDeadline)
{
    // Started out of order to show that the deadline decides who wakes first. The value 10 appears
    // twice to cover two tasks due at the same tick.
    for (int ticks : {30, 10, 20, 10}) {
        sim::spawn("timer", [ticks] {
            sim::sleep(ticks);
            note(std::to_string(ticks) + "@" + std::to_string(sim::jiffies()));
            return 0;
        });
    }
    sim::sleep(100);
    EXPECT_EQ(events, (std::vector<std::string>{"10@10", "10@10", "20@20", "30@30"}));
}

TEST(TasksClock, DeadlinesWrapWithTheCounter)
{
    sim::Options options;
    // Sixteen ticks before the 32-bit counter wraps: a sleep of 0x20 ticks ends at 0x100000010,
    // whose low word is 0x10.
    options.startJiffies = 0xFFFFFFF0u;
    // Booted by hand, because the start value must be in the options before the machine comes up.
    sim::boot(options);
    kernel::WaitQueueHead queue;
    EXPECT_EQ(get_jiffies_64(), 0xFFFFFFF0ull);
    long left = interruptible_sleep_on_timeout(&queue, 0x20);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(sim::jiffies(), 0x10u);
    // jiffies is the low word of the 64-bit count, which goes on past the wrap.
    EXPECT_EQ(get_jiffies_64(), 0x100000010ull);
    sim::halt();
    sim::boot(options);
    EXPECT_EQ(get_jiffies_64(), 0xFFFFFFF0ull) << "boot starts the count again";
    sim::halt();
}

TEST_F(Tasks, SetJiffiesKeepsTheTicksThatSleepsHaveLeft)
{
    sim::spawn("sleeper", [] {
        sim::sleep(50);
        note(noteAt("awake"));
        return 0;
    });
    sim::run();
    sim::sleep(20);
    // The sleeper has 30 of its 50 ticks left here. They are counted on from the new value, so 2
    // ticks reach the wrap to 0 and the other 28 end the sleep at tick 28.
    sim::setJiffies(0xFFFFFFFEu);
    sim::sleep(40);
    EXPECT_EQ(events, (std::vector<std::string>{"awake@28"}));  // 30 ticks after the jump
}

TEST_F(Tasks, SleepOnTimeoutReturnsTheTicksLeft)
{
    kernel::WaitQueueHead queue;
    sim::spawn("waker", [&] {
        sim::sleep(30);
        kernel::wakeUpInterruptible(&queue);
        return 0;
    });
    // The waker ends this sleep at tick 30, which leaves 100 - 30 = 70 ticks.
    EXPECT_EQ(interruptible_sleep_on_timeout(&queue, 100), 70);
    // Nobody wakes the queue now, so all 5 ticks pass and the clock ends at 30 + 5 = 35.
    EXPECT_EQ(interruptible_sleep_on_timeout(&queue, 5), 0);
    EXPECT_EQ(sim::jiffies(), 35u);
}

TEST_F(Tasks, SleepOnTimeoutOfZeroYieldsOnly)
{
    kernel::WaitQueueHead queue;
    sim::spawn("other", [] {
        note("other");
        return 0;
    });
    // Nothing is left of a zero timeout, but the call still lets the ready task run once.
    EXPECT_EQ(interruptible_sleep_on_timeout(&queue, 0), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"other"}));
    EXPECT_EQ(sim::jiffies(), 0u);
}

TEST_F(Tasks, ANegativeTimeoutIsLoggedAndReturnsAtOnce)
{
    kernel::WaitQueueHead queue;
    EXPECT_EQ(interruptible_sleep_on_timeout(&queue, -5), 0);
    EXPECT_EQ(sim::jiffies(), 0u);
    EXPECT_TRUE(queue.empty());
    ASSERT_EQ(sim::logLines().size(), 1u);
    // rfind with position 0 can match only at the start of the line, so this tests the prefix and
    // ignores the rest of the message.
    EXPECT_EQ(sim::logLines()[0].rfind("schedule_timeout: wrong timeout value", 0), 0u) << sim::logLines()[0];
}

TEST_F(Tasks, TheLargestTimeoutSleepsWithoutOne)
{
    kernel::WaitQueueHead queue;
    sim::spawn("waker", [&] {
        sim::sleep(1000000);
        kernel::wakeUpInterruptible(&queue);
        return 0;
    });
    // This value means no timeout at all, so it comes back whole although a million ticks went by;
    // a timed sleep would have returned that much less.
    EXPECT_EQ(interruptible_sleep_on_timeout(&queue, kernel::maxScheduleTimeout), kernel::maxScheduleTimeout);
    EXPECT_EQ(sim::jiffies(), 1000000u);
}

// Each sleep of the kernel, ended by its normal cause (at tick 10) or by a
// signal (at tick 10, or pending before it began).
struct SleepKind {
    const char *name;
    int (*sleep)();   // sleeps once; its result
    void (*cause)();  // the normal cause that ends it
    // The result when the cause comes at tick 10: a timed sleep of 500 then has 490 ticks left.
    int resultOfCause;
    int resultOfSignal;
    // The result when the signal was pending before the sleep began: no tick passes, so the timed
    // sleep returns its full 500.
    int resultAtOnce;
};

// Kept at file scope because the table below holds plain function pointers, and a lambda that
// captures something cannot become one.
kernel::WaitQueueHead sleepQueue;
kernel::Semaphore sleepSemaphore(0);

// One row for each kind of sleep. The result -4 is -EINTR, which down returns when a signal ends
// it; the plain sleep has no result of its own, so its lambda returns 0 however it ended.
const SleepKind sleepKinds[] = {
    {"sleep_on", [] { interruptible_sleep_on(&sleepQueue); return 0; },
     [] { kernel::wakeUpInterruptible(&sleepQueue); }, 0, 0, 0},
    {"sleep_on_timeout", [] { return static_cast<int>(interruptible_sleep_on_timeout(&sleepQueue, 500)); },
     [] { kernel::wakeUpInterruptible(&sleepQueue); }, 490, 490, 500},
    {"down", [] { return kernel::down(&sleepSemaphore); }, [] { kernel::up(&sleepSemaphore); }, 0, -4, -4},
};

class SleepEnds : public Tasks, public testing::WithParamInterface<SleepKind> {
protected:
    void SetUp() override
    {
        Tasks::SetUp();
        // Builds both objects afresh in place, so that a waiter or count left by an earlier test
        // cannot reach this one.
        new (&sleepQueue) kernel::WaitQueueHead();
        new (&sleepSemaphore) kernel::Semaphore(0);
    }
    void TearDown() override
    {
        // These checks hold for every ending: whatever stopped the sleep, the task must have
        // unlinked its own entry. They come before the base class takes its part down.
        EXPECT_TRUE(sleepQueue.empty());
        EXPECT_TRUE(sleepSemaphore.wait.empty());
        // A waiter takes the count from 0 to -1. Either the up or the interrupted down itself must
        // bring it back to 0.
        EXPECT_EQ(sleepSemaphore.count, 0) << "the count is as before the sleep";
        Tasks::TearDown();
    }

    // Spawns a task that sleeps once in the way under test and stores what the sleep returned. The
    // result variable must live until the task has ended. Callers start it at -100, which no row
    // of the table expects, so a sleep that never returned is noticed.
    sim::Task *sleeper(int *result)
    {
        auto sleep = GetParam().sleep;
        return sim::spawn("sleeper", [sleep, result] {
            *result = sleep();
            return 0;
        });
    }
};

TEST_P(SleepEnds, ByItsCause)
{
    int result = -100;
    sim::Task *task = sleeper(&result);
    // Starts the sleeper at tick 0 and brings the clock to 10, which is where the 490 ticks left
    // come from.
    sim::sleep(10);
    ASSERT_FALSE(sim::finished(task)) << "it sleeps until its cause";
    // This only makes the sleeper ready; it stores its result during the run that follows.
    GetParam().cause();
    sim::run();
    ASSERT_TRUE(sim::finished(task));
    EXPECT_EQ(result, GetParam().resultOfCause);
}

TEST_P(SleepEnds, ByASignalNow)
{
    int result = -100;
    sim::Task *task = sleeper(&result);
    sim::sleep(10);
    sim::signal(task);
    sim::run();
    ASSERT_TRUE(sim::finished(task));
    EXPECT_EQ(result, GetParam().resultOfSignal);
    EXPECT_EQ(get_current()->sigpending, 0) << "only the signalled task has it pending";
}

TEST_P(SleepEnds, ByASignalAtATick)
{
    int result = -100;
    sim::Task *task = sleeper(&result);
    // Set before the task has run at all. The signal must wait for its tick and then find the task
    // asleep.
    sim::signal(task, 10);
    sim::run();
    EXPECT_FALSE(sim::finished(task));
    // Goes well past tick 10, and the result still has to be that of a wake-up at tick 10.
    sim::sleep(50);
    ASSERT_TRUE(sim::finished(task));
    EXPECT_EQ(result, GetParam().resultOfSignal);
}

TEST_P(SleepEnds, AtOnceWithASignalPending)
{
    int result = -100;
    sim::Task *task = sleeper(&result);
    // The task has not started yet, so it finds the signal pending when it calls its sleep.
    sim::signal(task);
    sim::run();
    ASSERT_TRUE(sim::finished(task));
    EXPECT_EQ(sim::jiffies(), 0u);
    EXPECT_EQ(result, GetParam().resultAtOnce);
}

// Names the cases after the table's name field. GoogleTest accepts only letters, digits and
// underscores there, so new rows must keep to those.
INSTANTIATE_TEST_SUITE_P(Kinds, SleepEnds, testing::ValuesIn(sleepKinds),
                         [](const testing::TestParamInfo<SleepKind> &info) { return info.param.name; });

TEST_F(Tasks, ASignalStaysPendingUntilCleared)
{
    kernel::WaitQueueHead queue;
    sim::signal(sim::current());
    EXPECT_EQ(get_current()->sigpending, 1);
    // With a signal pending the sleep returns at once with all 10 ticks left. The second call
    // gives the same, so sleeping does not use the signal up.
    EXPECT_EQ(interruptible_sleep_on_timeout(&queue, 10), 10);
    EXPECT_EQ(interruptible_sleep_on_timeout(&queue, 10), 10);
    EXPECT_EQ(get_current()->sigpending, 1);
    sim::clearSignal(sim::current());
    EXPECT_EQ(get_current()->sigpending, 0);
    // With the signal cleared the sleep runs its full length and nothing is left.
    EXPECT_EQ(interruptible_sleep_on_timeout(&queue, 10), 0);
}

TEST_F(Tasks, ClearingASignalSetForATickCancelsIt)
{
    kernel::WaitQueueHead queue;
    sim::signal(sim::current(), 5);
    sim::clearSignal(sim::current());
    // The sleep crosses tick 5, where the cancelled signal would have ended it with 5 ticks left.
    EXPECT_EQ(interruptible_sleep_on_timeout(&queue, 10), 0);
    EXPECT_EQ(get_current()->sigpending, 0);
}

TEST_F(Tasks, ASignalForAPastTickIsPendingNow)
{
    sim::setJiffies(100);
    // Tick 40 lies behind the clock, so the signal takes effect now and does not wait for the
    // counter to come round to 40 again.
    sim::signal(sim::current(), 40);
    EXPECT_EQ(get_current()->sigpending, 1);
}

TEST_F(Tasks, UninterruptibleSleepsIgnoreSignals)
{
    kernel::RwSemaphore lock;
    // init holds the lock, so the writer has to block in its own down_write.
    down_write(&lock);
    sim::Task *writer = sim::spawn("writer", [&] {
        down_write(&lock);
        note(noteAt("writer holds"));
        up_write(&lock);
        return 0;
    });
    sim::Task *sleeper = sim::spawn("sleeper", [] {
        sim::sleep(40);
        note(noteAt("sleeper awake"));
        return 0;
    });
    // Both tasks must be asleep before the signals are sent, since the test is about sleeps
    // already under way.
    sim::run();
    sim::signal(writer);
    sim::signal(sleeper);
    sim::sleep(20);
    EXPECT_TRUE(events.empty());
    // Frees the lock at tick 20. The writer gets the CPU when init sleeps in the next line, while
    // the clock still shows 20.
    up_write(&lock);
    sim::sleep(30);
    EXPECT_EQ(events, (std::vector<std::string>{"writer holds@20", "sleeper awake@40"}));
}

TEST_F(Tasks, WritersTakeTheLockInTurn)
{
    kernel::RwSemaphore lock;
    down_write(&lock);
    for (const char *name : {"first", "second"}) {
        sim::spawn(name, [name, &lock] {
            down_write(&lock);
            note(std::string(name) + " in");
            sim::sleep(5);
            note(std::string(name) + " out");
            up_write(&lock);
            return 0;
        });
    }
    // Lets both writers queue up in the order of their spawning before the lock is released.
    sim::run();
    up_write(&lock);
    // init blocks here until both writers are through. Their sleeps of 5 ticks pass meanwhile, and
    // "second" must not enter during the first one.
    down_write(&lock);  // behind both
    note("init in");
    up_write(&lock);
    EXPECT_EQ(events, (std::vector<std::string>{"first in", "first out", "second in", "second out", "init in"}));
    // An activity of 0 means that nobody holds the lock.
    EXPECT_EQ(lock.activity, 0);
}

TEST_F(Tasks, SemaphoreUpsInARowReachEveryWaiterInOrder)
{
    kernel::Semaphore semaphore(0);
    for (const char *name : {"a", "b", "c"}) {
        sim::spawn(name, [name, &semaphore] {
            EXPECT_EQ(kernel::down(&semaphore), 0);
            note(name);
            return 0;
        });
    }
    sim::run();
    // Each waiter has taken 1 from the count, so a negative count tells how many are waiting.
    EXPECT_EQ(semaphore.count, -3);
    // Three ups with no task running in between: each must pick a different waiter, although the
    // first one is still to run.
    kernel::up(&semaphore);
    kernel::up(&semaphore);
    kernel::up(&semaphore);
    sim::run();
    EXPECT_EQ(events, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(semaphore.count, 0);
}

TEST_F(Tasks, AHandedOverUnitCannotBeTakenByALaterArrival)
{
    kernel::Semaphore semaphore(0);
    sim::spawn("waiter", [&] {
        kernel::down(&semaphore);
        note("waiter has it");
        kernel::up(&semaphore);
        return 0;
    });
    sim::run();
    kernel::up(&semaphore);  // handed to the waiter, which has not run yet
    // The up took the count from -1 to 0 and its unit belongs to the waiter, so init goes to -1
    // and sleeps. The waiter then runs, and its own up hands the unit on to init.
    EXPECT_EQ(kernel::down(&semaphore), 0);
    note("init has it");
    EXPECT_EQ(events, (std::vector<std::string>{"waiter has it", "init has it"}));
    EXPECT_EQ(semaphore.count, 0);
}

TEST_F(Tasks, AGrantedWaiterKeepsItsUnitWhenASignalFollows)
{
    kernel::Semaphore semaphore(0);
    int result = -100;
    sim::Task *waiter = sim::spawn("waiter", [&] {
        result = kernel::down(&semaphore);
        return 0;
    });
    sim::run();
    // The unit is granted before the signal arrives, and the waiter runs only after both. It must
    // report success, because a result of -4 would lose the unit.
    kernel::up(&semaphore);
    sim::signal(waiter);
    sim::run();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(semaphore.count, 0);
}

TEST_F(Tasks, AnInterruptedWaiterGivesItsPlaceToTheNext)
{
    kernel::Semaphore semaphore(0);
    int first = -100, second = -100;
    sim::Task *a = sim::spawn("a", [&] {
        first = kernel::down(&semaphore);
        return 0;
    });
    sim::spawn("b", [&] {
        second = kernel::down(&semaphore);
        return 0;
    });
    sim::run();
    EXPECT_EQ(semaphore.count, -2);
    sim::signal(a);
    sim::run();
    EXPECT_EQ(first, -4);
    // The interrupted task has given back its 1, so the count of -1 stands for "b" alone.
    EXPECT_EQ(semaphore.count, -1);
    // This unit must go to "b" and not to the place that "a" has left.
    kernel::up(&semaphore);
    sim::run();
    EXPECT_EQ(second, 0);
    EXPECT_EQ(semaphore.count, 0);
}

TEST_F(Tasks, AnUpWithoutWaitersPaysOffANegativeCount)
{
    // Starts in debt with nobody waiting. The first up only brings the count to 0, and the second
    // makes a unit that down can take without sleeping.
    kernel::Semaphore semaphore(-1);
    kernel::up(&semaphore);
    EXPECT_EQ(semaphore.count, 0);
    kernel::up(&semaphore);
    EXPECT_EQ(kernel::down(&semaphore), 0);
    EXPECT_EQ(semaphore.count, 0);
}

// Filled in by threadBody on the new thread and read by the test after sim::run, when the thread
// has ended. It must outlive the thread, which holds only a pointer to it.
struct ThreadStart {
    int runs = 0;
    int parentPid = 0;
    std::string nameBefore, nameAfter;
    std::string hostBefore, hostAfter;  // the host thread's name, as a debugger lists it
    // Starts as a pointer that is not null, so the null the test expects can only come from the
    // thread.
    void *mmAfter = reinterpret_cast<void *>(1);
    int tgidAfter = 0, pid = 0;
};

std::string hostThreadName()
{
    // Linux limits a thread name to 15 characters and a terminating zero, so 16 bytes are enough.
    char name[16] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

int threadBody(void *argument)
{
    ThreadStart *start = static_cast<ThreadStart *>(argument);
    start->runs++;
    start->nameBefore = get_current()->comm;
    start->hostBefore = hostThreadName();
    // The formatted name "a-rather-long-thread-name-42" is too long and is cut to its first 15
    // characters, "a-rather-long-t", for the task and the host thread alike.
    daemonize("%s-%d", "a-rather-long-thread-name", 42);
    start->nameAfter = get_current()->comm;
    start->hostAfter = hostThreadName();
    start->mmAfter = get_current()->mm;
    start->tgidAfter = get_current()->tgid;
    start->pid = get_current()->pid;
    // The value that the exit code test below looks for.
    return 17;
}

TEST_F(Tasks, KernelThreadsRunTheirFunctionAndDaemonizeNamesThem)
{
    ThreadStart start;
    int pid = kernel_thread(threadBody, &start, 0);
    EXPECT_GT(pid, 1);
    // kernel_thread only makes the task ready; its function starts in the run below.
    EXPECT_EQ(start.runs, 0);
    sim::run();
    EXPECT_EQ(start.runs, 1);
    EXPECT_EQ(start.nameBefore, "init") << "a new task has its creator's name until daemonize";
    EXPECT_EQ(start.nameAfter, "a-rather-long-t");
    EXPECT_EQ(start.hostBefore, "init");
    EXPECT_EQ(start.hostAfter, "a-rather-long-t");
    EXPECT_EQ(start.mmAfter, nullptr);
    EXPECT_EQ(start.pid, pid);
    EXPECT_EQ(start.tgidAfter, pid);
    // init counts as a created task too, hence two created and one ended.
    EXPECT_EQ(sim::stats().tasksCreated, 2u);
    EXPECT_EQ(sim::stats().tasksEnded, 1u);
}

TEST_F(Tasks, TheExitValueOfAKernelThreadIsItsResult)
{
    sim::Task *found = nullptr;
    std::vector<std::string> why;
    // kernel_thread returns a pid and no task, so the trace of CPU hand-overs is used to get hold
    // of the task.
    sim::setTrace([&](sim::UInt32, sim::Task *from, const char *reason, sim::Task *to) {
        why.push_back(std::string(sim::taskName(from)) + " " + reason + " -> " + sim::taskName(to));
        // The first hand-over to init comes from the new thread as it exits. The pid is compared
        // because both tasks are called "init" at the start.
        if (sim::taskPid(to) == 1 && found == nullptr)
            found = from;
    });
    ThreadStart start;
    kernel_thread(threadBody, &start, 0);
    sim::run();
    // The trace function refers to locals of this test, so it must be removed before they go out
    // of scope.
    sim::setTrace(nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(sim::finished(found));
    EXPECT_EQ(sim::exitCode(found), 17);
    // The new task bears its creator's name until it daemonizes.
    EXPECT_EQ(why, (std::vector<std::string>{"init sim::run -> init", "a-rather-long-t exit -> init"}));
}

TEST_F(Tasks, DoExitEndsTheTaskAtOnceWithItsCode)
{
    sim::Task *task = sim::spawn("quitter", [] {
        note("before");
        // Does not return: the code after it must not run, and 23 becomes the exit code in place
        // of the 0 below.
        do_exit(23);
        note("after");
        return 0;
    });
    sim::run();
    EXPECT_TRUE(sim::finished(task));
    EXPECT_EQ(sim::exitCode(task), 23);
    EXPECT_EQ(events, std::vector<std::string>{"before"});
}

TEST_F(Tasks, TimersPendingTellsWhetherTimeCanPass)
{
    EXPECT_FALSE(sim::timersPending());
    sim::Task *sleeper = sim::spawn("sleeper", [] {
        sim::sleep(10);
        return 0;
    });
    sim::run();
    EXPECT_TRUE(sim::timersPending());
    // Both sleeps are due at tick 10, and the sleeper, which went to sleep first, has ended by the
    // time init goes on.
    sim::sleep(10);
    EXPECT_TRUE(sim::finished(sleeper));
    EXPECT_FALSE(sim::timersPending());
    // A signal set for a later tick counts as pending time just as a sleep does, until it is
    // cleared.
    sim::signal(sim::current(), 50);
    EXPECT_TRUE(sim::timersPending());
    sim::clearSignal(sim::current());
    EXPECT_FALSE(sim::timersPending());
}

TEST_F(Tasks, ProcessesGiveTheirTasksAnAddressSpaceAndANumber)
{
    void *initMm = get_current()->mm;
    int initTgid = get_current()->tgid;
    sim::Process *process = sim::newProcess();
    // Moves the running task into the process: its address space and tgid change, while its pid
    // stays 1.
    sim::enter(process);
    EXPECT_EQ(sim::currentProcess(), process);
    EXPECT_NE(get_current()->mm, initMm);
    EXPECT_NE(get_current()->mm, nullptr);
    EXPECT_NE(get_current()->tgid, initTgid);
    EXPECT_EQ(get_current()->pid, 1);
    // Spawned from inside the process, yet it must not inherit the address space; it reports this
    // through its exit code, 0 for none.
    sim::Task *kernelTask = sim::spawn("k", [] { return get_current()->mm == nullptr ? 0 : 1; });
    sim::run();
    EXPECT_EQ(sim::exitCode(kernelTask), 0) << "a spawned kernel task has no address space";
}

int hostThreads()
{
    int count = 0;
    // The directory has one entry for each thread of this program, besides the two names that
    // begin with a dot.
    if (DIR *dir = opendir("/proc/self/task")) {
        while (dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                count++;
        closedir(dir);
    }
    return count;
}

// A joined thread can stay listed for a moment after it ended (longer
// under qemu): the count that the host settles on, within two seconds.
int settledHostThreads(int expected)
{
    // Polls every 10 ms, at most 200 times, and stops as soon as the count is the expected one.
    for (int i = 0; i < 200 && hostThreads() != expected; i++)
        usleep(10000);
    return hostThreads();
}

TEST(TasksHalt, HaltEndsEveryTaskAndJoinsItsThread)
{
    // Counted before the boot, so threads that the test program already had are not taken for
    // leftovers.
    int before = hostThreads();
    sim::boot();
    kernel::WaitQueueHead queue;
    kernel::Semaphore semaphore(0);
    static kernel::RwSemaphore lock;
    down_write(&lock);
    // Each task from here on is left in a different state for halt to deal with: asleep on a
    // queue, a semaphore, a lock or a timer, yielding without end, ended, and not yet started.
    sim::spawn("queued", [&] { interruptible_sleep_on(&queue); return 0; });
    sim::spawn("semaphore", [&] { kernel::down(&semaphore); return 0; });
    sim::spawn("writer", [] { down_write(&lock); return 0; });
    sim::spawn("timed", [] { sim::sleep(1u << 30); return 0; });
    sim::spawn("yielding", [] { for (;;) sim::run(); return 0; });
    sim::spawn("finished", [] { return 0; });
    sim::run();
    // Spawned after the last run, so it has not had the CPU when halt comes.
    sim::spawn("never started", [] { return 0; });
    EXPECT_GT(hostThreads(), before);
    sim::halt();
    EXPECT_EQ(settledHostThreads(before), before);
}

// ------------------------------------------------- yielding in may-sleep calls

constexpr unsigned kGfpKernel = 0xd0;
constexpr unsigned kGfpAtomic = 0x20;

// One allocation of each kind that may wait, or that may not; the block is
// given back at once.
void allocate(unsigned flags, int kind)
{
    // Callers pass a running counter, which makes the three kinds take turns. The yield test names
    // the function from the same remainder, so the order of the cases must match its list of
    // names.
    switch (kind % 3) {
    case 0: kfree(kmem_cache_alloc(malloc_sizes[0].cache, flags)); break;
    case 1: kfree(__kmalloc(100, flags)); break;
    default: free_pages(__get_free_pages(flags, 0), 0); break;
    }
}

// Tasks a, b and c each make `steps` allocations that may wait, noting
// each; the events of the run in the order of the CPU.
std::vector<std::string> allocatingTasks(int steps)
{
    // Cleared here as well as in SetUp, because one test calls this several times and compares the
    // returned copies.
    events.clear();
    for (const char *name : {"a", "b", "c"}) {
        sim::spawn(name, [name, steps] {
            for (int i = 0; i < steps; i++) {
                allocate(kGfpKernel, i);
                note(std::string(name) + std::to_string(i));
            }
            return 0;
        });
    }
    sim::run();
    return events;
}

class Yielding : public Tasks {
protected:
    void SetUp() override
    {
        Tasks::SetUp();
        // Seed 0 turns the yields off. The boot may have taken a seed from the environment, and
        // each test here must begin from a known state.
        sim::yieldInMaySleep(0);
    }
};

TEST_F(Yielding, AnAllocationThatMayWaitLetsTheReadyTasksRunWithoutTimePassing)
{
    sim::yieldInMaySleep(7);
    EXPECT_EQ(sim::yieldSeed(), 7u);
    std::vector<std::string> why;
    sim::setTrace([&](sim::UInt32, sim::Task *from, const char *reason, sim::Task *to) {
        why.push_back(std::string(sim::taskName(from)) + " " + reason + " -> " + sim::taskName(to));
    });
    sim::spawn("ready", [] {
        note("ready@" + std::to_string(sim::jiffies()));
        return 0;
    });
    sim::UInt32 before = sim::jiffies();
    int calls = 0;
    // Whether a given allocation yields depends on the seed, so the test keeps allocating until
    // the ready task has run, and gives up after 64.
    while (events.empty() && calls < 64)
        allocate(kGfpKernel, calls++);
    sim::setTrace(nullptr);
    ASSERT_EQ(events, std::vector<std::string>{"ready@" + std::to_string(before)})
        << "the ready task ran in one of " << calls << " allocations, at the same tick";
    EXPECT_EQ(sim::jiffies(), before);
    // One hand-over to the ready task and one back; more would mean that an allocation had yielded
    // with nobody ready.
    ASSERT_EQ(why.size(), 2u);
    EXPECT_EQ(why[1], "ready exit -> init") << "the allocating task was next in the run queue";
    const char *names[] = {"kmem_cache_alloc", "__kmalloc", "__get_free_pages"};
    // The last allocation is the one that yielded, and its kind was calls - 1. After 5 calls, for
    // example, that is 4 % 3 = 1, __kmalloc.
    EXPECT_EQ(why[0], std::string("init ") + names[(calls - 1) % 3] + " -> ready");
    EXPECT_EQ(sim::pagesInUse(), 0u);
    EXPECT_EQ(sim::kmallocInUse(), 0u);
}

// Whatever the seed, only allocations that may wait yield, only to ready
// tasks, and never to a task yielding in sim::run.
TEST_F(Yielding, NothingElseGivesUpTheCpu)
{
    for (sim::UInt32 seed : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        sim::yieldInMaySleep(seed);
        events.clear();
        sim::spawn("ready", [] {
            note("ready");
            return 0;
        });
        // Seed 0 is tried with allocations that may wait and the other seeds with ones that may
        // not, so no yield is due in either case and init notes first.
        for (int i = 0; i < 64; i++)
            allocate(seed == 0 ? kGfpKernel : kGfpAtomic, i);
        note("init");
        sim::run();
        EXPECT_EQ(events, (std::vector<std::string>{"init", "ready"}));

        // init yields in sim::run while the one task allocates.
        events.clear();
        // These allocations may wait, but the one other task is init, which is yielding in
        // sim::run. The CPU must stay with "alone" to its end.
        sim::spawn("alone", [] {
            for (int i = 0; i < 64; i++)
                allocate(kGfpKernel, i);
            note("alone");
            return 0;
        });
        sim::run();
        note("init");
        EXPECT_EQ(events, (std::vector<std::string>{"alone", "init"}));
    }
}

TEST_F(Yielding, TheSameSeedGivesTheSameScheduleAndOthersDiffer)
{
    sim::yieldInMaySleep(0);
    std::vector<std::string> fifo = allocatingTasks(6);
    std::vector<std::string> inTurn;
    // Builds a0 to a5, b0 to b5 and c0 to c5. This is also the sorted order, so the same list
    // later checks that no step was lost or repeated.
    for (const char *name : {"a", "b", "c"})
        for (int i = 0; i < 6; i++)
            inTurn.push_back(name + std::to_string(i));
    EXPECT_EQ(fifo, inTurn) << "without the mode every task runs to its end";

    std::vector<std::vector<std::string>> schedules;
    // Seed 11 comes first and last, with other seeds between, to show that its schedule depends on
    // nothing left over from them.
    for (sim::UInt32 seed : {11u, 12u, 13u, 11u}) {
        sim::yieldInMaySleep(seed);
        schedules.push_back(allocatingTasks(6));
        std::vector<std::string> sorted = schedules.back();
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, inTurn) << "every step ran once";
    }
    EXPECT_EQ(schedules[3], schedules[0]) << "the seed restarts its draws";
    // A single seed may happen to give the plain order, so only one of the three has to differ.
    EXPECT_TRUE(schedules[0] != fifo || schedules[1] != fifo || schedules[2] != fifo);
    EXPECT_TRUE(schedules[0] != schedules[1] || schedules[1] != schedules[2]);
}

// The n-th next allocation that fails is counted as the calls come in:
// another task's allocation while the caller yields does not take it.
TEST_F(Yielding, AFaultSetForTheNextCallHitsTheCallerThatYields)
{
    // Several seeds are tried because not each of them needs to make the caller yield at its one
    // allocation.
    for (sim::UInt32 seed = 1; seed <= 8; seed++) {
        SCOPED_TRACE(seed);
        sim::yieldInMaySleep(seed);
        void *other = nullptr;
        bool otherRan = false;
        sim::spawn("other", [&] {
            other = __kmalloc(8, kGfpKernel);
            otherRan = true;
            return 0;
        });
        // Armed after the spawn and just before init's own call. If that call yields, "other"
        // allocates first and must still get its block.
        sim::failAfter(sim::Fault::Kmalloc, 1);
        EXPECT_EQ(__kmalloc(8, kGfpKernel), nullptr);
        sim::run();
        EXPECT_TRUE(otherRan);
        EXPECT_NE(other, nullptr);
        kfree(other);
    }
}

TEST_F(Yielding, TheSeedIsTakenFromTheOptionsOrTheEnvironmentAtBoot)
{
    const char *outside = std::getenv("OSAL_YIELD_SEED");
    // Copied because the pointer from getenv may no longer be valid once setenv has changed the
    // variable; after this only its being null matters.
    std::string kept = outside != nullptr ? outside : "";
    struct Case {
        const char *environment;  // null: unset
        sim::UInt32 option;
        sim::UInt32 seed;
    };
    // A seed in the options wins over the environment, as 5 does over "42". Otherwise the variable
    // is read as a number, with "0x10" taken as hexadecimal 16, and no value gives seed 0.
    for (const Case &c : {Case{nullptr, 0, 0}, Case{"", 0, 0}, Case{"42", 0, 42}, Case{"0x10", 0, 16},
                          Case{"42", 5, 5}, Case{nullptr, 9, 9}}) {
        if (c.environment != nullptr)
            setenv("OSAL_YIELD_SEED", c.environment, 1);
        else
            unsetenv("OSAL_YIELD_SEED");
        // The seed is read during boot, so the fixture's machine must be halted first. The one
        // booted in the last round is left running for TearDown.
        sim::halt();
        sim::Options options;
        options.yieldSeed = c.option;
        sim::boot(options);
        EXPECT_EQ(sim::yieldSeed(), c.seed) << (c.environment ? c.environment : "(unset)") << " " << c.option;
    }
    // Puts the variable back as it was, set or unset, so that later boots in this program see the
    // seed they were started with.
    if (outside != nullptr)
        setenv("OSAL_YIELD_SEED", kept.c_str(), 1);
    else
        unsetenv("OSAL_YIELD_SEED");
}


using SchedulerDeath = BootedMachine;

TEST_F(SchedulerDeath, ADeadlockIsReportedWithEveryTask)
{
    EXPECT_DEATH(
        {
            static kernel::WaitQueueHead queue;
            static kernel::Semaphore semaphore(0);
            sim::spawn("stuck", [] {
                // The queue and semaphore are static so that this lambda can use them without a
                // capture.
                interruptible_sleep_on(&queue);
                return 0;
            });
            sim::spawn("done", [] { return 5; });
            kernel::down(&semaphore);
        },
        "deadlock at jiffies 0: no task can run and no timed sleep or signal is pending\n"
        "  task 1 \"init\": sleeping in __down_interruptible on 0x[0-9a-f]+ \\(interruptible\\)\n"
        "  task 2 \"stuck\": sleeping in interruptible_sleep_on on 0x[0-9a-f]+ \\(interruptible\\)\n"
        "  task 3 \"done\": ended with exit code 5\n");
}

TEST_F(SchedulerDeath, ADeadlockAfterTimeHasRunOutIsReported)
{
    EXPECT_DEATH(
        {
            static kernel::RwSemaphore lock;
            down_write(&lock);
            sim::spawn("sleepy", [] {
                // The pending sleep holds off the report while init waits for a lock it holds
                // itself. At tick 300 this task blocks on the same lock, and then nothing can
                // move.
                sim::sleep(300);
                down_write(&lock);
                return 0;
            });
            down_write(&lock);
        },
        "deadlock at jiffies 300.*\n"
        "  task 1 \"init\": sleeping in down_write on 0x[0-9a-f]+ \\(uninterruptible\\)\n"
        "  task 2 \"sleepy\": sleeping in down_write");
}

TEST_F(SchedulerDeath, ASeedThatIsNoNumberIsABug)
{
    // The seed is looked at during boot, so the machine has to be down before the child can try
    // one.
    sim::halt();
    setenv("OSAL_YIELD_SEED", "seven", 1);
    EXPECT_DEATH(sim::boot(), "BUG: OSAL_YIELD_SEED=\"seven\" is not a seed");
    unsetenv("OSAL_YIELD_SEED");
    // Boots again with the variable removed, so the fixture has a machine to take down.
    sim::boot();
}

TEST_F(SchedulerDeath, DoExitInInitIsABug)
{
    EXPECT_DEATH(do_exit(1), "BUG: do_exit in init");
}

TEST_F(SchedulerDeath, HaltFromAnotherTaskIsABug)
{
    EXPECT_DEATH(
        {
            sim::spawn("rogue", [] {
                // Runs on the spawned task's thread, whereas halt belongs to init, the task that
                // booted the machine.
                sim::halt();
                return 0;
            });
            sim::run();
        },
        "BUG: halt from a task other than init");
}

}  // namespace
