// The stand-in kernel and the services on it. Hand-overs between two tasks:
// a semaphore ping-pong, and a queue of capacity 1 and of 64 between a
// producer and a consumer, in ns per hand-over (per item for the queues),
// against the same exchange between two host threads over POSIX semaphores
// pinned to one CPU and free to run on any, and over a plain mutex and
// condition variable. The
// stand-in's tasks are host threads that pass the CPU as a baton, so it is
// measured both as it runs and with the machine pinned to one host CPU.
// Uncontended operations: a P/V pair and an enter/exit pair against
// pthread_mutex_lock/unlock and sem_wait/sem_post, and a TryPut/TryGet pair
// against a ring of POSIX semaphores with sem_trywait and a plain ring index.
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench.h"
#include "machine.h"
#include "osal/queue.h"
#include "osal/semaphore.h"
#include "sim/harness.h"

namespace bench {

namespace {

// Pins the calling thread (and the threads it creates from now on) to the
// CPU it runs on; the destructor gives the old affinity back.
class Pinned {
public:
    // With pin false nothing is read or set and saved_ stays unfilled, so the destructor tests the
    // same flag before it uses it. A thread inherits its creator's mask, so a Pinned has to exist
    // before the threads it should hold are created.
    explicit Pinned(bool pin) : pin_(pin)
    {
        if (!pin_)
            return;
        // The old mask must be read before the new one is set, as it is all the destructor has to
        // go back to.
        pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_);
        cpu_set_t one;
        CPU_ZERO(&one);
        // Taking the CPU the thread is on at this moment means that pinning need not move it
        // elsewhere.
        CPU_SET(sched_getcpu(), &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }
    // In tasks and threads the returned time is worked out before this runs, so giving the
    // affinity back is not part of the measurement.
    ~Pinned()
    {
        if (pin_)
            pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_);
    }
    // A copy would restore the old mask at the end of its own life, perhaps while the original
    // should still be pinning.
    Pinned(const Pinned &) = delete;
    Pinned &operator=(const Pinned &) = delete;

private:
    bool pin_;
    cpu_set_t saved_;
};

// Takes zero as success. Any other code ends the whole process with status 2, so callers go on
// without handling an error; std::exit does not unwind the stack, so the locals of the callers are
// not destroyed.
void check(UInt32 code, const char *what)
{
    if (code != 0) {
        std::fprintf(stderr, "bench: %s failed with %u\n", what, code);
        std::exit(2);
    }
}

// Two tasks of the stand-in, spawned and run to their end; seconds.
double tasks(bool pin, std::function<int()> first, std::function<int()> second)
{
    // Pinning comes before the clock starts and before the spawns. The time taken does cover
    // starting and ending both tasks, a fixed cost that weighs less per hand-over as the count
    // grows.
    Pinned pinned(pin);
    double t0 = now();
    sim::spawn("first", std::move(first));
    sim::spawn("second", std::move(second));
    sim::run();
    return now() - t0;
}

// Two host threads, optionally pinned to one CPU, run to their end; seconds.
double threads(bool pin, std::function<void()> first, std::function<void()> second)
{
    Pinned pinned(pin);
    double t0 = now();
    // A lambda without captures converts to the plain function pointer that pthread_create takes;
    // the real work travels behind the void pointer.
    auto body = [](void *f) -> void * {
        (*static_cast<std::function<void()> *>(f))();
        return nullptr;
    };
    pthread_t a, b;
    pthread_create(&a, nullptr, body, &first);
    pthread_create(&b, nullptr, body, &second);
    // Both joins must come before the return: the threads run function objects that are parameters
    // here, and those refer to locals of the caller.
    pthread_join(a, nullptr);
    pthread_join(b, nullptr);
    return now() - t0;
}

// One round is two switches, there and back, so half the time is returned and the caller can
// divide by n: 1000 rounds taking 4 ms are 2000 switches, reported as 2 ms for n = 1000, or 2000
// ns each.
double osalPingPong(std::uint64_t n, bool pin)
{
    OsalSemaphore ping, pong;
    // Both counts start at zero, so the second task cannot pass its first P until the first has
    // done a V on ping, and the first then needs pong to go on. The two therefore alternate
    // strictly, whichever starts first.
    check(osalSemCreate(0, &ping), "osalSemCreate");
    check(osalSemCreate(0, &pong), "osalSemCreate");
    double t = tasks(
        pin,
        [&] {
            for (std::uint64_t i = 0; i < n; i++) {
                osalSemV(ping);
                osalSemP(pong);
            }
            return 0;
        },
        [&] {
            for (std::uint64_t i = 0; i < n; i++) {
                osalSemP(ping);
                osalSemV(pong);
            }
            return 0;
        });
    // Both tasks have run to their end by now, so nobody can still be waiting on either semaphore.
    osalSemDelete(ping);
    osalSemDelete(pong);
    return t / 2;
}

// The same exchange as osalPingPong, step for step, with the same halving, so that the two results
// can be set side by side.
double posixPingPong(std::uint64_t n, bool pin)
{
    sem_t ping, pong;
    sem_init(&ping, 0, 0);
    sem_init(&pong, 0, 0);
    double t = threads(
        pin,
        [&] {
            for (std::uint64_t i = 0; i < n; i++) {
                sem_post(&ping);
                sem_wait(&pong);
            }
        },
        [&] {
            for (std::uint64_t i = 0; i < n; i++) {
                sem_wait(&ping);
                sem_post(&pong);
            }
        });
    sem_destroy(&ping);
    sem_destroy(&pong);
    return t / 2;
}

// The turn is held in a variable guarded by the mutex, and the condition only announces a change.
// A signal sent before the other thread waits is not lost, since that thread looks at turn first.
// With n = 1, player 0 sets turn to 1 and leaves; player 1 finds it so, sets it back to 0 and
// leaves.
double conditionPingPong(std::uint64_t n)
{
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    int turn = 0;
    auto player = [&](int mine, int theirs) {
        // The mutex is held across the whole loop; the wait releases it, and that is what lets the
        // other player in. One condition is enough, as the only thread that can be waiting is the
        // other one.
        pthread_mutex_lock(&mutex);
        for (std::uint64_t i = 0; i < n; i++) {
            // The test is repeated because pthread_cond_wait may return without a signal.
            while (turn != mine)
                pthread_cond_wait(&changed, &mutex);
            turn = theirs;
            pthread_cond_signal(&changed);
        }
        pthread_mutex_unlock(&mutex);
    };
    double t = threads(false, [&] { player(0, 1); }, [&] { player(1, 0); });
    return t / 2;
}

double osalQueue(std::uint64_t n, UInt32 capacity, bool pin)
{
    OsalQueue queue;
    check(osalQueueCreate(capacity, &queue), "osalQueueCreate");
    // Touched by the consumer alone while the tasks run and read here after they have ended, so it
    // needs no lock. It is unsigned, so a long run wraps harmlessly.
    UInt32 sum = 0;
    double t = tasks(
        pin,
        [&] {
            for (std::uint64_t i = 0; i < n; i++)
                osalQueuePut(queue, static_cast<UInt32>(i));
            return 0;
        },
        [&] {
            UInt32 item = 0;
            for (std::uint64_t i = 0; i < n; i++) {
                osalQueueGet(queue, &item);
                sum += item;
            }
            return 0;
        });
    keep(sum);
    osalQueueDelete(queue);
    return t;
}

// Here free counts the empty slots and items the filled ones. With one producer and one consumer
// each side can use its own i as ring index, with nothing shared but the slots. For capacity 64,
// item 70 goes to slot 6: its wait on free is the 71st, which needs at least 7 posts, so items 0
// to 6 have been read. The capacity must not be zero.
double posixQueue(std::uint64_t n, UInt32 capacity, bool pin)
{
    std::vector<UInt32> slots(capacity);
    sem_t free, items;
    sem_init(&free, 0, capacity);
    sem_init(&items, 0, 0);
    UInt32 sum = 0;
    double t = threads(
        pin,
        [&] {
            for (std::uint64_t i = 0; i < n; i++) {
                sem_wait(&free);
                // The slot is written before the post on items, which is what makes the value
                // visible to the consumer.
                slots[i % capacity] = static_cast<UInt32>(i);
                sem_post(&items);
            }
        },
        [&] {
            for (std::uint64_t i = 0; i < n; i++) {
                sem_wait(&items);
                sum += slots[i % capacity];
                sem_post(&free);
            }
        });
    keep(sum);
    sem_destroy(&free);
    sem_destroy(&items);
    return t;
}

// Both counters only grow, and their difference is the number of items held: equal means empty, a
// difference of capacity means full. With capacity 64, written 70 and read 6 the next slot would
// be 6, which still holds unread item 6, so the producer waits.
double conditionQueue(std::uint64_t n, UInt32 capacity)
{
    std::vector<UInt32> slots(capacity);
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    // Each side waits on a condition of its own, so a signal goes to the side that can use it.
    pthread_cond_t notFull = PTHREAD_COND_INITIALIZER, notEmpty = PTHREAD_COND_INITIALIZER;
    std::uint64_t written = 0, read = 0;
    UInt32 sum = 0;
    double t = threads(
        false,
        [&] {
            for (std::uint64_t i = 0; i < n; i++) {
                pthread_mutex_lock(&mutex);
                while (written - read == capacity)
                    pthread_cond_wait(&notFull, &mutex);
                slots[written++ % capacity] = static_cast<UInt32>(i);
                pthread_cond_signal(&notEmpty);
                pthread_mutex_unlock(&mutex);
            }
        },
        [&] {
            for (std::uint64_t i = 0; i < n; i++) {
                pthread_mutex_lock(&mutex);
                while (written == read)
                    pthread_cond_wait(&notEmpty, &mutex);
                sum += slots[read++ % capacity];
                pthread_cond_signal(&notFull);
                pthread_mutex_unlock(&mutex);
            }
        });
    keep(sum);
    return t;
}

// Times n calls of f on the calling thread, passing the index. The cost of the loop itself is
// included, equally for each contestant that uses it.
template <class F>
double loop(std::uint64_t n, F &&f)
{
    double t0 = now();
    for (std::uint64_t i = 0; i < n; i++)
        f(i);
    return now() - t0;
}

// Hand-overs under callgrind: pinning changes nothing there, so only the
// unpinned rows are simulated, over enough hand-overs that the figures do
// not move with the host's timing of the threads' wake-ups.
std::uint64_t handOverCounts(bool pin) { return pin ? 0 : 16384; }

// Ours over a peer in simulated instructions.
double ratioOf(const std::vector<Figure> &v, std::size_t peer) { return v[0].sim.instr / v[peer].sim.instr; }

}  // namespace

void kernelSection()
{
    progress("kernel: hand-overs and uncontended operations");
    // Declared first and so destroyed last, after the deletes of the semaphore, mutex and queue
    // below.
    Machine machine;
    section("task hand-over on the stand-in kernel",
            {"osal", "POSIX sems pinned", "POSIX sems free", "mutex+condition"});
    std::vector<std::vector<Figure>> pingPongs;
    // The order matters: the unpinned row must land at index 0, since it is the one simulated and
    // the goals at the end read it. Only the first contestant follows pin; the POSIX ones have
    // their pinning fixed by their column.
    for (bool pin : {false, true}) {
        std::vector<Figure> v = compare({
            {"osal", [=](std::uint64_t n) { return osalPingPong(n, pin); }},
            {"posix", [](std::uint64_t n) { return posixPingPong(n, true); }},
            {"posix free", [](std::uint64_t n) { return posixPingPong(n, false); }},
            {"condition", conditionPingPong},
        }, handOverCounts(pin));
        row(std::string("semaphore ping-pong") + (pin ? ", machine pinned" : ""), "ns/switch", v);
        pingPongs.push_back(v);
    }
    std::vector<std::vector<Figure>> queues;
    // The rows are stored as capacity 1 free, 1 pinned, 64 free, 64 pinned, so queues[0] is the
    // capacity 1 row with simulated figures.
    for (UInt32 capacity : {1u, 64u}) {
        for (bool pin : {false, true}) {
            std::vector<Figure> v = compare({
                {"osal", [=](std::uint64_t n) { return osalQueue(n, capacity, pin); }},
                {"posix", [=](std::uint64_t n) { return posixQueue(n, capacity, true); }},
                {"posix free", [=](std::uint64_t n) { return posixQueue(n, capacity, false); }},
                {"condition", [=](std::uint64_t n) { return conditionQueue(n, capacity); }},
            }, handOverCounts(pin));
            row("queue of capacity " + std::to_string(capacity) + (pin ? ", machine pinned" : ""), "ns/item", v);
            queues.push_back(v);
        }
    }

    section("uncontended operations", {"osal", "pthread mutex", "POSIX sem", "plain ring"});
    OsalSemaphore semaphore;
    OsalMutex mutex;
    OsalQueue queue;
    // The count starts at 1 so that P finds it and V puts it back. From zero the first P would
    // wait with no other task to release it; hostSem starts at 1 for the same reason.
    check(osalSemCreate(1, &semaphore), "osalSemCreate");
    check(osalMutexCreate(&mutex), "osalMutexCreate");
    check(osalQueueCreate(64, &queue), "osalQueueCreate");
    pthread_mutex_t hostMutex = PTHREAD_MUTEX_INITIALIZER;
    sem_t hostSem, ringFree, ringItems;
    sem_init(&hostSem, 0, 1);
    sem_init(&ringFree, 0, 64);
    sem_init(&ringItems, 0, 0);
    // Shared by the semaphore ring and the plain ring. Each pass writes one slot and then reads
    // it, so the two indices are equal again between passes and between contestants. As 64 is a
    // power of two, the mask still works when an index wraps: 4294967295 gives slot 63, then 0
    // gives slot 0.
    UInt32 ring[64];
    UInt32 readIndex = 0, writeIndex = 0;
    auto pthreadPair = [&](std::uint64_t n) {
        return loop(n, [&](std::uint64_t) {
            pthread_mutex_lock(&hostMutex);
            pthread_mutex_unlock(&hostMutex);
        });
    };
    auto semPair = [&](std::uint64_t n) {
        return loop(n, [&](std::uint64_t) {
            sem_wait(&hostSem);
            sem_post(&hostSem);
        });
    };
    row("osalSemP + osalSemV", "ns/pair",
        compare({{"osal", [&](std::uint64_t n) {
                      return loop(n, [&](std::uint64_t) {
                          osalSemP(semaphore);
                          osalSemV(semaphore);
                      });
                  }},
                 {"pthread", pthreadPair},
                 {"sem", semPair}}));
    std::vector<Figure> mutexes = compare({{"osal", [&](std::uint64_t n) {
                                                return loop(n, [&](std::uint64_t) {
                                                    osalMutexEnter(mutex);
                                                    osalMutexExit(mutex);
                                                });
                                            }},
                                           {"pthread", pthreadPair}});
    // Fills the POSIX sem column, for which this row has no contestant.
    mutexes.push_back(absent);
    row("osalMutexEnter + osalMutexExit", "ns/pair", mutexes);
    std::vector<Figure> tries = compare({
        {"osal", [&](std::uint64_t n) {
             UInt32 item = 0, sum = 0;
             double t = loop(n, [&](std::uint64_t i) {
                 osalQueueTryPut(queue, static_cast<UInt32>(i));
                 osalQueueTryGet(queue, &item);
                 sum += item;
             });
             keep(sum);
             return t;
         }},
        {"sem", [&](std::uint64_t n) {
             UInt32 sum = 0;
             double t = loop(n, [&](std::uint64_t i) {
                 // The result can go unread: each pass returns what it takes, so 64 slots are free
                 // here, and the item posted below is there for the second sem_trywait.
                 sem_trywait(&ringFree);
                 ring[writeIndex++ & 63] = static_cast<UInt32>(i);
                 sem_post(&ringItems);
                 sem_trywait(&ringItems);
                 sum += ring[readIndex++ & 63];
                 sem_post(&ringFree);
             });
             keep(sum);
             return t;
         }},
        {"ring", [&](std::uint64_t n) {
             UInt32 sum = 0;
             double t = loop(n, [&](std::uint64_t i) {
                 ring[writeIndex++ & 63] = static_cast<UInt32>(i);
                 // Stands between the store and the load so that the compiler cannot pass i
                 // straight to sum and drop the ring.
                 keep(ring);
                 sum += ring[readIndex++ & 63];
             });
             keep(sum);
             return t;
         }},
    });
    // The contestants ran as osal, sem, ring, but the second column is the pthread mutex, so a gap
    // goes there and the other two move one place right.
    row("osalQueueTryPut + osalQueueTryGet", "ns/pair", {tries[0], absent, tries[1], tries[2]});
    osalQueueDelete(queue);
    osalMutexDelete(mutex);
    osalSemDelete(semaphore);
    sem_destroy(&hostSem);
    sem_destroy(&ringFree);
    sem_destroy(&ringItems);

    // Index 1 is the POSIX pair pinned to one CPU. A ratio of 1.5 would be, say, 300 instructions
    // against 200.
    goal("hand-over: semaphore ping-pong, simulated instructions over the POSIX pair's", ratioOf(pingPongs[0], 1), 1.5,
         0);
    goal("hand-over: queue of capacity 1, simulated instructions over the POSIX queue's", ratioOf(queues[0], 1), 1.5,
         0);
    note("hand-over goals: instructions, to the nearest whole: with two threads the simulation moves by a few percent "
         "with the host's timing of their wake-ups, its mispredicted branches by more; it counts what runs in the "
         "processes, not the host kernel's side of a system call; pinning changes only the times");
    note("machine pinned: the stand-in's task threads pinned to one host CPU, as the simulated machine has one");
}

}  // namespace bench
