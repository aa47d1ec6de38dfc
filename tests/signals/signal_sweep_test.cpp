// The signal sweep: every interruptible wait of the services, interrupted
// at its 1st, 2nd and 3rd wait. The waiter runs inside a guarded call of a
// task of its own; the waits before the interrupted one complete (the
// test releases them), and the interrupted one must give code 3 with the
// records of its operation, leave the counts and holders as they were
// before that call, lose and duplicate no queue item, and end the guarded
// call (by a task exit) with -512.
//
// The mutex waits sleep more than once in one call: the holder leaves and
// takes the mutex again before the waiter runs, so that the woken waiter
// finds it held and sleeps again; its k-th wait is the k-th sleep of its
// one enter.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/pool.h"
#include "support/records.h"
#include "support/words.h"

#include "drivers/Linux/osal/osalKernel.h"
#include "Libraries/Osal/osal/condRecord.h"
#include "Libraries/Osal/osal/queueRecord.h"
#include "osal.h"

namespace {

using support::W;

constexpr const char *kKernelUnit = "source/drivers/Linux/osal/zemOsalKernel";
constexpr const char *kQueueUnit = "source/Libraries/Osal/osal/zemQueue";
constexpr const char *kCondUnit = "source/Libraries/Osal/osal/zemCondVar";

constexpr UInt32 kQueueCapacity = 2;

// What the waits of one run work on.
struct World {
    OsalSemaphore semaphore = nullptr;
    OsalMutex mutex = nullptr;
    OsalQueue queue = nullptr;
    OsalCondition condition = nullptr;
    OsalSemaphore go = nullptr;      // lets the helper task take one step
    OsalThread waiterSelf = nullptr;  // the waiter's handle, for the resume
    bool helperStops = false;
    UInt32 nextItem = 1;              // the next item that the test or the waiter puts
    std::vector<UInt32> taken;        // items taken, by the waiter or the test
};

// The words of a record that say who holds it and how often.
std::string words(const void *record, int count)
{
    const UInt32 *w = static_cast<const UInt32 *>(record);
    std::string out;
    for (int i = 0; i < count; i++)
        out += std::to_string(w[i]) + " ";
    return out;
}

// The count, the semaphore's first word: negative while tasks sleep on it.
std::string semaphoreState(OsalSemaphore semaphore)
{
    return std::to_string(*reinterpret_cast<const Int32 *>(semaphore));
}

std::string queueState(OsalQueue queue)
{
    return words(queue, 2) + "put " + semaphoreState(queue->put) + " get " + semaphoreState(queue->get);
}

std::string conditionState(OsalCondition condition)
{
    return words(condition, 3) + "mutex " + words(condition->mutex, 2);
}

struct Wait {
    const char *name;
    // Whether the interrupted call had taken an item number (a put).
    bool putsItems;
    // The records of an interrupted call, bottom first: unit and tail.
    std::vector<std::pair<const char *, const char *>> records;
    void (*setup)(World &);
    // One call of the waiter (a guarded call); its code.
    UInt32 (*wait)(World &);
    // Done by the test: ends the waiter's current wait.
    void (*release)(World &);
    std::string (*state)(World &);
};

// The helper task that holds the mutex, the global lock or the condition:
// it takes it, and at every step lets it go and takes it again before the
// waiter can run.
void holderBody(Pointer argument)
{
    World *world = static_cast<World *>(argument);
    UInt32 (*take)(World &) = [](World &) { return osalGlobalEnter(); };
    UInt32 (*leave)(World &) = [](World &) { return osalGlobalExit(); };
    if (world->condition) {
        take = [](World &w) { return osalCondEnter(w.condition); };
        leave = [](World &w) { return osalCondExit(w.condition); };
    } else if (world->mutex) {
        take = [](World &w) { return osalMutexEnter(w.mutex); };
        leave = [](World &w) { return osalMutexExit(w.mutex); };
    }
    EXPECT_EQ(take(*world), 0u);
    for (;;) {
        EXPECT_EQ(osalSemP(world->go), 0u);
        EXPECT_EQ(leave(*world), 0u);
        if (world->helperStops)
            return;
        EXPECT_EQ(take(*world), 0u);
    }
}

// The helper task of the condition wait: at every step it enters and
// broadcasts.
void broadcasterBody(Pointer argument)
{
    World *world = static_cast<World *>(argument);
    for (;;) {
        EXPECT_EQ(osalSemP(world->go), 0u);
        if (world->helperStops)
            return;
        EXPECT_EQ(osalCondEnter(world->condition), 0u);
        EXPECT_EQ(osalCondBroadcast(world->condition), 0u);
    }
}

sim::Task *spawnGuarded(const char *name, void (*body)(Pointer), World *world)
{
    return sim::spawn(name, [body, world] { return driverCallGuard(GUARD_LOAD, body, world); });
}

void step(World &world) { EXPECT_EQ(osalSemV(world.go), 0u); }

void semaphoreSetup(World &world) { ASSERT_EQ(osalSemCreate(0, &world.semaphore), 0u); }

// The semaphore that steps the helper task, and the helper.
void startHelper(World &world, const char *name, void (*body)(Pointer))
{
    ASSERT_EQ(osalSemCreate(0, &world.go), 0u);
    spawnGuarded(name, body, &world);
}

void mutexSetup(World &world)
{
    ASSERT_EQ(osalMutexCreate(&world.mutex), 0u);
    startHelper(world, "holder", holderBody);
}

void globalLockSetup(World &world) { startHelper(world, "holder", holderBody); }

void queueSetup(World &world) { ASSERT_EQ(osalQueueCreate(kQueueCapacity, &world.queue), 0u); }

void fullQueueSetup(World &world)
{
    queueSetup(world);
    for (UInt32 i = 0; i < kQueueCapacity; i++)
        ASSERT_EQ(osalQueueTryPut(world.queue, world.nextItem++), 0u);
}

void conditionSetup(World &world)
{
    ASSERT_EQ(osalCondCreate(&world.condition), 0u);
    startHelper(world, "holder", holderBody);
}

void conditionWaitSetup(World &world)
{
    ASSERT_EQ(osalCondCreate(&world.condition), 0u);
    startHelper(world, "broadcaster", broadcasterBody);
}

const Wait waits[] = {
    {"osalSemP", false, {{kKernelUnit, "(raised)"}}, semaphoreSetup, [](World &w) { return osalSemP(w.semaphore); },
     [](World &w) { EXPECT_EQ(osalSemV(w.semaphore), 0u); }, [](World &w) { return semaphoreState(w.semaphore); }},
    {"osalMutexEnter", false, {{kKernelUnit, "(raised)"}}, mutexSetup, [](World &w) { return osalMutexEnter(w.mutex); },
     step, [](World &w) { return words(w.mutex, 2); }},
    {"osalGlobalEnter", false, {{kKernelUnit, "(raised)"}}, globalLockSetup, [](World &) { return osalGlobalEnter(); },
     step, [](World &) { return std::string(); }},
    {"osalQueueGet", false,
     {{kKernelUnit, "(raised)"}, {kQueueUnit, "(failed: osalSemP (queue->get))"}},
     queueSetup,
     [](World &w) {
         UInt32 item = 0;
         UInt32 code = osalQueueGet(w.queue, &item);
         if (code == 0)
             w.taken.push_back(item);
         return code;
     },
     [](World &w) { EXPECT_EQ(osalQueueTryPut(w.queue, w.nextItem++), 0u); },
     [](World &w) { return queueState(w.queue); }},
    {"osalQueuePut", true,
     {{kKernelUnit, "(raised)"}, {kQueueUnit, "(failed: osalSemP (queue->put))"}},
     fullQueueSetup, [](World &w) { return osalQueuePut(w.queue, w.nextItem++); },
     [](World &w) {
         UInt32 item = 0;
         EXPECT_EQ(osalQueueTryGet(w.queue, &item), 0u);
         w.taken.push_back(item);
     },
     [](World &w) { return queueState(w.queue); }},
    {"osalCondEnter", false,
     {{kKernelUnit, "(raised)"}, {kCondUnit, "(failed: osalMutexEnter( condition->mutex ))"}},
     conditionSetup, [](World &w) { return osalCondEnter(w.condition); }, step,
     [](World &w) { return conditionState(w.condition); }},
    {"osalCondWait", false,
     {{kKernelUnit, "(raised)"}, {kCondUnit, "(failed: osalThreadSuspendSelf())"}},
     conditionWaitSetup,
     [](World &w) {
         EXPECT_EQ(osalCondEnter(w.condition), 0u);
         return osalCondWait(w.condition);
     },
     step, [](World &w) { return conditionState(w.condition); }},
    {"osalThreadSleep", false, {{kKernelUnit, "(raised)"}}, [](World &) {},
     [](World &) { return osalThreadSleep(1000000000ull); }, [](World &) { sim::sleep(250); },
     [](World &) { return std::string(); }},
    {"osalThreadSuspendSelf", false, {{kKernelUnit, "(raised)"}}, [](World &) {},
     [](World &) { return osalThreadSuspendSelf(); },
     [](World &w) { EXPECT_EQ(osalThreadResume(w.waiterSelf), 0u); }, [](World &) { return std::string(); }},
};

// The waiter's guarded call and what it saw; no object with a destructor
// lives in its frames across the task exit.
struct Waiter {
    const Wait *wait;
    World *world;
    UInt32 completed = 0;
    UInt32 code = 0;
    std::string before;
    std::string after;
    ErrorStack errors{};
};

void waiterBody(Pointer argument)
{
    Waiter *waiter = static_cast<Waiter *>(argument);
    EXPECT_EQ(osalThreadSelf(&waiter->world->waiterSelf), 0u);
    for (;;) {
        waiter->before = waiter->wait->state(*waiter->world);
        waiter->code = waiter->wait->wait(*waiter->world);
        if (waiter->code != 0)
            break;
        waiter->completed++;
    }
    waiter->after = waiter->wait->state(*waiter->world);
    waiter->errors = support::errors();
    osalExit();
}

// The waiter's error stack holds the records of the wait, bottom first.
::testing::AssertionResult hasRecords(const ErrorStack &stack, const Wait &wait)
{
    if (stack.count != wait.records.size())
        return ::testing::AssertionFailure() << stack.count << " records";
    for (std::size_t i = 0; i < wait.records.size(); i++) {
        ::testing::AssertionResult r =
            support::isRecord(stack.records[i], "Osal", OSAL_INTERRUPTED, wait.records[i].first,
                wait.records[i].second);
        if (!r)
            return r;
    }
    return ::testing::AssertionSuccess();
}

// The stand-in yields in the calls that may sleep (OSAL_YIELD_SEED, or 1),
// as in the other sweeps; the waits themselves allocate nothing, so only
// the making of the objects meets it.
class SignalSweep : public support::PooledTest {
protected:
    void SetUp() override
    {
        support::PooledTest::SetUp();
        if (sim::yieldSeed() == 0)
            sim::yieldInMaySleep(1);
    }
};

TEST_F(SignalSweep, EveryInterruptedWaitGivesCodeThreeAndChangesNothing)
{
    UInt32 interrupted = 0;
    for (const Wait &wait : waits) {
        for (UInt32 k = 1; k <= 3; k++) {
            SCOPED_TRACE(std::string(wait.name) + ", interrupted at wait " + std::to_string(k));
            World world;
            wait.setup(world);
            Waiter waiter{&wait, &world, 0, 0, "", "", {}};
            sim::Task *task = sim::spawn("waiter", [&waiter] { return driverCallGuard(GUARD_LOAD, waiterBody, &waiter); });
            sim::run();
            for (UInt32 i = 1; i < k; i++) {
                wait.release(world);
                sim::run();
            }
            ASSERT_FALSE(sim::finished(task));
            sim::signal(task);
            sim::run();
            ASSERT_TRUE(sim::finished(task));
            interrupted++;

            EXPECT_EQ(sim::exitCode(task), -512);
            EXPECT_EQ(waiter.code, OSAL_INTERRUPTED);
            EXPECT_TRUE(hasRecords(waiter.errors, wait));
            EXPECT_EQ(waiter.after, waiter.before) << "counts and holders";
            if (world.queue) {
                // Every item put is taken once or still in the queue, in order.
                std::vector<UInt32> all = world.taken;
                for (UInt32 item = 0; osalQueueTryGet(world.queue, &item) == 0;)
                    all.push_back(item);
                std::vector<UInt32> expected;
                for (UInt32 item = 1; item < world.nextItem; item++)
                    if (!(wait.putsItems && item == world.nextItem - 1))
                        expected.push_back(item);
                EXPECT_EQ(all, expected);
            }

            world.helperStops = true;
            if (world.go) {
                step(world);
                sim::run();
                osalSemDelete(world.go);
            }
            if (world.semaphore)
                osalSemDelete(world.semaphore);
            if (world.condition)
                osalCondDelete(world.condition);
            else if (world.mutex)
                osalMutexDelete(world.mutex);
            if (world.queue)
                osalQueueDelete(world.queue);
        }
    }
    std::printf("signal sweep: %zu waits, %u interrupted waits\n", sizeof waits / sizeof waits[0], interrupted);
}

}  // namespace
