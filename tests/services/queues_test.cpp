// Bounded queues: slot counts, order across the wrap of the indices,
// refusals, failures of creation, and several producers and consumers.
#include <map>
#include <vector>

#include "Libraries/Osal/osal/queueRecord.h"
#include "drivers/Linux/osal/osalKernel.h"
#include "services.h"

namespace {

using namespace services;

class Queues : public LoadedModule {};

// How many items TryPut stores into an empty queue before it refuses.
UInt32 slotsOf(OsalQueue queue)
{
    UInt32 n = 0;
    while (n < 64 && osalQueueTryPut(queue, n) == 0)
        n++;
    return n;
}

TEST_F(Queues, CapacityIsRaisedToAPowerOfTwo)
{
    struct Case {
        UInt32 capacity;
        UInt32 slots;
    };
    const Case cases[] = {
        {1, 1}, {2, 2}, {3, 4}, {5, 8}, {8, 8}, {9, 16}, {33, 64},
        {0, 0}, {0x80000001u, 0}, {0xFFFFFFFFu, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.capacity);
        OsalQueue queue;
        ASSERT_EQ(osalQueueCreate(c.capacity, &queue), 0u);
        EXPECT_EQ(slotsOf(queue), c.slots);
        EXPECT_EQ(osalQueueDelete(queue), 0u);
    }
}

TEST_F(Queues, CapacityFiveHoldsEightAndAGetMakesRoomForOneMore)
{
    OsalQueue queue;
    UInt32 item = 0;

    ASSERT_EQ(osalQueueCreate(5, &queue), 0u);
    for (UInt32 i = 0; i < 8; i++)
        EXPECT_EQ(osalQueuePut(queue, 100 + i), 0u);
    EXPECT_EQ(osalQueueTryPut(queue, 108), OSAL_NOT_AVAILABLE);
    EXPECT_TRUE(isRecord(errors().records[errors().count - 1], OSAL_NOT_AVAILABLE, kQueueUnit,
                         "(failed: osalSemTryP (queue->put))"));
    EXPECT_EQ(osalQueueGet(queue, &item), 0u);
    EXPECT_EQ(item, 100u);
    EXPECT_EQ(osalQueueTryPut(queue, 108), 0u);
    EXPECT_EQ(osalQueueTryPut(queue, 109), OSAL_NOT_AVAILABLE);
    for (UInt32 i = 1; i <= 8; i++) {
        EXPECT_EQ(osalQueueTryGet(queue, &item), 0u);
        EXPECT_EQ(item, 100 + i);
    }
    osalQueueDelete(queue);
}

TEST_F(Queues, OrderHoldsAcrossTheWrapOfTheIndices)
{
    OsalQueue queue;
    UInt32 next = 0, expected = 0, item = 0;

    ASSERT_EQ(osalQueueCreate(8, &queue), 0u);
    queue->readIndex = queue->writeIndex = 0xFFFFFFFAu;
    // Keep between one and seven items in the queue while both indices
    // pass 2^32.
    for (int round = 0; round < 6; round++) {
        for (int i = 0; i < 5; i++)
            ASSERT_EQ(osalQueueTryPut(queue, next++), 0u);
        for (int i = 0; i < 3; i++) {
            ASSERT_EQ(osalQueueTryGet(queue, &item), 0u);
            EXPECT_EQ(item, expected++);
        }
        while (osalQueueTryPut(queue, next) == 0)
            next++;
        while (osalQueueTryGet(queue, &item) == 0)
            EXPECT_EQ(item, expected++);
    }
    EXPECT_EQ(expected, next);
    EXPECT_LT(queue->writeIndex, 0x100u) << "the indices did not wrap";
    osalQueueDelete(queue);
}

TEST_F(Queues, TryGetOnAnEmptyQueuePushesOnTopOfEarlierRecords)
{
    OsalQueue queue;
    UInt32 item = 7;

    ASSERT_EQ(osalQueueCreate(4, &queue), 0u);
    errClear();
    errPush("Sentinel", 99, "earlier");
    EXPECT_EQ(osalQueueTryGet(queue, &item), OSAL_NOT_AVAILABLE);
    ASSERT_EQ(errors().count, 2u);
    EXPECT_EQ(errors().records[0].code, 99u);
    EXPECT_TRUE(isRecord(errors().records[1], OSAL_NOT_AVAILABLE, kQueueUnit, "(failed: osalSemTryP (queue->get))"));
    EXPECT_EQ(item, 7u);
    osalQueueDelete(queue);
}

TEST_F(Queues, WaitsEndWithThreeOnASignal)
{
    struct Case {
        UInt32 capacity;
        bool put;
        const char *tail;
    };
    // A queue of no slots never takes an item; an empty one gives none.
    const Case cases[] = {
        {0, true, "(failed: osalSemP (queue->put))"},
        {0x80000000u + 5, true, "(failed: osalSemP (queue->put))"},
        {4, false, "(failed: osalSemP (queue->get))"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tail);
        OsalQueue queue;
        UInt32 item = 0;
        ASSERT_EQ(osalQueueCreate(c.capacity, &queue), 0u);
        const UInt32 before = sim::jiffies();
        sim::signal(sim::current(), before + 12);
        EXPECT_EQ(c.put ? osalQueuePut(queue, 1) : osalQueueGet(queue, &item), OSAL_INTERRUPTED);
        EXPECT_EQ(sim::jiffies() - before, 12u);
        ASSERT_EQ(errors().count, 2u);
        EXPECT_TRUE(isRecord(errors().records[0], OSAL_INTERRUPTED, kKernelUnit, "(raised)"));
        EXPECT_TRUE(isRecord(errors().records[1], OSAL_INTERRUPTED, kQueueUnit, c.tail));
        sim::clearSignal(sim::current());
        EXPECT_EQ(osalQueueTryGet(queue, &item), OSAL_NOT_AVAILABLE);
        osalQueueDelete(queue);
    }
}

TEST_F(Queues, RecordsTooLargeForThirtyTwoBitsAreRefusedWithFour)
{
    // 2^30 and 2^31 slots: a record of 2^32 + 20 and 2^33 + 20 bytes, which
    // a 32-bit size would wrap to 20.
    const UInt32 capacities[] = {0x20000001u, 0x40000000u, 0x80000000u};
    for (UInt32 capacity : capacities) {
        SCOPED_TRACE(capacity);
        const UInt32 live = poolUsage().bytes;
        OsalQueue queue = nullptr;
        EXPECT_EQ(osalQueueCreate(capacity, &queue), OSAL_NO_MEMORY);
        EXPECT_EQ(errors().count, 1u);
        EXPECT_TRUE(isRecord(errors().records[0], OSAL_NO_MEMORY, kQueueUnit, "(raised)"));
        EXPECT_EQ(queue, nullptr);
        EXPECT_EQ(poolUsage().bytes, live);
    }
}

TEST_F(Queues, FailedCreationFreesWhatItHadMade)
{
    {
        SCOPED_TRACE("no memory for the record");
        PoolFill full;
        full.fill();
        sim::failAfter(sim::Fault::Kmalloc, 1);
        OsalQueue queue = nullptr;
        EXPECT_EQ(osalQueueCreate(1, &queue), OSAL_NO_MEMORY);
        EXPECT_EQ(errors().count, 1u);
        EXPECT_TRUE(isRecord(errors().records[0], OSAL_NO_MEMORY, kQueueUnit, "(raised)"));
    }
    {
        SCOPED_TRACE("the first semaphore fails");
        const UInt32 live = poolUsage().bytes;
        KernelIsUp = 0;
        OsalQueue queue = nullptr;
        EXPECT_EQ(osalQueueCreate(1, &queue), OSAL_NOT_UP);
        KernelIsUp = 1;
        ASSERT_EQ(errors().count, 2u);
        EXPECT_TRUE(isRecord(errors().records[0], OSAL_NOT_UP, kKernelUnit, "(failed: KernelIsUp)"));
        EXPECT_TRUE(isRecord(errors().records[1], OSAL_NOT_UP, kQueueUnit,
            "(failed: osalSemCreate ( 0, &result->get ))"));
        EXPECT_EQ(poolUsage().bytes, live);
    }
    {
        SCOPED_TRACE("the second semaphore fails");
        // Holes for the record of one slot (24 bytes) and the first semaphore.
        PoolFill full({24, 12});
        full.fill();
        const UInt32 live = poolUsage().bytes;
        sim::failAfter(sim::Fault::Kmalloc, 1);
        OsalQueue queue = nullptr;
        EXPECT_EQ(osalQueueCreate(1, &queue), OSAL_NO_MEMORY);
        ASSERT_EQ(errors().count, 2u);
        EXPECT_TRUE(isRecord(errors().records[0], OSAL_NO_MEMORY, kKernelUnit, "(raised)"));
        EXPECT_TRUE(isRecord(errors().records[1], OSAL_NO_MEMORY, kQueueUnit,
                             "(failed: osalSemCreate ( capacity, &result->put ))"));
        EXPECT_EQ(poolUsage().bytes, live);
    }
    EXPECT_EQ(zemMempoolCheck(zemDefaultMemPool), 0u);
}

TEST_F(Queues, ProducersAndConsumersOnSeveralTasksLoseAndReorderNothing)
{
    constexpr UInt32 kProducers = 3, kConsumers = 2, kItems = 2000;
    OsalQueue queue;
    UInt64 sumIn = 0, sumOut = 0;
    UInt32 taken = 0;
    // Per consumer, the last sequence number seen of each producer.
    std::map<UInt32, std::map<UInt32, UInt32>> lastSeen;
    bool ordered = true;

    ASSERT_EQ(osalQueueCreate(3, &queue), 0u);
    for (UInt32 p = 0; p < kProducers; p++) {
        sim::spawn("producer", [&, p] {
            for (UInt32 i = 1; i <= kItems; i++) {
                UInt32 item = (p << 24) | i;
                sumIn += item;
                EXPECT_EQ(osalQueuePut(queue, item), 0u);
                if (i % 97 == 0)
                    sim::sleep(1);
            }
            return 0;
        });
    }
    // The consumers share the total between them, so both end.
    const UInt32 shares[kConsumers] = {kItems, (kProducers - 1) * kItems};
    for (UInt32 c = 0; c < kConsumers; c++) {
        sim::spawn("consumer", [&, c] {
            for (UInt32 n = 0; n < shares[c]; n++) {
                UInt32 item = 0;
                EXPECT_EQ(osalQueueGet(queue, &item), 0u);
                taken++;
                sumOut += item;
                UInt32 &last = lastSeen[c][item >> 24];
                if ((item & 0xFFFFFF) <= last)
                    ordered = false;
                last = item & 0xFFFFFF;
                if (item % 13 == 0)
                    sim::sleep(1);
            }
            return 0;
        });
    }
    sim::sleep(100000);
    EXPECT_EQ(taken, kProducers * kItems);
    EXPECT_EQ(sumOut, sumIn);
    EXPECT_TRUE(ordered) << "a consumer saw a producer's items out of order";
    UInt32 item;
    EXPECT_EQ(osalQueueTryGet(queue, &item), OSAL_NOT_AVAILABLE);
    osalQueueDelete(queue);
}

}  // namespace
