// Aligned allocation: the alignments accepted, the search of list 62 and
// every way the gap in front of the aligned block is settled.
#include "pool_fixture.h"

namespace {

using namespace pooltest;

using AlignTest = PoolTest;

alignas(4096) char buffer[16384];

// The aligned block that zemMempoolAlign carves from a free block b of size
// s for a block size bs: its offset from b.
UInt32 alignedOffset(UInt32 b, UInt32 s, UInt32 bs, UInt32 alignment)
{
    return (((b + s - bs + 16) & ~(alignment - 1)) - 16) - b;
}

struct Request {
    UInt32 alignment = 0;
    UInt32 size = 0;
};

// An alignment of 16 to 4096 and a size for which zemMempoolAlign carves
// its block gap bytes behind the start of the free block b; none when no
// such request exists for that address.
Request requestForGap(BlockHeader *b, UInt32 gap)
{
    for (UInt32 alignment = 16; alignment <= 4096; alignment *= 2)
        for (UInt32 bs = 24; bs + alignment < b->size; bs += 8)
            if (alignedOffset(W(b), b->size, bs, alignment) == gap)
                return {alignment, bs - 16};
    return {};
}

TEST_F(AlignTest, AlignmentsThatAreNotAcceptedGiveNull)
{
    zemMempool pool = create(4096);
    for (UInt32 alignment : {3u, 6u, 24u, 100u, 0x80000000u, 0xC0000000u, 0xFFFFFFFFu}) {
        chunks.asked.clear();
        EXPECT_EQ(zemMempoolAlign(pool, alignment, 100), nullptr) << alignment;
        EXPECT_TRUE(chunks.asked.empty());
    }
    // A block that would not fit 32 bits with its alignment and chunk overhead.
    EXPECT_EQ(zemMempoolAlign(pool, 0x40000000u, 0xC0000000u), nullptr);
    EXPECT_TRUE(chunks.asked.empty());
    EXPECT_EQ(zemMempoolCheck(pool), 0u);
}

TEST_F(AlignTest, AlignmentsUpToEightAreOrdinaryAllocations)
{
    for (UInt32 alignment : {0u, 1u, 2u, 4u, 8u}) {
        zemMempool pool = create(4096);
        BlockHeader *end = pool->chunkList->endBlock;
        Pointer p = zemMempoolAlign(pool, alignment, 100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(headerOf(p), blockBefore(end, 120)) << "split from the top like zemMempoolMalloc";
        EXPECT_EQ(blockSizeOf(p), 120u);
        EXPECT_EQ(headerOf(p)->alignOrder, 0);
    }
}

TEST_F(AlignTest, AlignedBlockReachesToTheEndOfTheFoundBlock)
{
    for (UInt32 alignment : {16u, 64u, 256u, 1024u}) {
        zemMempool pool = create(8192);
        BlockHeader *f = pool->chunkList->firstBlock;
        BlockHeader *end = pool->chunkList->endBlock;
        Pointer p = zemMempoolAlign(pool, alignment, 100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(W(p) % alignment, 0u);
        BlockHeader *a = headerOf(p);
        EXPECT_EQ(blockAt(a, blockSizeOf(p)), end);
        EXPECT_GE(blockSizeOf(p), 120u);
        EXPECT_LT(blockSizeOf(p), 120u + alignment);
        EXPECT_EQ(a->alignOrder, __builtin_ctz(alignment));
        EXPECT_EQ(a->holder, pool);
        EXPECT_EQ(end->prevBlockSize, a->size);
        // The lower part stays one free block, at the front of list 62.
        EXPECT_EQ(f->size, W(a) - W(f));
        EXPECT_EQ(a->prevBlockSize, f->size);
        EXPECT_EQ(pool->freeLists[62].first, f);
        EXPECT_EQ(zemMempoolCheck(pool), 0u);
        zemMempoolFree(p);
        EXPECT_TRUE(everyChunkOneFreeBlock(pool));
    }
}

// A pool in buffer whose only free block is `size` bytes at the start of
// the chunk, the rest of the chunk in use above it.
zemMempool poolWithFreeBlock(UInt32 size)
{
    zemMempool pool = nullptr;
    EXPECT_EQ(zemMempoolCreateFromBlock(const_cast<char *>("align"), buffer, 8192, nullptr, nullptr, &pool), 0u);
    EXPECT_NE(zemMempoolMalloc(pool, pool->chunkList->firstBlock->size - size - 16), nullptr);
    return pool;
}

TEST_F(AlignTest, SmallGapStaysFreeOnItsList)
{
    zemMempool pool = poolWithFreeBlock(800);
    BlockHeader *f = pool->chunkList->firstBlock;
    Pointer p = zemMempoolAlign(pool, 64, 300);
    ASSERT_NE(p, nullptr);
    const UInt32 gap = W(headerOf(p)) - W(f);
    ASSERT_GT(gap, 24u);
    ASSERT_LE(gap, 512u);
    EXPECT_EQ(f->size, gap);
    EXPECT_EQ(listSizes(pool, (gap - 24) / 8), (std::vector<UInt32>{gap}));
    EXPECT_TRUE(listSizes(pool, 62).empty());
    EXPECT_EQ(zemMempoolCheck(pool), 0u);
}

TEST_F(AlignTest, ABlockOfExactlySizePlusAlignmentIsPassedOver)
{
    zemMempool pool = poolWithFreeBlock(1064);
    EXPECT_EQ(zemMempoolAlign(pool, 64, 984), nullptr);   // 1000 + 64
    EXPECT_NE(zemMempoolAlign(pool, 64, 976), nullptr);
    EXPECT_EQ(zemMempoolCheck(pool), 0u);
}

TEST_F(AlignTest, SmallListsAreNotSearched)
{
    zemMempool pool = poolWithFreeBlock(400);   // on list 47
    ASSERT_EQ(nonEmptyLists(pool), (std::vector<UInt32>{47}));
    EXPECT_EQ(zemMempoolAlign(pool, 16, 8), nullptr);
}

TEST_F(AlignTest, GapAtTheStartOfAChunkGoesToLostMemory)
{
    // The first block's address modulo 16 decides which gap can occur.
    std::vector<UInt32> gapsSeen;
    for (UInt32 offset : {0u, 8u}) {
        for (UInt32 gap : {16u, 24u}) {
            zemMempool pool = nullptr;
            ASSERT_EQ(zemMempoolCreateFromBlock(const_cast<char *>("lost"), buffer + offset, 8192, nullptr, nullptr,
                                                &pool),
                      0u);
            ChunkRecord *chunk = pool->chunkList;
            BlockHeader *f = chunk->firstBlock;
            Request r = requestForGap(f, gap);
            if (!r.alignment)
                continue;
            SCOPED_TRACE(testing::Message() << "offset " << offset << " gap " << gap);
            gapsSeen.push_back(gap);
            const UInt32 whole = f->size;
            Pointer p = zemMempoolAlign(pool, r.alignment, r.size);
            ASSERT_EQ(W(p), W(f) + gap + 16);
            EXPECT_EQ(W(p) % r.alignment, 0u);
            EXPECT_EQ(chunk->lostMemSize, gap);
            EXPECT_EQ(headerOf(p)->prevBlockSize, 1u);
            EXPECT_EQ(blockSizeOf(p), whole - gap);
            EXPECT_TRUE(nonEmptyLists(pool).empty());
            EXPECT_EQ(zemMempoolCheck(pool), 0u);
            MempoolInfo info;
            ASSERT_EQ(zemMempoolGetInfo(pool, &info), 0u);
            EXPECT_EQ(info.usedSize, whole - gap + 16);

            zemMempoolFree(p);
            EXPECT_EQ(chunk->lostMemSize, 0u);
            EXPECT_TRUE(everyChunkOneFreeBlock(pool));
            EXPECT_EQ(f->size, whole);
        }
    }
    EXPECT_EQ(gapsSeen, (std::vector<UInt32>{24, 16}));
}

// [F free][q in use][b free, large][a in use][end]
struct BehindInUse {
    zemMempool pool;
    Pointer q, b, a;
};

BehindInUse behindInUse(zemMempool pool, UInt32 bSize)
{
    BehindInUse s;
    s.pool = pool;
    s.a = zemMempoolMalloc(pool, 8);
    s.b = zemMempoolMalloc(pool, bSize - 16);
    s.q = zemMempoolMalloc(pool, 8);
    zemMempoolFree(s.b);
    return s;
}

TEST_F(AlignTest, GapBehindABlockInUseGrowsThatBlock)
{
    std::vector<UInt32> gapsSeen;
    for (UInt32 shift : {0u, 8u}) {   // moves b by 8 bytes so that both gaps occur
        for (UInt32 gap : {16u, 24u}) {
            zemMempool pool = create(16384);
            zemMempoolMalloc(pool, shift ? 8 : 16);
            BehindInUse s = behindInUse(pool, 2000);
            BlockHeader *b = headerOf(s.b);
            ASSERT_EQ(pool->freeLists[62].first, b);
            Request r = requestForGap(b, gap);
            if (!r.alignment)
                continue;
            SCOPED_TRACE(testing::Message() << "shift " << shift << " gap " << gap);
            gapsSeen.push_back(gap);
            std::memset(s.q, 0x3C, 8);
            const UInt32 qWord = headerOf(s.q)->size;
            Pointer p = zemMempoolAlign(pool, r.alignment, r.size);
            ASSERT_EQ(W(p), W(b) + gap + 16);
            EXPECT_EQ(headerOf(s.q)->size, qWord + gap) << "the block in front grows, still in use";
            EXPECT_EQ(headerOf(p)->prevBlockSize, qWord + gap);
            EXPECT_EQ(blockSizeOf(p), 2000u - gap);
            EXPECT_EQ(C(s.q)[7], 0x3C);
            EXPECT_EQ(zemMempoolCheck(pool), 0u);
            zemMempoolFree(p);
            EXPECT_EQ(zemMempoolCheck(pool), 0u);
        }
    }
    // Where the host places the pool decides which shifts give which gap;
    // both gaps must have been exercised.
    EXPECT_EQ(std::set<UInt32>(gapsSeen.begin(), gapsSeen.end()), (std::set<UInt32>{16, 24}));
}

// [F free][guard][z in use][t free][b free, large][a in use][end]: a
// shrinking reallocation leaves t beside the free block b.
struct BehindFree {
    Pointer z, b, a;
    BlockHeader *t;
};

BehindFree behindFree(zemMempool pool, UInt32 bSize, UInt32 tSize)
{
    BehindFree s;
    s.a = zemMempoolMalloc(pool, 8);
    s.b = zemMempoolMalloc(pool, bSize - 16);
    s.z = zemMempoolMalloc(pool, tSize + 8);
    zemMempoolMalloc(pool, 8);
    zemMempoolFree(s.b);
    EXPECT_EQ(zemMempoolRealloc(s.z, 8), s.z);
    s.t = blockAt(headerOf(s.z), 24);
    EXPECT_EQ(s.t->size, tSize);
    return s;
}

TEST_F(AlignTest, GapBehindAFreeBlockMovesItToItsNewList)
{
    std::vector<UInt32> gapsSeen;
    for (UInt32 shift : {0u, 8u}) {
        for (UInt32 gap : {16u, 24u}) {
            zemMempool pool = create(16384);
            zemMempoolMalloc(pool, shift ? 8 : 16);
            BehindFree s = behindFree(pool, 2000, 192);
            BlockHeader *b = headerOf(s.b);
            ASSERT_EQ(pool->freeLists[62].first, b);
            ASSERT_EQ(listSizes(pool, 21), (std::vector<UInt32>{192}));
            Request r = requestForGap(b, gap);
            if (!r.alignment)
                continue;
            SCOPED_TRACE(testing::Message() << "shift " << shift << " gap " << gap);
            gapsSeen.push_back(gap);
            Pointer p = zemMempoolAlign(pool, r.alignment, r.size);
            ASSERT_EQ(W(p), W(b) + gap + 16);
            EXPECT_EQ(s.t->size, 192 + gap);
            EXPECT_TRUE(listSizes(pool, 21).empty());
            EXPECT_EQ(listSizes(pool, (192 + gap - 24) / 8), (std::vector<UInt32>{192 + gap}));
            EXPECT_EQ(headerOf(p)->prevBlockSize, 192 + gap);
            EXPECT_EQ(zemMempoolCheck(pool), 0u);
            zemMempoolFree(p);
            EXPECT_EQ(zemMempoolCheck(pool), 0u);
            EXPECT_EQ(s.t->size, 192u + 2000) << "t and the aligned block merge again";
        }
    }
    // Where the host places the pool decides which shifts give which gap;
    // both gaps must have been exercised.
    EXPECT_EQ(std::set<UInt32>(gapsSeen.begin(), gapsSeen.end()), (std::set<UInt32>{16, 24}));
}

// Every gap handled by the carving step, including those that the search
// never produces (0 and 8: the found block exceeds the block size by more
// than the alignment).
TEST_F(AlignTest, CarvingEveryGap)
{
    enum Front { ChunkStart, InUse, Free };
    for (Front front : {ChunkStart, InUse, Free}) {
        for (UInt32 gap : {0u, 8u, 16u, 24u, 32u, 40u, 600u}) {
            SCOPED_TRACE(testing::Message() << "front " << front << " gap " << gap);
            zemMempool pool = create(16384);
            BlockHeader *b = nullptr, *q = nullptr;
            Pointer keep = nullptr;
            if (front == ChunkStart) {
                keep = zemMempoolMalloc(pool, 8);
                b = pool->chunkList->firstBlock;
            } else if (front == InUse) {
                BehindInUse s = behindInUse(pool, 2000);
                b = headerOf(s.b);
                q = headerOf(s.q);
            } else {
                BehindFree s = behindFree(pool, 2000, 192);
                b = headerOf(s.b);
                q = s.t;
            }
            const UInt32 size = b->size;
            const UInt32 qWord = q ? q->size : 0;
            BlockHeader *a = carveAligned(pool, b, blockAt(b, gap), 7);
            EXPECT_EQ(a, blockAt(b, gap));
            EXPECT_EQ(a->size, (size - gap) | 1);
            EXPECT_EQ(a->alignOrder, 7);
            EXPECT_EQ(a->refCount, 0);
            EXPECT_EQ(a->holder, pool);
            EXPECT_EQ(blockAt(a, size - gap)->prevBlockSize, a->size);
            const bool small = gap > 0 && gap <= 24;
            EXPECT_EQ(pool->chunkList->lostMemSize, front == ChunkStart && small ? gap : 0);
            if (q) {
                EXPECT_EQ(q->size, qWord + (small ? gap : 0));
            }
            if (gap > 24) {
                EXPECT_EQ(b->size, gap);
                EXPECT_EQ(b->holder, &pool->freeLists[listIndexFor(gap)]);
            }
            if (front == Free) {
                EXPECT_EQ(q->holder, &pool->freeLists[listIndexFor(q->size)]);
            }
            ASSERT_EQ(zemMempoolCheck(pool), 0u);

            std::memset(a + 1, 0xE7, size - gap - 16);
            zemMempoolFree(a + 1);
            EXPECT_EQ(zemMempoolCheck(pool), 0u);
            EXPECT_EQ(pool->chunkList->lostMemSize, 0u);
            if (front == ChunkStart) {
                zemMempoolFree(keep);
                EXPECT_TRUE(everyChunkOneFreeBlock(pool));
            }
        }
    }
}

TEST_F(AlignTest, GrowthForAnAlignedRequest)
{
    zemMempool pool = create(4096);
    ASSERT_EQ(blockSizeOf(zemMempoolMalloc(pool, 4024)), 4056u);   // the first chunk is full

    Pointer p = zemMempoolAlign(pool, 64, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(chunks.asked.back(), 4096u);
    EXPECT_EQ(W(p) % 64, 0u);

    p = zemMempoolAlign(pool, 4096, 100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(chunks.asked.back(), 120u + 4096 + 48);
    EXPECT_EQ(W(p) % 4096, 0u);
    EXPECT_EQ(countChunks(pool), 3u);

    pushSentinel();
    chunks.failNext = 1;
    EXPECT_EQ(zemMempoolAlign(pool, 0x40000000u, 100), nullptr);
    EXPECT_EQ(chunks.asked.back(), 120u + 0x40000000u + 48);
    EXPECT_EQ(errors().count, 1u);
    EXPECT_EQ(zemMempoolCheck(pool), 0u);
}

TEST_F(AlignTest, PoolWithoutChunkFunctionGivesNull)
{
    zemMempool pool = poolWithFreeBlock(1000);
    pushSentinel();
    EXPECT_EQ(zemMempoolAlign(pool, 1024, 100), nullptr);
    EXPECT_EQ(errors().count, 1u);
}

}  // namespace
