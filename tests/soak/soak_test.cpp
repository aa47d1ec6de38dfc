// The soak: producers, consumers and a monitor, all OSAL threads, pass
// items through two queues, keep totals under a mutex and report progress
// through a condition, while the test sends random signals to them and
// makes random kernel allocations fail, for a long virtual time, and a
// crowd of short-lived threads comes and goes in rising bursts (which
// take contexts below the refill mark and push the default pool to grow
// while many tasks are ready), and the test maps kernel buffers into its
// own process, the tasks woken with it ready meanwhile. The stand-in yields in the calls that may
// sleep (OSAL_YIELD_SEED, or the soak's seed), so that other tasks run
// inside a context refill or a growth of the pool. At the
// end every item is accounted for (count, sum and xor of the items taken
// equal those of the items stored), every thread has ended and nothing
// has leaked (the fixture checks the pool, the pages and kmalloc).
//
// The run is seeded: OSAL_SOAK_SEED sets the seed (default 1), and
// OSAL_SOAK_SECONDS the virtual time (default 20 s; an hour is
// OSAL_SOAK_SECONDS=3600). The seed and the figures are printed.
//
// A thread whose wait a signal ended (code 3) backs off with a sleep that
// no signal ends (sim::sleep), as the signal stays pending until the test
// clears it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/pool.h"
#include "support/random.h"
#include "support/words.h"

#include "Libraries/Runtime/zemContexts.h"
#include "osal.h"

namespace {

using support::Random;
using support::W;

constexpr UInt32 kProducers = 4;
constexpr UInt32 kConsumers = 3;
constexpr UInt32 kQueues = 2;
constexpr UInt32 kTicksPerSecond = 250;
constexpr UInt32 kCrowdStep = 8;       // a burst has 8, 16, ... members
constexpr UInt32 kCrowdLargest = 48;

struct Totals {
    UInt32 count = 0;
    UInt64 sum = 0;
    UInt32 xorred = 0;
    void add(UInt32 item)
    {
        count++;
        sum += item;
        xorred ^= item;
    }
    bool operator==(const Totals &o) const { return count == o.count && sum == o.sum && xorred == o.xorred; }
};

struct Soak {
    UInt32 seed = 1;
    OsalQueue queues[kQueues] = {};
    OsalMutex totalsLock = nullptr;
    OsalCondition progress = nullptr;
    volatile bool stop = false;
    std::vector<sim::Task *> tasks;   // every thread, for the signals
    Totals stored[kProducers];        // each producer's own
    Totals taken;                     // under totalsLock
    UInt32 producersDone = 0;         // inside progress
    UInt32 reports = 0;               // inside progress
    UInt32 interrupted = 0;           // waits that a signal ended
    UInt32 refused = 0;               // allocations that a fault refused
    UInt32 finished = 0;
    UInt32 crowdLeft = 0;             // members of the burst still running
    UInt32 crowdMembers = 0;
    UInt32 mapped = 0;                // buffers that the test mapped
};

struct Worker {
    Soak *soak;
    UInt32 id;
};

void backOff(Soak *soak)
{
    soak->interrupted++;
    sim::sleep(1);
}

UInt32 enterTotals(Soak *soak)
{
    UInt32 code;
    while ((code = osalMutexEnter(soak->totalsLock)) == OSAL_INTERRUPTED)
        backOff(soak);
    return code;
}

UInt32 enterProgress(Soak *soak)
{
    UInt32 code;
    while ((code = osalCondEnter(soak->progress)) == OSAL_INTERRUPTED)
        backOff(soak);
    return code;
}

// Reports to the monitor: one more report, and done when last.
void report(Soak *soak, bool done)
{
    EXPECT_EQ(enterProgress(soak), 0u);
    soak->reports++;
    if (done)
        soak->producersDone++;
    EXPECT_EQ(osalCondBroadcast(soak->progress), 0u);
}

// Each item travels in a pool block of random size, which a fault may
// refuse; the item is unique and never 0 (0 ends a consumer).
void producer(Pointer argument)
{
    Worker *worker = static_cast<Worker *>(argument);
    Soak *soak = worker->soak;
    Random random(soak->seed * 31 + worker->id);
    for (UInt32 sequence = 1; !soak->stop; sequence++) {
        UInt32 item = (worker->id + 1) << 24 | sequence;
        UInt32 *carrier = static_cast<UInt32 *>(zemMempoolMalloc(zemDefaultMemPool, 8 + random.below(600)));
        if (carrier == nullptr) {
            soak->refused++;
            sim::sleep(1);
            continue;
        }
        *carrier = item;
        OsalQueue queue = soak->queues[random.below(kQueues)];
        UInt32 code;
        while ((code = osalQueuePut(queue, W(carrier))) == OSAL_INTERRUPTED && !soak->stop)
            backOff(soak);
        if (code != 0) {
            zemMempoolFree(carrier);
            break;
        }
        soak->stored[worker->id].add(item);

        if (random.below(8) == 0) {
            KmemBuffer buffer{};
            if (kmemAllocBuffer(4096u << random.below(3), 0, &buffer) == 0)
                kmemFreeBuffer(&buffer);
            else
                soak->refused++;
        }
        if (random.below(16) == 0)
            report(soak, false);
        if (osalThreadSleep(4000000ull * (1 + random.below(4))) == OSAL_INTERRUPTED)
            backOff(soak);
    }
    report(soak, true);
    soak->finished++;
}

void consumer(Pointer argument)
{
    Worker *worker = static_cast<Worker *>(argument);
    Soak *soak = worker->soak;
    OsalQueue queue = soak->queues[worker->id % kQueues];
    for (;;) {
        UInt32 word = 0;
        UInt32 code = osalQueueGet(queue, &word);
        if (code == OSAL_INTERRUPTED) {
            backOff(soak);
            continue;
        }
        ASSERT_EQ(code, 0u);
        if (word == 0)
            break;
        UInt32 *carrier = static_cast<UInt32 *>(support::P(word));
        UInt32 item = *carrier;
        zemMempoolFree(carrier);
        ASSERT_EQ(enterTotals(soak), 0u);
        soak->taken.add(item);
        EXPECT_EQ(osalMutexExit(soak->totalsLock), 0u);
    }
    soak->finished++;
}

// Waits for reports until every producer is done; a wait that a signal
// ended is left outside, as a wait that a report ended.
void monitor(Pointer argument)
{
    Soak *soak = static_cast<Worker *>(argument)->soak;
    for (;;) {
        EXPECT_EQ(enterProgress(soak), 0u);
        if (soak->producersDone == kProducers) {
            EXPECT_EQ(osalCondExit(soak->progress), 0u);
            break;
        }
        if (osalCondWait(soak->progress) == OSAL_INTERRUPTED)
            backOff(soak);
    }
    soak->finished++;
}

// A member of the crowd holds a block of random size over a short sleep.
struct Member {
    Soak *soak;
    UInt32 seed;
};

void member(Pointer argument)
{
    Member *m = static_cast<Member *>(argument);
    Random random(m->seed);
    Pointer block = zemMempoolMalloc(zemDefaultMemPool, 8 + random.below(3000));
    if (block == nullptr)
        m->soak->refused++;
    osalThreadSleep(4000000ull * (1 + random.below(3)));
    zemMempoolFree(block);
    m->soak->crowdLeft--;
}

// Starts bursts of members, each larger than the last (up to the
// largest), and waits for each burst to end before the next.
void crowd(Pointer argument)
{
    Soak *soak = static_cast<Worker *>(argument)->soak;
    Random random(soak->seed * 37);
    std::vector<Member> members(kCrowdLargest);
    for (UInt32 burst = 1; !soak->stop; burst++) {
        UInt32 size = std::min(kCrowdLargest, kCrowdStep * burst);
        for (UInt32 i = 0; i < size; i++) {
            members[i] = {soak, soak->seed * 1000003 + burst * 64 + i};
            OsalThread thread = nullptr;
            soak->crowdLeft++;
            if (osalThreadCreateWithName("crowd", member, &members[i], -1, 0, &thread) != 0) {
                soak->crowdLeft--;
                soak->refused++;
            } else {
                soak->crowdMembers++;
            }
        }
        while (soak->crowdLeft != 0)
            osalThreadSleep(4000000ull);
        osalThreadSleep(4000000ull * (1 + random.below(500)));
    }
    soak->finished++;
}

UInt32 *words(UInt32 userAddress) { return reinterpret_cast<UInt32 *>(static_cast<std::uintptr_t>(userAddress)); }

// The test's buffer mapped into its process: the last one is checked (the
// kernel sees the words written through the user view) and freed, and a
// new one is mapped and written, a word of each page.
void remap(Soak *soak, Random &random, KmemBuffer *buffer)
{
    constexpr UInt32 pageWords = 1024;
    if (buffer->kernelAddress != nullptr) {
        const UInt32 *kernel = static_cast<const UInt32 *>(buffer->kernelAddress);
        for (UInt32 i = 0; i < buffer->size / 4; i += pageWords)
            EXPECT_EQ(kernel[i], words(buffer->userAddress)[i]) << "word " << i << " of a mapped buffer";
        EXPECT_EQ(kmemFreeBuffer(buffer), 0u);
        *buffer = KmemBuffer{};
    }
    if (kmemAllocBuffer(4096u << random.below(3), 1, buffer) != 0) {
        soak->refused++;
        *buffer = KmemBuffer{};
        return;
    }
    for (UInt32 i = 0; i < buffer->size / 4; i += pageWords)
        words(buffer->userAddress)[i] = random.next();
    soak->mapped++;
}

UInt32 setting(const char *name, UInt32 otherwise)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != 0 ? static_cast<UInt32>(std::strtoul(value, nullptr, 0)) : otherwise;
}

// Each thread starts by naming its task for the signals.
struct Start {
    Worker worker;
    void (*body)(Pointer);
};

void threadMain(Pointer argument)
{
    Start *start = static_cast<Start *>(argument);
    start->worker.soak->tasks.push_back(sim::current());
    start->body(&start->worker);
}

// The contexts that the crowd's refills took from the default pool stay on
// the free list until unload. With every context free, the list starts
// afresh (refill contexts back to the pool, the static ones on the list),
// so that the pooled fixture's check sees what the soak leaked.
class SoakTest : public support::PooledTest {
protected:
    void TearDown() override
    {
        UInt32 onList = 0;
        UInt32 statics = 0;
        for (ThreadContext *context = threadContextList; context != nullptr; context = context->link) {
            onList++;
            statics += context >= staticContexts && context < staticContexts + STATIC_CONTEXTS;
        }
        EXPECT_EQ(onList, threadContextCount);
        EXPECT_EQ(statics, static_cast<UInt32>(STATIC_CONTEXTS)) << "a context is still taken";
        mirkCleanup();
        mirkInit();
        support::PooledTest::TearDown();
    }
};

TEST_F(SoakTest, ItemsSurviveSignalsAndFaultsOverALongVirtualTime)
{
    Soak soak;
    soak.seed = setting("OSAL_SOAK_SEED", 1);
    const UInt32 seconds = setting("OSAL_SOAK_SECONDS", 20);
    if (sim::yieldSeed() == 0)
        sim::yieldInMaySleep(soak.seed);
    std::printf("soak: seed %u (OSAL_SOAK_SEED), %u virtual seconds (OSAL_SOAK_SECONDS), yield seed %u "
                "(OSAL_YIELD_SEED)\n",
                soak.seed, seconds, sim::yieldSeed());
    UInt32 yields = 0;
    sim::setTrace([&yields](sim::UInt32, sim::Task *, const char *why, sim::Task *) {
        const std::string call = why;
        if (call == "kmem_cache_alloc" || call == "__kmalloc" || call == "__get_free_pages")
            yields++;
    });
    for (OsalQueue &queue : soak.queues)
        ASSERT_EQ(osalQueueCreate(4, &queue), 0u);
    ASSERT_EQ(osalMutexCreate(&soak.totalsLock), 0u);
    ASSERT_EQ(osalCondCreate(&soak.progress), 0u);

    std::vector<Start> starts;
    for (UInt32 i = 0; i < kProducers; i++)
        starts.push_back({{&soak, i}, producer});
    for (UInt32 i = 0; i < kConsumers; i++)
        starts.push_back({{&soak, i}, consumer});
    starts.push_back({{&soak, 0}, monitor});
    for (Start &start : starts) {
        OsalThread thread = nullptr;
        ASSERT_EQ(osalThreadCreateWithName("soak", threadMain, &start, -1, 0, &thread), 0u);
    }
    sim::run();
    ASSERT_EQ(soak.tasks.size(), starts.size());
    Worker crowdWorker{&soak, 0};
    OsalThread crowdThread = nullptr;
    ASSERT_EQ(osalThreadCreateWithName("crowd", crowd, &crowdWorker, -1, 0, &crowdThread), 0u);

    // Signals and faults at random ticks; each signal is cleared at the
    // next step.
    Random random(soak.seed);
    Random mapping(soak.seed * 41);
    KmemBuffer buffer{};
    const UInt32 end = sim::jiffies() + seconds * kTicksPerSecond;
    UInt32 signals = 0;
    UInt32 faults = 0;
    sim::Task *signalled = nullptr;
    while (sim::jiffies() < end) {
        sim::sleep(1 + random.below(4));
        if (signalled != nullptr)
            sim::clearSignal(signalled);
        signalled = nullptr;
        if (random.below(3) == 0) {
            signalled = soak.tasks[random.below(static_cast<UInt32>(soak.tasks.size()))];
            sim::signal(signalled);
            signals++;
        }
        if (random.below(8) == 0) {
            sim::failAfter(random.below(2) ? sim::Fault::Kmalloc : sim::Fault::Pages, 1 + random.below(3));
            faults++;
        }
        if (mapping.below(2) == 0)
            remap(&soak, mapping, &buffer);
    }
    if (buffer.kernelAddress != nullptr) {
        EXPECT_EQ(kmemFreeBuffer(&buffer), 0u);
    }
    if (signalled != nullptr)
        sim::clearSignal(signalled);
    sim::clearFaults();

    // The producers stop, the monitor follows the last one, the crowd ends
    // with its last burst, and a 0 for each consumer ends it behind the
    // items of its queue.
    soak.stop = true;
    while (soak.finished < kProducers + 2)
        sim::sleep(1);
    for (UInt32 i = 0; i < kConsumers; i++)
        ASSERT_EQ(osalQueuePut(soak.queues[i % kQueues], 0), 0u);
    while (soak.finished < starts.size() + 1)
        sim::sleep(1);
    sim::run();
    sim::setTrace(nullptr);

    Totals stored;
    for (const Totals &t : soak.stored) {
        stored.count += t.count;
        stored.sum += t.sum;
        stored.xorred ^= t.xorred;
    }
    EXPECT_TRUE(stored == soak.taken) << stored.count << " items stored, " << soak.taken.count << " taken";
    EXPECT_GT(stored.count, 0u);
    UInt32 left = 0;
    for (OsalQueue queue : soak.queues)
        EXPECT_NE(osalQueueTryGet(queue, &left), 0u) << "an item was left in a queue";
    for (sim::Task *task : soak.tasks)
        EXPECT_TRUE(sim::finished(task));
    sim::Stats stats = sim::stats();
    EXPECT_EQ(stats.tasksCreated - stats.tasksEnded, 1u) << "tasks left besides init";
    EXPECT_GT(yields, 0u) << "no task ran inside an allocation";
    std::printf("soak: %u items over %u virtual seconds, %u signals, %u faults set, %u waits interrupted, "
                "%u allocations refused, %u reports, %u crowd threads, %u buffers mapped, %u allocations that "
                "yielded\n",
                stored.count, seconds, signals, faults, soak.interrupted, soak.refused, soak.reports,
                soak.crowdMembers, soak.mapped, yields);

    for (OsalQueue queue : soak.queues)
        osalQueueDelete(queue);
    osalMutexDelete(soak.totalsLock);
    osalCondDelete(soak.progress);
}

}  // namespace
