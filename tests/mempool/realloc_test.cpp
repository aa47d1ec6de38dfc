// Reallocation: shrinking in place, growing into the next block, moving.
#include "pool_fixture.h"

namespace {

using namespace pooltest;

using ReallocTest = PoolTest;

alignas(4096) char buffer[8192];

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15. The pattern repeats only after 256
// bytes, which exposes smaller shifts; intact() needs the same seed.
void fill(Pointer p, UInt32 n, unsigned char seed)
{
    for (UInt32 i = 0; i < n; i++)
        C(p)[i] = static_cast<char>(seed + i * 7);
}

bool intact(Pointer p, UInt32 n, unsigned char seed)
{
    for (UInt32 i = 0; i < n; i++)
        if (C(p)[i] != static_cast<char>(seed + i * 7))
            return false;
    return true;
}

// Unlike the C library's realloc, a null block does not turn the call into an allocation.
TEST_F(ReallocTest, NullGivesNull)
{
    chunks.asked.clear();
    EXPECT_EQ(zemMempoolRealloc(nullptr, 100), nullptr);
    EXPECT_TRUE(chunks.asked.empty());
}

TEST_F(ReallocTest, ShrinkingInPlace)
{
    // A block takes n + 16 bytes rounded up to a multiple of 8. The tail is cut once 48 bytes lie
    // beyond the unrounded n + 16: 152 leaves 216 - 168 = 48, while 153 leaves 216 - 169 = 47.
    const struct {
        UInt32 n0;          // first request
        UInt32 n;           // new size
        UInt32 blockSize;   // of the block afterwards
        UInt32 tail;        // free block cut off behind it, 0 for none
    } cases[] = {
        {200, 200, 216, 0},
        {200, 160, 216, 0},     // 40 bytes of slack stay
        {200, 153, 216, 0},     // 47
        {200, 152, 168, 48},    // 48: cut
        {200, 3, 24, 192},      // sizes below 8 count as 8
        {200, 0, 24, 192},
        {2000, 100, 120, 1896},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n0 << " -> " << c.n);
        zemMempool pool = create(8192);
        // Blocks are carved from the top of the chunk down, so guard lies directly behind p and
        // the third block before it. Both stay in use and keep the tail from merging.
        Pointer guard = zemMempoolMalloc(pool, 8);
        Pointer p = zemMempoolMalloc(pool, c.n0);
        zemMempoolMalloc(pool, 8);
        fill(p, c.n0 < c.n ? c.n0 : c.n, 1);
        EXPECT_EQ(zemMempoolRealloc(p, c.n), p);
        EXPECT_EQ(blockSizeOf(p), c.blockSize);
        EXPECT_TRUE(intact(p, c.n, 1));
        BlockHeader *t = blockAt(headerOf(p), c.blockSize);
        if (c.tail) {
            EXPECT_EQ(t->size, c.tail);
            // prevBlockSize carries the in-use bit of the block before it, hence the | 1 here and
            // the plain tail size in guard. A free block's holder is its free list instead of the
            // pool.
            EXPECT_EQ(t->prevBlockSize, c.blockSize | 1);
            EXPECT_EQ(t->holder, &pool->freeLists[listIndexFor(c.tail)]);
            EXPECT_EQ(headerOf(guard)->prevBlockSize, c.tail);
        } else {
            EXPECT_EQ(t, headerOf(guard));
        }
        EXPECT_EQ(zemMempoolCheck(pool), 0u);
    }
}

// [F][p][t free][behind free][top]: the shrunk tail t stays beside the free
// block behind it until a neighbour is freed; freeing either neighbour then
// merges both (the merge loops walk over several free blocks).
TEST_F(ReallocTest, ShrunkTailStaysBesideAFreeBlockUntilANeighbourIsFreed)
{
    for (bool topFirst : {false, true}) {
        SCOPED_TRACE(topFirst ? "top first" : "p first");
        zemMempool pool = create(8192);
        // From the top the blocks take 24, 120 and 320 bytes; shrinking p to 120 leaves t with
        // 200.
        Pointer top = zemMempoolMalloc(pool, 8);
        Pointer behind = zemMempoolMalloc(pool, 100);
        Pointer p = zemMempoolMalloc(pool, 300);
        zemMempoolFree(behind);
        EXPECT_EQ(zemMempoolRealloc(p, 100), p);
        BlockHeader *t = blockAt(headerOf(p), 120);
        EXPECT_EQ(t->size, 200u);
        EXPECT_EQ(headerOf(behind)->size, 120u) << "two free blocks side by side";
        EXPECT_EQ(headerOf(behind)->prevBlockSize, 200u);
        EXPECT_EQ(zemMempoolCheck(pool), 0u);

        if (topFirst) {
            // Merges backwards through behind and t, so the free block starts at t and the end
            // block records its 344 bytes.
            zemMempoolFree(top);
            EXPECT_EQ(t->size, 200u + 120 + 24);
            EXPECT_EQ(t->holder, &pool->freeLists[40]);
            EXPECT_EQ(pool->chunkList->endBlock->prevBlockSize, 344u);
            zemMempoolFree(p);
        } else {
            // Merges forwards over t and behind and backwards into the free start of the chunk, so
            // top directly follows the first block.
            zemMempoolFree(p);
            EXPECT_EQ(headerOf(top)->prevBlockSize, pool->chunkList->firstBlock->size);
            zemMempoolFree(top);
        }
        EXPECT_TRUE(everyChunkOneFreeBlock(pool));
        EXPECT_EQ(nonEmptyLists(pool), (std::vector<UInt32>{62}));
    }
}

TEST_F(ReallocTest, GrowingIntoTheNextFreeBlock)
{
    // Here a rest is cut off only if more than 48 bytes remain past n + 16, while shrinking cuts
    // at 48 already. For 64 and 201, 216 + 64 - 217 = 63 remain, so p takes 224 and leaves 56.
    const struct {
        UInt32 next;        // size of the free block behind the 216-byte block
        UInt32 n;           // new size; the usable size is 200
        UInt32 blockSize;   // afterwards
        UInt32 rest;        // free block left behind, 0 for none
    } cases[] = {
        {1000, 300, 320, 896},
        {128, 280, 344, 0},    // 48 bytes would remain: taken whole
        {128, 279, 296, 48},   // 49 would remain: cut at 80 bytes more, leaving 48
        {120, 320, 336, 0},    // exactly the whole next block
        {64, 201, 224, 56},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.next << " " << c.n);
        zemMempool pool = create(8192);
        Pointer top = zemMempoolMalloc(pool, 8);
        // Freed between top and p, which both stay in use, this block keeps exactly c.next bytes
        // for p to grow into.
        Pointer next = zemMempoolMalloc(pool, c.next - 16);
        Pointer p = zemMempoolMalloc(pool, 200);
        zemMempoolMalloc(pool, 8);
        ASSERT_EQ(blockSizeOf(next), c.next);
        zemMempoolFree(next);
        fill(p, 200, 9);
        EXPECT_EQ(zemMempoolRealloc(p, c.n), p);
        EXPECT_EQ(blockSizeOf(p), c.blockSize);
        EXPECT_TRUE(intact(p, 200, 9));
        BlockHeader *behind = blockAt(headerOf(p), c.blockSize);
        if (c.rest) {
            EXPECT_EQ(behind->size, c.rest);
            EXPECT_EQ(behind->holder, &pool->freeLists[listIndexFor(c.rest)]);
            EXPECT_EQ(headerOf(top)->prevBlockSize, c.rest);
        } else {
            EXPECT_EQ(behind, headerOf(top));
            EXPECT_EQ(behind->prevBlockSize, c.blockSize | 1);
        }
        EXPECT_EQ(zemMempoolCheck(pool), 0u);
    }
}

TEST_F(ReallocTest, MovingKeepsContentsAndAlignment)
{
    for (UInt32 alignment : {8u, 64u, 512u}) {
        SCOPED_TRACE(alignment);
        zemMempool pool = create(4096);
        Pointer p = zemMempoolAlign(pool, alignment, 100);   // reaches to the end block
        // The block may be larger than the 100 bytes asked, and the move has to carry over its
        // whole usable size.
        const UInt32 usable = blockSizeOf(p) - 16;
        fill(p, usable, 3);
        Pointer q = zemMempoolRealloc(p, 6000);
        ASSERT_NE(q, nullptr);
        EXPECT_NE(q, p);
        EXPECT_EQ(W(q) % alignment, 0u);
        EXPECT_EQ(headerOf(q)->alignOrder, alignment > 8 ? __builtin_ctz(alignment) : 0);
        EXPECT_GE(blockSizeOf(q), 6016u);
        EXPECT_TRUE(intact(q, usable, 3));
        ASSERT_EQ(countChunks(pool), 2u);
        // The new chunk heads chunkList, so the old one is next. Its first block reaching the end
        // block shows that the freed block merged with the rest.
        BlockHeader *oldFirst = pool->chunkList->next->firstBlock;
        EXPECT_EQ(blockAt(oldFirst, oldFirst->size), pool->chunkList->next->endBlock) << "the old block is freed";
        EXPECT_EQ(zemMempoolCheck(pool), 0u);
    }
}

TEST_F(ReallocTest, FailedMoveLeavesTheBlock)
{
    zemMempool pool = nullptr;
    // No chunk function is passed, so the pool stays within 4096 bytes and the request for 5000
    // cannot be met.
    ASSERT_EQ(zemMempoolCreateFromBlock(const_cast<char *>("r"), buffer, 4096, nullptr, nullptr, &pool), 0u);
    Pointer p = zemMempoolMalloc(pool, 100);
    fill(p, 100, 5);
    pushSentinel();
    EXPECT_EQ(zemMempoolRealloc(p, 5000), nullptr);
    EXPECT_EQ(errors().count, 1u);
    EXPECT_TRUE(intact(p, 100, 5));
    EXPECT_EQ(blockSizeOf(p), 120u);
    EXPECT_EQ(headerOf(p)->size & 1, 1u);
    EXPECT_EQ(zemMempoolCheck(pool), 0u);
}

TEST_F(ReallocTest, MovingAReferencedBlockDropsOneReference)
{
    zemMempool pool = create(4096);
    // This block lies against the end block, so it cannot grow in place.
    Pointer p = zemMempoolMalloc(pool, 100);
    zemMempoolMalloc(pool, 8);
    ASSERT_EQ(zemMempoolIncRefCount(p), 0u);
    fill(p, 100, 2);
    Pointer q = zemMempoolRealloc(p, 3000);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    // The move only took refCount from 1 to 0, so the old block is still in use and needs one more
    // free.
    EXPECT_EQ(headerOf(p)->size & 1, 1u);
    EXPECT_EQ(headerOf(p)->refCount, 0);
    EXPECT_TRUE(intact(p, 100, 2));
    EXPECT_TRUE(intact(q, 100, 2));
    zemMempoolFree(p);
    EXPECT_EQ(headerOf(p)->size & 1, 0u);
    EXPECT_EQ(zemMempoolCheck(pool), 0u);
}

}  // namespace
