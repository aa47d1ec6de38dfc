// The stand-in kernel and the services on it. Hand-overs between two tasks:
// a semaphore ping-pong, and a queue of capacity 1 and of 64 between a
// producer and a consumer, in ns per hand-over (per switch of the ping-pong,
// per item of the queues), against the same exchange between two host
// threads over POSIX semaphores and over a plain mutex and condition
// variable. The stand-in's tasks are host threads that pass the CPU as a
// baton, so every row runs twice: all contestants free to run on any host
// CPU, and all pinned to one, as the simulated machine has one. Under
// callgrind the instructions of a hand-over are split by whose code they
// are: the module's own, the stand-in kernel's, its checking wrappers' and
// the host's.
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

// Round trips of a ping-pong of n switches (n rounded up to even), and
// the seconds of them scaled to n switches.
std::uint64_t roundTrips(std::uint64_t n) { return (n + 1) / 2; }
double perSwitches(double seconds, std::uint64_t n) { return seconds * static_cast<double>(n) / (2.0 * static_cast<double>(roundTrips(n))); }

// n switches: the one task wakes the other and blocks, in turn.
double osalPingPong(std::uint64_t switches, bool pin)
{
    std::uint64_t n = roundTrips(switches);
    OsalSemaphore ping, pong;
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
    osalSemDelete(ping);
    osalSemDelete(pong);
    return perSwitches(t, switches);
}

double posixPingPong(std::uint64_t switches, bool pin)
{
    std::uint64_t n = roundTrips(switches);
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
    return perSwitches(t, switches);
}

double conditionPingPong(std::uint64_t switches, bool pin)
{
    std::uint64_t n = roundTrips(switches);
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    int turn = 0;
    auto player = [&](int mine, int theirs) {
        pthread_mutex_lock(&mutex);
        for (std::uint64_t i = 0; i < n; i++) {
            while (turn != mine)
                pthread_cond_wait(&changed, &mutex);
            turn = theirs;
            pthread_cond_signal(&changed);
        }
        pthread_mutex_unlock(&mutex);
    };
    double t = threads(pin, [&] { player(0, 1); }, [&] { player(1, 0); });
    return perSwitches(t, switches);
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

double conditionQueue(std::uint64_t n, UInt32 capacity, bool pin)
{
    std::vector<UInt32> slots(capacity);
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t notFull = PTHREAD_COND_INITIALIZER, notEmpty = PTHREAD_COND_INITIALIZER;
    std::uint64_t written = 0, read = 0;
    UInt32 sum = 0;
    double t = threads(
        pin,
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

// The least a hand-over needs, in i386 instructions. A switch: two calls
// (V and P: push the handle, call, load it, return: 4 each), a counted
// increment and test (load, add, store, branch: 4) and a counted decrement
// and test (4), and the two calls into the kernel that wake the waiter
// and block the caller (push, call: 2 each). An item through a queue of
// capacity 1: two switches (the producer blocks on the full queue, the
// consumer on the empty one) and the item's store and load.
constexpr double leastSwitch = 2 * 4 + 4 + 4 + 2 * 2;
constexpr double leastItem = 2 * leastSwitch + 2;

// The instructions of a hand-over by whose code they are.
void byCode(const std::string &label, const char *unit, const Figure &osal)
{
    const Sim &s = osal.sim;
    plainRow(label, unit, {s.module, s.kernel, s.checks, s.instr - s.module - s.kernel - s.checks, s.instr});
}

// The pinned wall-time goal of a row: ours over the POSIX pair, and
// whether the two spreads leave the verdict open.
void pinnedGoal(const std::string &what, const std::vector<Figure> &v)
{
    const Figure &ours = v[0], &posix = v[1];
    goalWithin("hand-over: " + what + ", machine pinned, wall time over the pinned POSIX pair's",
               ours.value / posix.value, ours.low / posix.high, ours.high / posix.low, 1.15);
}

}  // namespace

void kernelSection()
{
    progress("kernel: hand-overs and uncontended operations");
    Machine machine;
    section("task hand-over on the stand-in kernel", {"osal", "POSIX sems", "mutex+condition"});
    std::vector<std::vector<Figure>> pingPongs;
    for (bool pin : {false, true}) {
        std::vector<Figure> v = compare({
            {"osal", [=](std::uint64_t n) { return osalPingPong(n, pin); }},
            {"posix", [=](std::uint64_t n) { return posixPingPong(n, pin); }},
            {"condition", [=](std::uint64_t n) { return conditionPingPong(n, pin); }},
        }, handOverCounts(pin));
        row(std::string("semaphore ping-pong") + (pin ? ", machine pinned" : ""), "ns/switch", v);
        pingPongs.push_back(v);
    }
    std::vector<std::vector<Figure>> queues;
    for (UInt32 capacity : {1u, 64u}) {
        for (bool pin : {false, true}) {
            std::vector<Figure> v = compare({
                {"osal", [=](std::uint64_t n) { return osalQueue(n, capacity, pin); }},
                {"posix", [=](std::uint64_t n) { return posixQueue(n, capacity, pin); }},
                {"condition", [=](std::uint64_t n) { return conditionQueue(n, capacity, pin); }},
            }, handOverCounts(pin));
            row("queue of capacity " + std::to_string(capacity) + (pin ? ", machine pinned" : ""), "ns/item", v);
            queues.push_back(v);
        }
    }
    section("instructions of a hand-over by whose code they are (simulated, the unpinned rows)",
            {"osal module", "stand-in kernel", "checking wrappers", "host and harness", "all"});
    byCode("semaphore ping-pong", "Ir/switch", pingPongs[0][0]);
    byCode("queue of capacity 1", "Ir/item", queues[0][0]);
    byCode("queue of capacity 64", "Ir/item", queues[2][0]);

    section("uncontended operations", {"osal", "pthread mutex", "POSIX sem", "plain ring"});
    OsalSemaphore semaphore;
    OsalMutex mutex;
    OsalQueue queue;
    check(osalSemCreate(1, &semaphore), "osalSemCreate");
    check(osalMutexCreate(&mutex), "osalMutexCreate");
    check(osalQueueCreate(64, &queue), "osalQueueCreate");
    pthread_mutex_t hostMutex = PTHREAD_MUTEX_INITIALIZER;
    sem_t hostSem, ringFree, ringItems;
    sem_init(&hostSem, 0, 1);
    sem_init(&ringFree, 0, 64);
    sem_init(&ringItems, 0, 0);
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
                 keep(ring);
                 sum += ring[readIndex++ & 63];
             });
             keep(sum);
             return t;
         }},
    });
    row("osalQueueTryPut + osalQueueTryGet", "ns/pair", {tries[0], absent, tries[1], tries[2]});
    osalQueueDelete(queue);
    osalMutexDelete(mutex);
    osalSemDelete(semaphore);
    sem_destroy(&hostSem);
    sem_destroy(&ringFree);
    sem_destroy(&ringItems);

    goal("hand-over: the module's own instructions per switch, semaphore ping-pong, over the least (" +
             number(leastSwitch) + ")",
         pingPongs[0][0].sim.module / leastSwitch, 1.5, 2);
    goal("hand-over: the module's own instructions per item, queue of capacity 1, over the least (" +
             number(leastItem) + ")",
         queues[0][0].sim.module / leastItem, 1.5, 2);
    pinnedGoal("semaphore ping-pong", pingPongs[1]);
    pinnedGoal("queue of capacity 1", queues[1]);
    note("hand-over, the least: a switch is two calls (push the handle, call, load it, return: 4 each), a counted "
         "increment and test and a counted decrement and test (load, add, store, branch: 4 each) and the two calls "
         "that wake the waiter and block the caller (push, call: 2 each): " + number(leastSwitch) +
         " i386 instructions; an item through a queue of capacity 1 is two switches and the item's store and load: " +
         number(leastItem));
    note("hand-over by code: the module's own instructions are exclusive to libosal.so; the stand-in kernel's are "
         "libkernel.so's but for its checking wrappers, which are counted with the thread-local lookups they make; "
         "the host's are the C library's (its mutexes, semaphores and system calls), the loader's and the "
         "benchmark's own; the simulation does not count the host kernel's side of a system call");
    note("hand-over, the module's own: the desk's libosal.so is position-independent code, so each of its calls into "
         "the kernel that may sleep or wake loads the GOT pointer first (push, call of the thunk and its two "
         "instructions, add, pop: 6) and jumps through the PLT (1), 7 per call and two calls per switch; the board's "
         "module, linked as the kernel links a module, calls the kernel directly");
    note("machine pinned: every contestant's threads pinned to one host CPU, as the simulated machine has one; the "
         "other rows leave every contestant free to run on any");
}

}  // namespace bench
