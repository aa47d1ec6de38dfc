// Bad input at the C interface: null handles, sizes, alignments and
// capacities out of range, frees of foreign and already freed addresses.
// Each answer is the one that the function's header gives, and nothing
// in the module is damaged by it (the fixture checks the default pool).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "support/pool.h"
#include "support/records.h"
#include "support/words.h"

#include "Libraries/Osal/mem/extMempoolLayout.h"
#include "osal.h"

namespace {

using support::P;
using support::W;

class BadInput : public support::PooledTest {};

// Each case runs on a clean error stack and says what it expects itself.
struct Case {
    // check is a plain function pointer, so the lambdas in the tables can't capture: a case
    // reaches shared state only through globals such as zemDefaultMemPool. An ASSERT that fails
    // inside a case returns from that lambda alone, and the loop goes on with the next entry.
    const char *what;
    void (*check)();
};

// Records that are not the call's own stay where they were.
void expectNoRecord() { EXPECT_EQ(support::errors().count, 0u) << "a record was pushed"; }

TEST_F(BadInput, MemoryPoolSizesAlignmentsAndNulls)
{
    const Case cases[] = {
        {"a request whose block does not fit 32 bits",
         [] {
             for (UInt32 size : {0xFFFFFFF9u, 0xFFFFFFF0u, 0xFFFFFFFFu})
                 EXPECT_EQ(zemMempoolMalloc(zemDefaultMemPool, size), nullptr) << size;
             expectNoRecord();
         }},
        {"a null pool",
         [] {
             EXPECT_EQ(zemMempoolMalloc(nullptr, 16), nullptr);
             EXPECT_EQ(zemMempoolAlign(nullptr, 64, 16), nullptr);
             expectNoRecord();
         }},
        {"alignments that are no power of two, and 2^31",
         [] {
             for (UInt32 alignment : {3u, 24u, 0x80000000u})
                 EXPECT_EQ(zemMempoolAlign(zemDefaultMemPool, alignment, 16), nullptr) << alignment;
         }},
        {"an aligned request that does not fit 32 bits",
         [] { EXPECT_EQ(zemMempoolAlign(zemDefaultMemPool, 4096, 0xFFFFF000u), nullptr); }},
        {"a reallocation of null, and one too large",
         [] {
             EXPECT_EQ(zemMempoolRealloc(nullptr, 100), nullptr);
             Pointer block = zemMempoolMalloc(zemDefaultMemPool, 40);
             std::memset(block, 0x5A, 40);
             EXPECT_EQ(zemMempoolRealloc(block, 0xFFFFFFF8u), nullptr);
             EXPECT_EQ(static_cast<unsigned char *>(block)[39], 0x5A) << "the block is kept";
             zemMempoolFree(block);
         }},
        {"a free and a reference of null",
         [] {
             zemMempoolFree(nullptr);
             EXPECT_EQ(zemMempoolIncRefCount(nullptr), ZEM_MEMPOOL_BAD_BLOCK);
         }},
        {"a pool made on too small a block",
         [] {
             static char block[2047];
             zemMempool pool = reinterpret_cast<zemMempool>(P(1u));
             EXPECT_EQ(zemMempoolCreateFromBlock(nullptr, block, sizeof block, nullptr, nullptr, &pool),
                 ZEM_MEMPOOL_BAD_BLOCK);
             EXPECT_EQ(pool, nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        errClear();
        c.check();
        EXPECT_EQ(zemMempoolCheck(zemDefaultMemPool), 0u);
    }
}

TEST_F(BadInput, PageAreasAndAddresses)
{
    const Case cases[] = {
        {"page areas of 0 bytes and above 2^31",
         [] {
             for (UInt32 request : {0u, 0x80000001u, 0xFFFFFFFFu}) {
                 // The size goes in by pointer and a successful call may change it, so each
                 // request gets its own copy to compare with afterwards.
                 UInt32 size = request;
                 EXPECT_EQ(allocPhysicalArea(&size, 0), nullptr) << request;
                 EXPECT_EQ(size, request) << "the size is left as it was";
             }
         }},
        {"conversions of null and of bus address 0",
         [] {
             EXPECT_EQ(mirkKernelAddrToBusAddr(nullptr), 0u);
             EXPECT_EQ(mirkBusAddrToKernelAddr(0), nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

// A pool over 1 MiB with three sub-pools: buffers of 64, 256 and 1024
// bytes, and the big pool of 4 KiB granules behind them.
struct ExtCase {
    const char *what;
    void (*check)(zemExtMempool pool);
};

TEST_F(BadInput, ExternalPoolFreesOfForeignAndFreedAddresses)
{
    const ExtCase cases[] = {
        {"addresses outside the range, its end included",
         [](zemExtMempool pool) {
             for (UInt32 address : {0u, 0xFFFFFu, 0x200000u, 0xFFFFFFFFu}) {
                 errClear();
                 EXPECT_EQ(zemExtMempoolFree(pool, address), EXTMEM_BAD_ARGUMENT) << std::hex << address;
                 EXPECT_EQ(support::errors().count, 1u);
             }
         }},
        {"a big-pool run freed twice: the second free changes nothing but the count",
         [](zemExtMempool pool) {
             UInt32 run = 0;
             ASSERT_EQ(zemExtMempoolMalloc(pool, 3 * 4096, &run), 0u);
             ASSERT_NE(run, 0u);
             EXPECT_EQ(zemExtMempoolFree(pool, run), 0u);
             EXPECT_EQ(zemExtMempoolFree(pool, run), 0u);
             UInt32 again = 0;
             ASSERT_EQ(zemExtMempoolMalloc(pool, 3 * 4096, &again), 0u);
             EXPECT_EQ(again, run) << "the run is free once, not twice";
             UInt32 next = 0;
             ASSERT_EQ(zemExtMempoolMalloc(pool, 4096, &next), 0u);
             EXPECT_NE(next, run);
             EXPECT_EQ(zemExtMempoolFree(pool, again), 0u);
             EXPECT_EQ(zemExtMempoolFree(pool, next), 0u);
         }},
        {"an address inside a run, not its first granule: nothing is freed",
         [](zemExtMempool pool) {
             UInt32 run = 0;
             ASSERT_EQ(zemExtMempoolMalloc(pool, 2 * 4096, &run), 0u);
             EXPECT_EQ(zemExtMempoolFree(pool, run + 4096), 0u);
             UInt32 other = 0;
             ASSERT_EQ(zemExtMempoolMalloc(pool, 2 * 4096, &other), 0u);
             EXPECT_NE(other, run);
             EXPECT_NE(other, run + 4096);
             EXPECT_EQ(zemExtMempoolFree(pool, run), 0u);
             EXPECT_EQ(zemExtMempoolFree(pool, other), 0u);
         }},
        {"a sub-pool buffer freed twice",
         [](zemExtMempool pool) {
             UInt32 buffer = 0;
             ASSERT_EQ(zemExtMempoolMalloc(pool, 64, &buffer), 0u);
             UInt32 freeBefore = pool->subMempools[0].nbFreeBuffers;
             EXPECT_EQ(zemExtMempoolFree(pool, buffer), 0u);
             EXPECT_EQ(zemExtMempoolFree(pool, buffer), 0u);
             EXPECT_EQ(pool->subMempools[0].nbFreeBuffers, freeBefore + 1);
         }},
        {"a request above the big pool's capacity",
         [](zemExtMempool pool) {
             UInt32 address = 1;
             EXPECT_EQ(zemExtMempoolMalloc(pool, 0x200000u, &address), EXTMEM_TOO_BIG);
         }},
    };
    for (const ExtCase &c : cases) {
        SCOPED_TRACE(c.what);
        zemExtMempool pool = nullptr;
        ASSERT_EQ(zemExtMempoolCreate(0x100000, 0x100000, 3, 6, 12, &pool), 0u);
        c.check(pool);
        EXPECT_EQ(zemExtMempoolDelete(pool), 0u);
    }
    EXPECT_EQ(zemExtMempoolDelete(nullptr), 0u) << "a null handle is accepted";
}

TEST_F(BadInput, CapacitiesPrioritiesAndNullResults)
{
    const Case cases[] = {
        {"queues of capacity 0 and above 2^31 hold nothing",
         [] {
             for (UInt32 capacity : {0u, 0x80000001u}) {
                 OsalQueue queue = nullptr;
                 ASSERT_EQ(osalQueueCreate(capacity, &queue), 0u) << capacity;
                 UInt32 item = 0;
                 EXPECT_EQ(osalQueueTryPut(queue, 1), OSAL_NOT_AVAILABLE);
                 EXPECT_EQ(osalQueueTryGet(queue, &item), OSAL_NOT_AVAILABLE);
                 EXPECT_EQ(osalQueueDelete(queue), 0u);
             }
         }},
        {"priorities outside -1 .. 98",
         [] {
             for (Int32 prio : {99, 100, -2, INT32_MIN, INT32_MAX}) {
                 OsalThread thread = nullptr;
                 EXPECT_EQ(osalThreadCreateWithName("bad", nullptr, nullptr, prio, 0, &thread),
                     OSAL_BAD_PRIORITY) << prio;
                 EXPECT_EQ(thread, nullptr);
             }
         }},
        {"a null result pointer for the priority count",
         [] { EXPECT_EQ(osalNrofThreadPriorities(nullptr), OSAL_NULL_RESULT); }},
        {"a sleep too long to count in ticks",
         [] { EXPECT_EQ(osalThreadSleep(9223372032854776ull), OSAL_TOO_LONG); }},
        {"a null backtrace copy",
         [] { errDeleteBacktrace(nullptr); }},
        {"range-map runs past the last key change nothing",
         [] {
             RangeMap *map = rangemapCreate();
             KeyRange past{0xFFFFFF00u, 0x100u};
             rangemapDefine(map, &past, P(7u));
             EXPECT_EQ(rangemapIsEmpty(map), 1u);
             rangemapUndefine(map, &past);
             rangemapDelete(map);
         }},
        {"bit-set ranges whose first element lies above the last",
         [] {
             BitSet *set = bitSetRange(9, 3);
             EXPECT_EQ(bitSetSize(set), 0u);
             bitSetInsertRange(set, 100, 50);
             EXPECT_EQ(bitSetSize(set), 0u);
             bitSetDelete(set);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        errClear();
        c.check();
    }
}

}  // namespace
