// Creation of an external pool: the layout of the sub-pools and the big
// pool, the refusals, and creations that run out of memory half-way.
#include <vector>

#include "extmem_fixture.h"
#include "support/pool.h"

namespace {

using extmem::consistent;
using extmem::raised;
using Creation = LoadedModule;

// The expected record of one sub-pool. The end is exclusive and is also the start of the next
// sub-pool: 0x100000 to 0x101000 holds 64 buffers of 2^6 bytes.
struct Sub {
    UInt32 start, end, bufferOrder, nbBuffers;
};

// The arguments of one creation, followed by the layout expected from them. The length of subs is
// also the number of sub-pools the record must report.
struct Layout {
    const char *name;
    UInt32 startMem, size, nbSubMempools, firstBufferOrder, granularityOrder;
    std::vector<Sub> subs;
    UInt32 bigStart, bigGranules;
};

TEST_F(Creation, LaysOutSubPoolsAndBigPool)
{
    // Each share doubles while the buffers grow fourfold, so the counts halve: 64, 32, 16. For the
    // unaligned start, 0x100010 + 0x1000 rounds up to 0x102000 and the first buffer to 0x100040,
    // which leaves 0x1FC0 / 64 = 127 buffers. In the coarse example the last share is 0x8000
    // bytes, less than one buffer of 0x10000, so that sub-pool is empty and takes no space.
    const Layout layouts[] = {
        {"worked example", 0x100000, 0x100000, 3, 6, 12,
         {{0x100000, 0x101000, 6, 64}, {0x101000, 0x103000, 8, 32}, {0x103000, 0x107000, 10, 16}},
         0x107000, 249},
        {"unaligned start: sub-pool 0 ends at the granule behind start + G", 0x100010, 0x20000, 2, 6, 12,
         {{0x100040, 0x102000, 6, 127}, {0x102000, 0x104000, 8, 32}},
         0x104000, 28},
        {"a sub-pool too coarse for its share holds no buffer", 0x200000, 0x40000, 4, 10, 12,
         {{0x200000, 0x201000, 10, 4}, {0x201000, 0x203000, 12, 2}, {0x203000, 0x207000, 14, 1},
          {0x207000, 0x207000, 16, 0}},
         0x207000, 57},
        {"no sub-pools: the tail behind the last whole granule is in none", 0x100800, 0x10000, 0, 6, 12,
         {}, 0x101000, 15},
        {"exactly five granules", 0x4000, 0x5000, 0, 0, 12, {}, 0x4000, 5},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.name);
        zemExtMempool pool = nullptr;
        ASSERT_EQ(zemExtMempoolCreate(l.startMem, l.size, l.nbSubMempools, l.firstBufferOrder,
                                      l.granularityOrder, &pool),
                  0u);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->startMem, l.startMem);
        EXPECT_EQ(pool->size, l.size);
        EXPECT_EQ(pool->granularityOrder, l.granularityOrder);
        // Must hold before the loop, which indexes the pool's table by the expected number of
        // sub-pools.
        ASSERT_EQ(pool->nbSubMempools, l.subs.size());
        EXPECT_EQ(pool->subMempools == nullptr, l.subs.empty());
        for (UInt32 k = 0; k < l.subs.size(); k++) {
            const SubMempool &sub = pool->subMempools[k];
            EXPECT_EQ(sub.start, l.subs[k].start) << "sub-pool " << k;
            EXPECT_EQ(sub.end, l.subs[k].end) << "sub-pool " << k;
            EXPECT_EQ(sub.bufferOrder, l.subs[k].bufferOrder) << "sub-pool " << k;
            EXPECT_EQ(sub.nbBuffers, l.subs[k].nbBuffers) << "sub-pool " << k;
            EXPECT_EQ(sub.nbFreeBuffers, l.subs[k].nbBuffers) << "sub-pool " << k;
            EXPECT_EQ(sub.lastIndex, 0u) << "sub-pool " << k;
        }
        EXPECT_EQ(pool->bigMempool.start, l.bigStart);
        EXPECT_EQ(pool->bigMempool.nbBuffers, l.bigGranules);
        // A fresh big pool is one free run over all its granules.
        EXPECT_EQ(extmem::runs(pool), std::vector<Int32>{Int32(l.bigGranules)});
        EXPECT_TRUE(consistent(pool, 0));
        EXPECT_EQ(zemExtMempoolDelete(pool), 0u);
    }
}

// A range may end exactly at 2^32: its granules reach the last address,
// and every one of them can be had and freed.
TEST_F(Creation, RangeEndingAtTheTopOfTheAddressSpace)
{
    zemExtMempool pool = nullptr;
    // 0xFFF00000 + 0x100000 is 2^32, which is 0 in a UInt32, so limits computed from the end of
    // the range are put to the test here.
    ASSERT_EQ(zemExtMempoolCreate(0xFFF00000u, 0x100000u, 0, 0, 12, &pool), 0u);
    EXPECT_EQ(pool->bigMempool.start, 0xFFF00000u);
    EXPECT_EQ(pool->bigMempool.nbBuffers, 256u);
    std::vector<UInt32> addresses;
    // The loop ends on exhaustion, which is code 0 with address 0. That works because no range may
    // hold address 0, so 0 is never a granule.
    for (UInt32 address = 0; zemExtMempoolMalloc(pool, 4096, &address) == 0 && address != 0;)
        addresses.push_back(address);
    ASSERT_EQ(addresses.size(), 256u);
    EXPECT_EQ(addresses.back(), 0xFFFFF000u);
    // Freed in ascending order, each granule still has an allocated one behind it, so nothing
    // merges. The table ends as 256 free runs of one granule, which consistent accepts because
    // they still tile the pool.
    for (UInt32 address : addresses)
        EXPECT_EQ(zemExtMempoolFree(pool, address), 0u) << std::hex << address;
    EXPECT_TRUE(consistent(pool, 0));
    EXPECT_EQ(zemExtMempoolDelete(pool), 0u);
}

TEST_F(Creation, RefusesRangesThatCannotBeLaidOut)
{
    // Some limits in numbers: three sub-pools need 1 + 2 + 4 = 7 granules, so 0x5000 is too short
    // and 0x7800 leaves only half a granule. A run table of 0x40000010 entries of 4 bytes would
    // wrap to 0x40 bytes. The rows starting at address 0 also fix the order of the checks: the
    // size comes first, then the buffer order, then the range.
    struct Case {
        const char *name;
        UInt32 startMem, size, nbSubMempools, firstBufferOrder, granularityOrder, code;
        const char *tail;
    } cases[] = {
        {"one byte short of five granules", 0x4000, 0x4FFF, 0, 0, 12, EXTMEM_BAD_ARGUMENT, "(raised)"},
        {"empty range", 0x4000, 0, 2, 6, 12, EXTMEM_BAD_ARGUMENT, "(raised)"},
        {"2 GiB compare as a negative size", 0x0, 0x80000000u, 0, 0, 12, EXTMEM_BAD_ARGUMENT, "(raised)"},
        {"five granules beyond any signed size", 0x0, 0x7FFFF000u, 0, 0, 29, EXTMEM_BAD_ARGUMENT, "(raised)"},
        {"sub-pools reach past the end", 0x100000, 0x5000, 3, 6, 12, EXTMEM_NO_MEMORY, "(raised)"},
        {"sub-pools leave less than a granule", 0x100000, 0x7800, 3, 6, 12, EXTMEM_NO_MEMORY, "(raised)"},
        {"buffer order beyond a word", 0x0, 0x100000, 1, 32, 12, EXTMEM_BAD_ARGUMENT, "(failed: firstBufferOrder < 32)"},
        {"a run table whose size wraps past 4 GiB", 0x100000, 0x40000010u, 0, 0, 0, EXTMEM_NO_MEMORY, "(raised)"},
        {"sub-pools wrapping past 2^32", 0x10000000, 0x60000000, 5, 20, 28, EXTMEM_NO_MEMORY, "(raised)"},
        {"a range holding address 0", 0x0, 0x100000, 3, 6, 12, EXTMEM_BAD_ARGUMENT, "(failed: startMem != 0 && size <= 0 - startMem)"},
        {"address 0 without sub-pools", 0x0, 0x10000, 0, 0, 12, EXTMEM_BAD_ARGUMENT, "(failed: startMem != 0 && size <= 0 - startMem)"},
        {"a range one byte past 2^32", 0xFFF00000u, 0x100001, 0, 0, 12, EXTMEM_BAD_ARGUMENT,
         "(failed: startMem != 0 && size <= 0 - startMem)"},
        {"a range wrapping past 2^32", 0xFFFFF000u, 0x10000, 2, 6, 12, EXTMEM_BAD_ARGUMENT,
         "(failed: startMem != 0 && size <= 0 - startMem)"},
    };
    UInt32 live = support::poolUsage().bytes;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a non-null marker, so the null found afterwards shows that the refused
        // creation wrote it.
        zemExtMempool pool = reinterpret_cast<zemExtMempool>(0x1234);
        EXPECT_EQ(zemExtMempoolCreate(c.startMem, c.size, c.nbSubMempools, c.firstBufferOrder, c.granularityOrder,
                                      &pool),
                  c.code);
        EXPECT_EQ(pool, nullptr);
        EXPECT_TRUE(raised(c.code, c.tail));
        EXPECT_EQ(support::poolUsage().bytes, live) << "a refused creation keeps nothing";
    }
}

// The allocations of a creation in the worked example, in order: the record,
// the sub-pool table, three buffer maps and the run table. The n-th of them
// fails; everything taken before it is given back.
TEST_F(Creation, OutOfMemoryAtEachStepGivesEverythingBack)
{
    // The order must match that of the allocations in the creation. The run table has one Int32
    // for each of the 249 granules.
    const std::vector<UInt32> requests = {sizeof(ExtMempoolRecord), 3 * sizeof(SubMempool), 64, 32, 16,
                                          249 * sizeof(Int32)};
    const char *const tails[] = {"(failed: extMempool)", "(raised)", "(raised)", "(raised)", "(raised)",
                                 "(raised)"};
    for (size_t n = 0; n < requests.size(); n++) {
        SCOPED_TRACE(n);
        UInt32 live = support::poolUsage().bytes;
        {
            // For n = 2 the list holds the first two sizes: the record and the sub-pool table are
            // obtained and the first buffer map fails. For n = 0 the list is empty and the record
            // itself fails.
            support::PoolFill fill(std::vector<UInt32>(requests.begin(), requests.begin() + n));
            fill.fill();
            sim::failAfter(sim::Fault::Kmalloc, 1);
            zemExtMempool pool = reinterpret_cast<zemExtMempool>(0x1234);
            EXPECT_EQ(zemExtMempoolCreate(0x100000, 0x100000, 3, 6, 12, &pool), EXTMEM_NO_MEMORY);
            // The fault is lifted before the checks, so that it cannot affect anything they do.
            sim::clearFaults();
            EXPECT_EQ(pool, nullptr);
            EXPECT_TRUE(raised(EXTMEM_NO_MEMORY, tails[n]));
        }
        // Compared only after the inner block, when fill has been destroyed and its own memory no
        // longer counts.
        EXPECT_EQ(support::poolUsage().bytes, live);
    }
}

TEST_F(Creation, DeleteGivesBackTheBookkeepingWithAllocationsOutstanding)
{
    UInt32 live = support::poolUsage().bytes;
    zemExtMempool pool = nullptr;
    ASSERT_EQ(zemExtMempoolCreate(0x100000, 0x100000, 3, 6, 12, &pool), 0u);
    UInt32 address = 0;
    // One allocation from a sub-pool and one of three granules, neither of them freed. Deletion
    // does not require the caller to return them first.
    ASSERT_EQ(zemExtMempoolMalloc(pool, 100, &address), 0u);
    ASSERT_EQ(zemExtMempoolMalloc(pool, 10000, &address), 0u);
    EXPECT_GT(support::poolUsage().bytes, live);
    EXPECT_EQ(zemExtMempoolDelete(pool), 0u);
    EXPECT_EQ(support::poolUsage().bytes, live);
    // Deleting a null pool succeeds. The ExamplePool fixture depends on this, because its TearDown
    // also runs when the creation in SetUp has failed.
    EXPECT_EQ(zemExtMempoolDelete(nullptr), 0u);
}

}  // namespace
