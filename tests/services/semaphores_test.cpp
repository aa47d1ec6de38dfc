// Counting semaphores and recursive mutexes between several tasks, with
// signals at chosen ticks.
#include <vector>

#include "drivers/Linux/osal/osalKernel.h"
#include "services.h"

namespace {

using namespace services;

// These tests run semaphore and mutex calls from simulated tasks on a virtual tick clock and check
// the returned codes, the error records and the tick at which each wait ended. The test body is a
// task too: sim::sleep or sim::run hands control to the spawned tasks, and the assertions that
// follow read locals which those tasks captured by reference. A test must therefore let its tasks
// finish before it deletes the semaphore or mutex and returns. Signals are scheduled in advance
// for a given tick.
class Semaphores : public LoadedModule {};

TEST_F(Semaphores, CountTwoLetsTwoPassAndTheThirdWaitsForAV)
{
    OsalSemaphore semaphore;
    std::vector<UInt32> passedAt;

    ASSERT_EQ(osalSemCreate(2, &semaphore), 0u);
    sim::spawn("taker", [&] {
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(osalSemP(semaphore), 0u);
            passedAt.push_back(sim::jiffies());
        }
        return 0;
    });
    // The taker first runs during this sleep: it passes twice at tick 0, blocks on its third P,
    // and stays blocked until the V at tick 10.
    sim::sleep(10);
    EXPECT_EQ(passedAt, (std::vector<UInt32>{0, 0}));
    EXPECT_EQ(osalSemV(semaphore), 0u);
    // V only makes the taker able to go on; this run lets it store the third tick before the
    // vector is compared.
    sim::run();
    EXPECT_EQ(passedAt, (std::vector<UInt32>{0, 0, 10}));
    osalSemDelete(semaphore);
}

TEST_F(Semaphores, TryPTakesAUnitOnlyWhenOneIsThereAndPushesNothing)
{
    struct Case {
        Int32 count;
        UInt32 units;  // how many TryP calls pass before one returns 1
    };
    const Case cases[] = {{0, 0}, {1, 1}, {3, 3}, {-1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        OsalSemaphore semaphore;
        ASSERT_EQ(osalSemCreate(c.count, &semaphore), 0u);
        // Without this, the sentinel of the previous case would still be on the stack and the
        // count below would be 2.
        errClear();
        // The sentinel shows both directions: still one record with code 99 means that the failed
        // TryP calls neither pushed a record nor cleared the stack.
        errPush("Sentinel", 99, "before");
        for (UInt32 i = 0; i < c.units; i++)
            EXPECT_EQ(osalSemTryP(semaphore), 0u);
        EXPECT_EQ(osalSemTryP(semaphore), OSAL_NOT_AVAILABLE);
        EXPECT_EQ(osalSemTryP(semaphore), OSAL_NOT_AVAILABLE);
        EXPECT_EQ(errors().count, 1u);
        EXPECT_EQ(errors().records[0].code, 99u);
        // A failed TryP took nothing: one V makes exactly one unit for a
        // semaphore that started at 0 or above.
        if (c.count >= 0) {
            // A start at 3 has been drained to 0 here, so V brings it to 1. A start at -1 would
            // only reach 0 and still have no unit.
            osalSemV(semaphore);
            EXPECT_EQ(osalSemTryP(semaphore), 0u);
            EXPECT_EQ(osalSemTryP(semaphore), OSAL_NOT_AVAILABLE);
        }
        osalSemDelete(semaphore);
    }
}

TEST_F(Semaphores, NegativeCountNeedsThatManyVsFirst)
{
    OsalSemaphore semaphore;

    // The first V moves the count from -1 to 0, which still lets nobody pass; the second makes it
    // 1, and one TryP uses that up.
    ASSERT_EQ(osalSemCreate(-1, &semaphore), 0u);
    osalSemV(semaphore);
    EXPECT_EQ(osalSemTryP(semaphore), OSAL_NOT_AVAILABLE);
    osalSemV(semaphore);
    EXPECT_EQ(osalSemTryP(semaphore), 0u);
    EXPECT_EQ(osalSemTryP(semaphore), OSAL_NOT_AVAILABLE);
    osalSemDelete(semaphore);
}

TEST_F(Semaphores, SignalEndsTheWaitWithCodeThreeAndGivesTheDecrementBack)
{
    OsalSemaphore semaphore;
    UInt32 result = 0, endedAt = 0, records = 0;
    ErrorRecord record{};

    ASSERT_EQ(osalSemCreate(0, &semaphore), 0u);
    sim::Task *taker = sim::spawn("taker", [&] {
        result = osalSemP(semaphore);
        endedAt = sim::jiffies();
        // The records are copied inside the task, right after its failed wait, so that the test
        // body can check them later.
        records = errors().count;
        record = errors().records[0];
        return 0;
    });
    sim::signal(taker, 20);
    sim::sleep(30);
    EXPECT_EQ(result, OSAL_INTERRUPTED);
    EXPECT_EQ(endedAt, 20u);
    EXPECT_EQ(records, 1u);
    EXPECT_TRUE(isRecord(record, OSAL_INTERRUPTED, kKernelUnit, "(raised)"));
    // The count is 0 again, not -1: one V gives one unit.
    osalSemV(semaphore);
    EXPECT_EQ(osalSemTryP(semaphore), 0u);
    EXPECT_EQ(osalSemTryP(semaphore), OSAL_NOT_AVAILABLE);
    osalSemDelete(semaphore);
}

// A driver call whose wait a signal ended: it passes the failure on, or
// handles it (clears the stack, the signal is dealt with) and goes on, and
// then ends by a raise that pushes nothing.
struct InterruptedCall {
    OsalSemaphore semaphore;
    bool handled;
    int ending;  // 0 a fatal message, 1 zemOutOfMemory, 2 osalExit
};

MessageRecord gaveUp = {MSG_FATAL, "gave up"};

void waitThenRaise(Pointer argument)
{
    InterruptedCall *call = static_cast<InterruptedCall *>(argument);
    // The wait comes first in the condition, so it happens whether or not the call handles the
    // interruption.
    if (osalSemP(call->semaphore) == 3 && call->handled) {
        errClear();
        sim::clearSignal(sim::current());
    }
    if (call->ending == 0)
        msgReport(&gaveUp);
    if (call->ending == 1)
        zemOutOfMemory();
    // Only ending 2 gets here, because the raises for 0 and 1 leave the function earlier.
    osalExit();
}

// Only a call that the interruption ended is restarted: a restart runs the
// whole call again.
TEST_F(Semaphores, OnlyACallThatTheInterruptionEndedIsRestarted)
{
    OsalSemaphore semaphore;
    ASSERT_EQ(osalSemCreate(0, &semaphore), 0u);
    for (bool handled : {false, true}) {
        for (int ending : {0, 1, 2}) {
            // All six passes share one semaphore. This works because an interrupted wait gives its
            // decrement back: the count is 0 again and the next caller blocks too.
            InterruptedCall call = {semaphore, handled, ending};
            sim::Task *task = sim::spawn("caller", [&call] { return osalDriverCall(waitThenRaise, &call); });
            // The tick is relative because each pass moves the clock on by 10; the sleep then
            // outlasts the signal by 5 ticks.
            sim::signal(task, sim::jiffies() + 5);
            sim::sleep(10);
            ASSERT_TRUE(sim::finished(task));
            // -512 is the Linux code that asks for a restart of the system call. It is expected
            // only where the interruption was left unhandled, whichever raise ended the call.
            EXPECT_EQ(sim::exitCode(task), handled ? -33 : -512) << "handled " << handled << ", ending " << ending;
        }
    }
    osalSemDelete(semaphore);
}

TEST_F(Semaphores, SemaphoresWaitForTheModuleToBeUpMutexesDoNot)
{
    OsalSemaphore semaphore = nullptr;
    OsalMutex mutex = nullptr;

    KernelIsUp = 0;
    EXPECT_EQ(osalSemCreate(1, &semaphore), OSAL_NOT_UP);
    EXPECT_EQ(errors().count, 1u);
    EXPECT_TRUE(isRecord(errors().records[0], OSAL_NOT_UP, kKernelUnit, "(failed: KernelIsUp)"));
    EXPECT_EQ(semaphore, nullptr);
    EXPECT_EQ(osalMutexCreate(&mutex), 0u);
    // The flag is set back before the ASSERT below, which could leave the test early and keep the
    // module marked as down.
    KernelIsUp = 1;
    ASSERT_NE(mutex, nullptr);
    osalMutexDelete(mutex);
}

TEST_F(Semaphores, CreationWithoutMemoryGivesFour)
{
    OsalSemaphore semaphore = nullptr;
    OsalMutex mutex = nullptr;
    PoolFill full;

    // With the pool full, a creation has to get new memory, so the refused kmalloc reaches it.
    full.fill();
    sim::failAfter(sim::Fault::Kmalloc, 1);
    EXPECT_EQ(osalSemCreate(1, &semaphore), OSAL_NO_MEMORY);
    EXPECT_EQ(errors().count, 1u);
    EXPECT_TRUE(isRecord(errors().records[0], OSAL_NO_MEMORY, kKernelUnit, "(raised)"));
    // The fault is armed again so that the mutex creation meets a refusal of its own.
    sim::failAfter(sim::Fault::Kmalloc, 1);
    EXPECT_EQ(osalMutexCreate(&mutex), OSAL_NO_MEMORY);
    // One record, not two: the failures of the two creations do not add up on the stack.
    EXPECT_EQ(errors().count, 1u);
    EXPECT_TRUE(isRecord(errors().records[0], OSAL_NO_MEMORY, kKernelUnit, "(raised)"));
    EXPECT_EQ(semaphore, nullptr);
    EXPECT_EQ(mutex, nullptr);
}

class Mutexes : public LoadedModule {};

TEST_F(Mutexes, HolderEntersThreeTimesAndOnlyTheThirdExitLetsAnotherIn)
{
    OsalMutex mutex;
    UInt32 secondAt = 0, thirdAt = 0;

    ASSERT_EQ(osalMutexCreate(&mutex), 0u);
    sim::spawn("holder", [&] {
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(osalMutexEnter(mutex), 0u);
        for (int i = 0; i < 3; i++) {
            // The sleep precedes each exit, so the exits fall at ticks 10, 20 and 30. The second
            // task asks at 5, enters at 30 and leaves at 40; the third asks at 35 and enters at
            // 40.
            sim::sleep(10);
            EXPECT_EQ(osalMutexExit(mutex), 0u);
        }
        return 0;
    });
    sim::spawn("second", [&] {
        sim::sleep(5);
        EXPECT_EQ(osalMutexEnter(mutex), 0u);
        secondAt = sim::jiffies();
        sim::sleep(10);
        osalMutexExit(mutex);
        return 0;
    });
    // The second task holds the mutex once: one exit frees it.
    sim::spawn("third", [&] {
        sim::sleep(35);
        EXPECT_EQ(osalMutexEnter(mutex), 0u);
        thirdAt = sim::jiffies();
        osalMutexExit(mutex);
        return 0;
    });
    sim::sleep(100);
    EXPECT_EQ(secondAt, 30u);
    EXPECT_EQ(thirdAt, 40u);
    osalMutexDelete(mutex);
}

TEST_F(Mutexes, SignalEndsTheWaitAndTheHolderKeepsTheMutex)
{
    OsalMutex mutex;
    UInt32 result = 0, records = 0, otherAt = 0;
    ErrorRecord record{};

    ASSERT_EQ(osalMutexCreate(&mutex), 0u);
    // The holder is spawned first so that it owns the mutex before the waiter tries to enter, also
    // at tick 0.
    sim::spawn("holder", [&] {
        EXPECT_EQ(osalMutexEnter(mutex), 0u);
        sim::sleep(50);
        // Entering again at tick 50 checks that the holder is still recognised as owner after the
        // waiter's interruption; it then takes two exits to free the mutex.
        EXPECT_EQ(osalMutexEnter(mutex), 0u);
        osalMutexExit(mutex);
        osalMutexExit(mutex);
        return 0;
    });
    sim::Task *waiter = sim::spawn("waiter", [&] {
        result = osalMutexEnter(mutex);
        records = errors().count;
        record = errors().records[0];
        return 0;
    });
    sim::spawn("other", [&] {
        sim::sleep(20);
        // This task asks at 20, after the signal at 15. Had the interrupted wait released the
        // mutex, it would enter at 20 instead of 50.
        EXPECT_EQ(osalMutexEnter(mutex), 0u);
        otherAt = sim::jiffies();
        osalMutexExit(mutex);
        return 0;
    });
    sim::signal(waiter, 15);
    sim::sleep(100);
    EXPECT_EQ(result, OSAL_INTERRUPTED);
    EXPECT_EQ(records, 1u);
    EXPECT_TRUE(isRecord(record, OSAL_INTERRUPTED, kKernelUnit, "(raised)"));
    EXPECT_EQ(otherAt, 50u) << "the interrupted waiter changed the holder's mutex";
    osalMutexDelete(mutex);
}

}  // namespace
