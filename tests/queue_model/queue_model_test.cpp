// Queues and semaphores against an exact model, under signals. Worker
// threads wait in osalQueuePut, osalQueueGet and osalSemP; the test's own
// task uses the calls that never wait and sends signals to the waiters. The
// model keeps the queue's items in order, each semaphore's count and its
// waiters in the order they came (the kernel hands a unit to the longest
// waiter, and a waiter that a signal wakes first gives its place back),
// and so tells, after every step, which worker has finished with which
// code and item, and what every call of the test's own returns. Seeded:
// OSAL_QUEUE_MODEL_SEED=<n> replays one seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "osal.h"
#include "sim/harness.h"
#include "support/machine.h"
#include "support/random.h"

namespace {

enum class Op { Put, Get, P, Exit };

// A worker thread: it waits on its mailbox for a command, runs it (which
// may wait) and records what came of it.
struct Worker {
    OsalSemaphore mailbox = nullptr;
    sim::Task *task = nullptr;
    Op op = Op::Exit;
    UInt32 item = 0;      // what a Put stores
    UInt32 command = 0;   // number of the command given
    UInt32 finished = 0;  // number of the command last finished
    UInt32 code = 0;      // its code
    UInt32 got = 0;       // the item a Get had
    bool recordsRight = true;
    bool ended = false;
};

struct World {
    OsalQueue queue = nullptr;
    OsalSemaphore semaphore = nullptr;
};

World world;

// An interrupted wait leaves the kernel's record and, for a queue, the
// queue's own above it: all of code 3.
bool interruptedRecords(UInt32 expected)
{
    const ErrorStack &stack = zemGetThreadContext()->errors;
    if (stack.count != expected)
        return false;
    for (UInt32 i = 0; i < stack.count; i++)
        if (stack.records[i].code != 3)
            return false;
    return true;
}

void workerMain(Pointer argument)
{
    Worker *w = static_cast<Worker *>(argument);
    w->task = sim::current();
    for (;;) {
        if (osalSemP(w->mailbox) != 0) {
            w->recordsRight = false;  // nothing signals a worker that waits for a command
            sim::clearSignal(sim::current());
            continue;
        }
        if (w->op == Op::Exit)
            break;
        errClear();
        UInt32 got = 0;
        UInt32 code = w->op == Op::Put   ? osalQueuePut(world.queue, w->item)
                      : w->op == Op::Get ? osalQueueGet(world.queue, &got)
                                         : osalSemP(world.semaphore);
        if (code == 3 && !interruptedRecords(w->op == Op::P ? 1 : 2))
            w->recordsRight = false;
        errClear();
        // A signal that came after the unit was handed over stays pending.
        sim::clearSignal(sim::current());
        w->got = got;
        w->code = code;
        w->finished = w->command;
    }
    w->ended = true;
}

// A kernel semaphore as the model sees it: the count (units less waiters)
// and the waiters, longest first.
struct SemModel {
    Int32 count = 0;
    std::deque<UInt32> waiters;  // worker indices
};

// What a worker waits for, and what its command must end with.
struct Expected {
    bool waiting = false;
    UInt32 code = 0;
    UInt32 got = 0;
};

class Model {
public:
    Model(UInt32 slots, Int32 units, UInt32 workers) : expected(workers), ops_(workers), items_(workers)
    {
        put_.count = static_cast<Int32>(slots);
        sem_.count = units;
    }

    std::vector<Expected> expected;

    // A worker's waiting call; it may end at once.
    void start(UInt32 w, Op op, UInt32 item)
    {
        ops_[w] = op;
        items_[w] = item;
        expected[w] = {true, 0, 0};
        SemModel &sem = semOf(op);
        sem.count--;
        if (sem.count < 0)
            sem.waiters.push_back(w);
        else
            finish(w);
    }

    // The calls that never wait: 0, or 1 when the queue or semaphore had
    // nothing for them.
    UInt32 tryPut(UInt32 item)
    {
        if (!tryP(put_))
            return 1;
        ring.push_back(item);
        v(get_);
        return 0;
    }
    UInt32 tryGet(UInt32 *item)
    {
        if (!tryP(get_))
            return 1;
        *item = ring.front();
        ring.pop_front();
        v(put_);
        return 0;
    }
    UInt32 trySem() { return tryP(sem_) ? 0 : 1; }
    void semV() { v(sem_); }

    // A signal to a waiting worker: it leaves its place and ends with 3.
    void signal(UInt32 w)
    {
        SemModel &sem = semOf(ops_[w]);
        for (auto it = sem.waiters.begin(); it != sem.waiters.end(); ++it) {
            if (*it == w) {
                sem.waiters.erase(it);
                sem.count++;
                expected[w] = {false, 3, 0};
                return;
            }
        }
    }

    std::deque<UInt32> ring;  // the queue's items, oldest first

private:
    SemModel put_, get_, sem_;
    std::vector<Op> ops_;
    std::vector<UInt32> items_;

    SemModel &semOf(Op op) { return op == Op::Put ? put_ : op == Op::Get ? get_ : sem_; }

    static bool tryP(SemModel &sem)
    {
        if (sem.count <= 0)
            return false;
        sem.count--;
        return true;
    }

    // A unit given back goes to the longest waiter, whose call then ends.
    void v(SemModel &sem)
    {
        sem.count++;
        if (sem.count <= 0 && !sem.waiters.empty()) {
            UInt32 w = sem.waiters.front();
            sem.waiters.pop_front();
            finish(w);
        }
    }

    // The rest of a worker's call once it has its unit.
    void finish(UInt32 w)
    {
        expected[w] = {false, 0, 0};
        if (ops_[w] == Op::Put) {
            ring.push_back(items_[w]);
            v(get_);
        } else if (ops_[w] == Op::Get) {
            expected[w].got = ring.front();
            ring.pop_front();
            v(put_);
        }
    }
};

constexpr UInt32 kWorkers = 6;

class QueueModel : public LoadedModule {
protected:
    // The first difference from the model in a seeded run, empty when none.
    std::string run(UInt32 seed, UInt32 steps)
    {
        support::Random random(seed);
        const UInt32 slots = 1u << random.below(4);
        const Int32 units = static_cast<Int32>(random.below(4)) - 1;
        if (osalQueueCreate(slots, &world.queue) != 0 || osalSemCreate(units, &world.semaphore) != 0)
            return "creation";
        std::vector<Worker> workers(kWorkers);
        for (Worker &w : workers) {
            OsalThread handle = nullptr;
            if (osalSemCreate(0, &w.mailbox) != 0 ||
                osalThreadCreateWithName("worker", workerMain, &w, 0, 0, &handle) != 0)
                return "worker";
        }
        sim::run();
        Model model(slots, units, kWorkers);
        UInt32 nextItem = 1;
        std::string error;
        for (UInt32 step = 0; step < steps && error.empty(); step++) {
            std::ostringstream what;
            what << "step " << step << ": ";
            UInt32 dice = random.below(100);
            std::vector<UInt32> idle, waiting;
            for (UInt32 i = 0; i < kWorkers; i++)
                (model.expected[i].waiting ? waiting : idle).push_back(i);
            if (dice < 45 && !idle.empty()) {
                UInt32 i = idle[random.below(static_cast<UInt32>(idle.size()))];
                Worker &w = workers[i];
                UInt32 kind = random.below(5);
                w.op = kind < 2 ? Op::Put : kind < 4 ? Op::Get : Op::P;
                w.item = nextItem++;
                w.command++;
                what << "worker " << i << " op " << static_cast<int>(w.op);
                model.start(i, w.op, w.item);
                osalSemV(w.mailbox);
            } else if (dice < 70 && !waiting.empty()) {
                UInt32 i = waiting[random.below(static_cast<UInt32>(waiting.size()))];
                what << "signal to worker " << i;
                model.signal(i);
                sim::signal(workers[i].task);
            } else {
                UInt32 kind = random.below(4);
                what << "own call " << kind;
                UInt32 code = 0, expectedCode = 0, item = 0, expectedItem = 0;
                if (kind == 0) {
                    UInt32 put = nextItem++;
                    expectedCode = model.tryPut(put);
                    code = osalQueueTryPut(world.queue, put);
                } else if (kind == 1) {
                    expectedCode = model.tryGet(&expectedItem);
                    code = osalQueueTryGet(world.queue, &item);
                } else if (kind == 2) {
                    expectedCode = model.trySem();
                    code = osalSemTryP(world.semaphore);
                } else {
                    model.semV();
                    code = osalSemV(world.semaphore);
                }
                errClear();
                if (code != expectedCode || (kind == 1 && code == 0 && item != expectedItem)) {
                    what << " gave " << code << " and item " << item << ", the model " << expectedCode << " and "
                         << expectedItem;
                    error = what.str();
                }
                // Now and then a signal to a waiter before anything runs: a waiter
                // that this call handed a unit to keeps it.
                if (!waiting.empty() && random.below(4) == 0) {
                    UInt32 i = waiting[random.below(static_cast<UInt32>(waiting.size()))];
                    what << ", then a signal to worker " << i;
                    model.signal(i);
                    sim::signal(workers[i].task);
                }
            }
            sim::run();
            for (UInt32 i = 0; i < kWorkers && error.empty(); i++) {
                const Worker &w = workers[i];
                const Expected &e = model.expected[i];
                bool done = w.finished == w.command;
                if (!w.recordsRight)
                    error = what.str() + ": worker " + std::to_string(i) + " saw wrong records";
                else if (done == e.waiting)
                    error = what.str() + ": worker " + std::to_string(i) + (done ? " finished" : " still waits");
                else if (done && (w.code != e.code || (w.op == Op::Get && e.code == 0 && w.got != e.got)))
                    error = what.str() + ": worker " + std::to_string(i) + " ended with " + std::to_string(w.code) +
                            " and item " + std::to_string(w.got) + ", the model " + std::to_string(e.code) +
                            " and " + std::to_string(e.got);
            }
        }
        // The items left, in order, and then none.
        for (UInt32 i = 0; i < kWorkers; i++)
            if (model.expected[i].waiting) {
                model.signal(i);
                sim::signal(workers[i].task);
            }
        sim::run();
        for (UInt32 expectedItem : model.ring) {
            UInt32 item = 0;
            if (error.empty() && (osalQueueTryGet(world.queue, &item) != 0 || item != expectedItem))
                error = "the items left differ from the model";
        }
        UInt32 item = 0;
        if (error.empty() && osalQueueTryGet(world.queue, &item) != 1)
            error = "an item more than the model holds";
        errClear();
        for (Worker &w : workers) {
            w.op = Op::Exit;
            osalSemV(w.mailbox);
        }
        sim::run();
        for (Worker &w : workers) {
            if (error.empty() && !w.ended)
                error = "a worker did not end";
            osalSemDelete(w.mailbox);
        }
        osalSemDelete(world.semaphore);
        osalQueueDelete(world.queue);
        return error;
    }
};

TEST_F(QueueModel, SeededStepsAgainstTheModel)
{
    std::vector<UInt32> seeds;
    if (const char *one = std::getenv("OSAL_QUEUE_MODEL_SEED"))
        seeds.push_back(static_cast<UInt32>(std::strtoul(one, nullptr, 0)));
    else
        for (UInt32 s = 1; s <= 16; s++)
            seeds.push_back(s * 2654435761u);
    for (UInt32 seed : seeds) {
        std::string error = run(seed, 600);
        EXPECT_EQ(error, "") << "seed " << seed << " (replay with OSAL_QUEUE_MODEL_SEED=" << seed << ")";
        if (!error.empty())
            break;
    }
}

}  // namespace
