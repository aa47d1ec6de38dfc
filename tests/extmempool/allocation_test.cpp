// Allocation and release in the pool of the worked example: which pool
// serves a request, capacities, next fit, double frees, merging on demand,
// aligned requests and refused addresses.
#include <vector>

#include "extmem_fixture.h"

namespace {

using extmem::consistent;
using extmem::raised;
using extmem::runs;
using Allocation = extmem::ExamplePool;

TEST_F(Allocation, EachRequestGoesToTheFirstSubPoolWithBuffersLargeEnough)
{
    // The rows share one pool and depend on their order. Sub-pool 0 hands out 0x100000, 0x100040
    // and 0x100080 to the sizes 64, 0 and 1, so moving a row changes the addresses of others.
    struct Case {
        UInt32 size, address;
    } cases[] = {
        {100, 0x101000},   // sub-pool 1
        {64, 0x100000},    // sub-pool 0
        {0, 0x100040},     // sub-pool 0
        {65, 0x101100},    // sub-pool 1
        {1024, 0x103000},  // sub-pool 2
        {1025, 0x107000},  // big pool, one granule
        {2000, 0x108000},  // big pool, one granule
        {4097, 0x109000},  // big pool, two granules
        {1, 0x100080},     // sub-pool 0
    };
    for (const auto &c : cases)
        EXPECT_EQ(malloc(c.size), c.address) << c.size;
    // 1025 and 2000 bytes take one granule each and 4097 takes two, which leaves 249 - 4 = 245
    // free.
    EXPECT_EQ(runs(pool), (std::vector<Int32>{-1, -1, -2, 245}));
    EXPECT_TRUE(consistent(pool, 9));
}

TEST_F(Allocation, FullSubPoolsPassRequestsOnToTheNextOneAndThenTheBigPool)
{
    // 64 buffers of 64 bytes use up 0x100000 to 0x101000 exactly.
    for (UInt32 i = 0; i < 64; i++)
        ASSERT_EQ(malloc(64), 0x100000 + 64 * i);
    EXPECT_EQ(malloc(64), 0x101000u) << "sub-pool 0 is full";
    // Starts at 1 because the request before the loop already took buffer 0 of sub-pool 1.
    for (UInt32 i = 1; i < 32; i++)
        ASSERT_EQ(malloc(64), 0x101000 + 256 * i);
    for (UInt32 i = 0; i < 16; i++)
        ASSERT_EQ(malloc(64), 0x103000 + 1024 * i);
    EXPECT_EQ(malloc(64), 0x107000u) << "every sub-pool is full";
    EXPECT_TRUE(consistent(pool, 64 + 32 + 16 + 1));
}

TEST_F(Allocation, BigPoolCapacityIsTheLimitOfAPlainRequest)
{
    const UInt32 capacity = 249 * 4096;
    UInt32 address = 0;
    // A request above the capacity is refused with an error before any search. One that fits the
    // capacity but finds no room returns code 0 and address 0, so a caller has to check both the
    // code and the address.
    EXPECT_EQ(zemExtMempoolMalloc(pool, capacity + 1, &address), EXTMEM_TOO_BIG);
    // The tail is the text of the failed condition, so rewording that condition in the pool's
    // source changes the expected string.
    EXPECT_TRUE(raised(EXTMEM_TOO_BIG, "(failed: (UInt32)size <= (extMempool->bigMempool.nbBuffers << "
                          "extMempool->bigMempool.granularityOrder))"));
    EXPECT_EQ(malloc(capacity), 0x107000u);
    EXPECT_EQ(malloc(4096), 0u) << "exhaustion is address 0 with code 0";
    EXPECT_EQ(malloc(100), 0x101000u) << "the sub-pools still serve";
    EXPECT_TRUE(consistent(pool, 2));
}

TEST_F(Allocation, SubPoolSearchIsNextFitFromTheLastAllocation)
{
    std::vector<UInt32> buffers;
    // 50 bytes fit the 64-byte buffers, so the loop fills sub-pool 0 and leaves its last index at
    // 63.
    for (UInt32 i = 0; i < 64; i++)
        buffers.push_back(malloc(50));
    ASSERT_EQ(zemExtMempoolFree(pool, buffers[10]), 0u);
    ASSERT_EQ(zemExtMempoolFree(pool, buffers[40]), 0u);
    EXPECT_EQ(malloc(50), buffers[10]) << "from the last index (63) the search wraps to 0 and finds 10";
    EXPECT_EQ(malloc(50), buffers[40]) << "from 10 on, 40 comes next";
    ASSERT_EQ(zemExtMempoolFree(pool, buffers[5]), 0u);
    ASSERT_EQ(zemExtMempoolFree(pool, buffers[50]), 0u);
    // A search from the start would return buffer 5. Going on from 40 meets 50 first, and 5 stays
    // free, which gives 64 - 4 + 3 = 63 held.
    EXPECT_EQ(malloc(50), buffers[50]) << "freeing does not move the last index (40)";
    EXPECT_TRUE(consistent(pool, 63));
}

TEST_F(Allocation, FreeingTwiceChangesNothingButTheCount)
{
    UInt32 small = malloc(100);
    UInt32 big = malloc(5000);
    ASSERT_EQ(zemExtMempoolFree(pool, small), 0u);
    ASSERT_EQ(zemExtMempoolFree(pool, big), 0u);
    // Has to be checked before the repeated frees, because those move the allocation count that
    // consistent compares.
    EXPECT_TRUE(consistent(pool, 0));
    std::vector<Int32> before = runs(pool);

    EXPECT_EQ(zemExtMempoolFree(pool, small), 0u);
    EXPECT_EQ(zemExtMempoolFree(pool, big), 0u);
    EXPECT_EQ(pool->subMempools[1].nbFreeBuffers, 32u);
    EXPECT_EQ(runs(pool), before);
    // Two allocations and four accepted frees give 2 - 4, which wraps to 0xFFFFFFFE in the
    // unsigned count. The maps and runs are unaffected.
    EXPECT_EQ(pool->allocated, UInt32(-2)) << "every accepted free lowers the count";
}

TEST_F(Allocation, FreeMergesOnlyForwardAndTheSearchMergesTheRest)
{
    // 1 + 1 + 247 granules use up all 249, so the later request for two can only be met by joining
    // the runs of a and b.
    UInt32 a = malloc(4096), b = malloc(4096), c = malloc(247 * 4096);
    ASSERT_EQ(c, 0x109000u);
    // When a is freed, the run behind it is still allocated. When b is freed, the run behind it is
    // c, and the free run in front is not looked at. Both runs therefore stay at length 1.
    ASSERT_EQ(zemExtMempoolFree(pool, a), 0u);
    ASSERT_EQ(zemExtMempoolFree(pool, b), 0u);
    EXPECT_EQ(runs(pool), (std::vector<Int32>{1, 1, -247})) << "a is not merged with b behind it";
    EXPECT_EQ(malloc(8192), a) << "the search merges both runs";
    EXPECT_EQ(runs(pool), (std::vector<Int32>{-2, -247}));

    // The order matters: c becomes a free run of 247 first, so freeing a, now two granules long,
    // finds it behind and joins them to 249.
    ASSERT_EQ(zemExtMempoolFree(pool, c), 0u);
    ASSERT_EQ(zemExtMempoolFree(pool, a), 0u);
    EXPECT_EQ(runs(pool), (std::vector<Int32>{249})) << "a free merges the free run behind it";
    EXPECT_TRUE(consistent(pool, 0));
}

TEST_F(Allocation, FailedSearchKeepsTheRunsItMerged)
{
    UInt32 a = malloc(4096), b = malloc(4096), c = malloc(4096);
    // Takes the remaining 246 granules, so that the three small runs are the only space a later
    // request can use.
    malloc(246 * 4096);
    // Freeing b before a lets a absorb it, giving a run of 2. When c is freed, the run behind it
    // is allocated, so it stays apart as a run of 1.
    ASSERT_EQ(zemExtMempoolFree(pool, b), 0u);
    ASSERT_EQ(zemExtMempoolFree(pool, a), 0u);
    ASSERT_EQ(zemExtMempoolFree(pool, c), 0u);
    EXPECT_EQ(runs(pool), (std::vector<Int32>{2, 1, -246}));
    // The runs of 2 and 1 join to 3, one granule short of the four requested, and the next run is
    // allocated.
    EXPECT_EQ(malloc(4 * 4096), 0u);
    EXPECT_EQ(runs(pool), (std::vector<Int32>{3, -246})) << "the search stored the run it merged";
    EXPECT_EQ(malloc(3 * 4096), a);
}

TEST_F(Allocation, AlignedRequestsSkipGranulesAndKeepThemFree)
{
    // The big pool starts at 0x107000 and the next multiple of 0x10000 is 0x110000, nine granules
    // on. After the one taken, 249 - 9 - 1 = 239 remain.
    EXPECT_EQ(align(100, 0x10000), 0x110000u);
    EXPECT_EQ(runs(pool), (std::vector<Int32>{9, -1, 239})) << "9 granules in front, 239 behind";
    // The nine granules in front are too few for sixteen. In the run from 0x111000 the next
    // aligned address is 0x120000, so 15 are skipped, 16 taken and 239 - 31 = 208 left.
    EXPECT_EQ(align(0x10000, 0x10000), 0x120000u);
    EXPECT_EQ(runs(pool), (std::vector<Int32>{9, -1, 15, -16, 208}));
    EXPECT_EQ(align(100, 4096), 0x107000u) << "alignment up to a granule is a plain big-pool request";
    EXPECT_EQ(align(100, 8), 0x108000u) << "aligned requests never use the sub-pools";
    // The run at 0x109000 would start at 0x10A000 and offer only six granules. The run of 15 at
    // 0x111000 skips one, gives seven and keeps seven.
    EXPECT_EQ(align(7 * 4096, 0x2000), 0x112000u) << "the 7 free granules at 0x109000 lose one to the alignment";
    EXPECT_EQ(runs(pool), (std::vector<Int32>{-1, -1, 7, -1, 1, -7, 7, -16, 208}));
    EXPECT_TRUE(consistent(pool, 5));
}

TEST_F(Allocation, AlignedCapacityIsWhatLiesBehindTheFirstAlignedAddress)
{
    UInt32 address = 0;
    // 0xF0000 bytes, or 240 granules: the nine in front of the first aligned address do not count
    // towards the limit, though they stay free for other requests.
    const UInt32 behind = 0x200000 - 0x110000;
    EXPECT_EQ(zemExtMempoolAlign(pool, behind + 1, 0x10000, &address), EXTMEM_TOO_BIG);
    EXPECT_TRUE(raised(EXTMEM_TOO_BIG, "(failed: (UInt32)size <= ( (extMempool->bigMempool.nbBuffers << "
                          "extMempool->bigMempool.granularityOrder) -(((((UInt32)((extMempool->bigMempool.start)+"
                          "(alignement)-1))/((UInt32)((alignement))))*(((UInt32)((alignement))))) - "
                          "extMempool->bigMempool.start) ))"));
    EXPECT_EQ(align(behind, 0x10000), 0x110000u);
    EXPECT_EQ(runs(pool), (std::vector<Int32>{9, -240}));
    EXPECT_EQ(zemExtMempoolAlign(pool, 1, 0x80000000u, &address), EXTMEM_TOO_BIG) << "no multiple of 2 GiB lies inside";
}

TEST_F(Allocation, AlignmentMustBeAPowerOfTwo)
{
    for (UInt32 alignement : {3u, 0u, 0x3000u, 0xFFFFFFFFu}) {
        // A marker value: a refused request must leave the caller's address variable as it was.
        UInt32 address = 0x5555;
        EXPECT_EQ(zemExtMempoolAlign(pool, 100, alignement, &address), EXTMEM_BAD_ARGUMENT) << alignement;
        EXPECT_TRUE(raised(EXTMEM_BAD_ARGUMENT, "(failed: alignement == (1 << zemLOG2(alignement)))")) << alignement;
        EXPECT_EQ(address, 0x5555u);
    }
    EXPECT_TRUE(consistent(pool, 0));
}

TEST_F(Allocation, FreeRefusesAddressesInNoBufferAndNoGranule)
{
    // Two refusals are told apart: an address beyond the pool's range, and one within the range
    // that belongs to no buffer and no granule.
    const std::string outside = "(failed: (extMem >=extMempool->startMem ) && (extMem < (extMempool->startMem + "
                                "extMempool->size) ))";
    const std::string unowned = "(failed: (extMem >= extMempool->bigMempool.start) && (extMem < "
                                "(extMempool->bigMempool.start + (extMempool->bigMempool.nbBuffers << "
                                "extMempool->bigMempool.granularityOrder))))";
    // In the pool from 0x100010, sub-pool 0 starts at 0x100040, the next multiple of 64, so
    // 0x10003F is the last address in front of it. The granules end at 0x120000, 16 bytes before
    // the range does.
    struct Case {
        UInt32 startMem, size, nbSubMempools, address;
        const std::string &tail;
    } cases[] = {
        {0x100000, 0x100000, 3, 0x200000, outside},
        {0x100000, 0x100000, 3, 0x0FFFFF, outside},
        {0x100000, 0x100000, 3, 0xFFFFFFFF, outside},
        {0x100010, 0x20000, 2, 0x100010, unowned},   // in front of sub-pool 0
        {0x100010, 0x20000, 2, 0x10003F, unowned},
        {0x100010, 0x20000, 2, 0x120000, unowned},   // behind the last granule
        {0x100800, 0x10000, 0, 0x100800, unowned},   // in front of the first granule
    };
    for (const Case &c : cases) {
        zemExtMempool other = nullptr;
        ASSERT_EQ(zemExtMempoolCreate(c.startMem, c.size, c.nbSubMempools, 6, 12, &other), 0u);
        UInt32 address = 0;
        // One held allocation makes the count 1, so a refused free that lowered it anyway would be
        // noticed.
        ASSERT_EQ(zemExtMempoolMalloc(other, 0, &address), 0u);
        EXPECT_EQ(zemExtMempoolFree(other, c.address), EXTMEM_BAD_ARGUMENT) << std::hex << c.address;
        EXPECT_TRUE(raised(EXTMEM_BAD_ARGUMENT, c.tail)) << std::hex << c.address;
        EXPECT_TRUE(consistent(other, 1)) << "a refused free changes nothing";
        zemExtMempoolDelete(other);
    }
}

TEST_F(Allocation, ZeroBytesWithoutSubPoolsTakeAGranuleEach)
{
    zemExtMempool bare = nullptr;
    // 0x10000 bytes make 16 granules. A request of 0 bytes still takes a whole one, so each call
    // gets an address of its own.
    ASSERT_EQ(zemExtMempoolCreate(0x10000, 0x10000, 0, 0, 12, &bare), 0u);
    UInt32 first = 0, second = 0;
    ASSERT_EQ(zemExtMempoolMalloc(bare, 0, &first), 0u);
    ASSERT_EQ(zemExtMempoolMalloc(bare, 0, &second), 0u);
    EXPECT_EQ(first, 0x10000u);
    EXPECT_EQ(second, 0x11000u);
    EXPECT_TRUE(consistent(bare, 2));
    zemExtMempoolDelete(bare);
}

}  // namespace
