// The pool itself: creation and chunk layout, allocation, release,
// reference counts, growth, added blocks and deletion.
#include "pool_fixture.h"

namespace {

using namespace pooltest;

using PoolCreateTest = PoolTest;
using PoolMallocTest = PoolTest;
using PoolFreeTest = PoolTest;
using PoolGrowthTest = PoolTest;

// Pins down how the pool lays out chunks, picks and splits blocks, merges them on release, grows
// and is deleted. Most tests take their chunks from the recording host functions and compare the
// sizes asked and the chunks released; the others build a pool directly in this buffer. A block is
// carved from the top of a free block, so later allocations lie lower, and many expectations rest
// on that order. Tests of failures first push a sentinel record, to tell an untouched error stack
// from one that a raise has replaced. The check is run after most scenarios to show that headers
// and lists still agree.
alignas(4096) char buffer[16384];

TEST_F(PoolCreateTest, FirstChunkHoldsRecordChunkAndOneLargeFreeBlock)
{
    // An increment of 100 is raised to 2048, and the first chunk is asked with the 784-byte pool
    // record on top: 2832 bytes.
    zemMempool pool = create(100);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(chunks.asked, (std::vector<UInt32>{2048 + 784}));
    EXPECT_EQ(pool->Increment, 2048u);
    EXPECT_EQ(pool->alive, 1);
    EXPECT_EQ((void *)pool, chunks.given[0].memory);

    ChunkRecord *chunk = pool->chunkList;
    EXPECT_EQ((void *)chunk, (void *)(pool + 1));
    EXPECT_EQ(chunk->memBlock, chunks.given[0].memory);
    EXPECT_EQ(chunk->size, 2832u);
    EXPECT_EQ(chunk->lostMemSize, 0u);
    EXPECT_EQ(chunk->next, nullptr);
    EXPECT_EQ((void *)chunk->firstBlock, (void *)(chunk + 1));

    BlockHeader *first = chunk->firstBlock;
    // Just the in-use bit with a size of 0: nothing lies below the first block, so freeing it must
    // not try to merge downward.
    EXPECT_EQ(first->prevBlockSize, 1u);
    EXPECT_EQ(first->size, 2832u - 784 - 24 - 16);
    // The holder of a free block is its list; the holder of a block in use is the pool, as the end
    // block shows below.
    EXPECT_EQ(first->holder, &pool->freeLists[62]);
    EXPECT_EQ(chunk->endBlock, blockAt(first, first->size));
    // No in-use bit here, because the block below the end block is free.
    EXPECT_EQ(chunk->endBlock->prevBlockSize, first->size);
    // A bare 16-byte header marked in use, so a merge upward stops at the end of the chunk.
    EXPECT_EQ(chunk->endBlock->size, 17u);
    EXPECT_EQ(chunk->endBlock->holder, pool);
    EXPECT_EQ(nonEmptyLists(pool), (std::vector<UInt32>{62}));

    for (UInt32 i = 0; i < 63; i++) {
        EXPECT_EQ(pool->freeLists[i].pool, pool);
        // Lists 0 to 61 hold one size each, 24 to 512 in steps of 8. List 62 starts at 520 and
        // takes the larger sizes too.
        EXPECT_EQ(pool->freeLists[i].blockSize, 24 + 8 * i);
    }
    EXPECT_EQ(zemMempoolCheck(pool), 0u);
}

TEST_F(PoolCreateTest, FromBlockSizesAndRounding)
{
    struct Case {
        UInt32 offset;
        UInt32 size;
        UInt32 code;
        UInt32 firstBlockSize;
    } cases[] = {
        {0, 2047, 3, 0},
        {0, 2048, 0, 2048 - 784 - 24 - 16},
        {0, 2055, 0, 2048 - 784 - 24 - 16},   // the end rounds down to 8
        {4, 2048, 0, 2040 - 784 - 24 - 16},   // the record rounds up to 8
        {8, 4096, 0, 4096 - 784 - 24 - 16},
    };
    for (const Case &c : cases) {
        pushSentinel();
        // A pointer that is not null shows that a failed creation itself writes null to the
        // result.
        zemMempool pool = reinterpret_cast<zemMempool>(1);
        char *memory = buffer + c.offset;
        EXPECT_EQ(zemMempoolCreateFromBlock(const_cast<char *>("block"), memory, c.size, nullptr, nullptr, &pool),
                  c.code)
            << c.offset << " " << c.size;
        if (c.code) {
            EXPECT_EQ(pool, nullptr);
            EXPECT_EQ(errors().count, 1u);
            expectRecord(0, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
            continue;
        }
        EXPECT_EQ(W(pool), (W(memory) + 7) & ~7u);
        EXPECT_EQ(pool->malloc, nullptr);
        EXPECT_EQ(pool->Increment, 0u);
        EXPECT_EQ(pool->chunkList->memBlock, memory);
        // The chunk record keeps the address and size as given, while the blocks cover just the
        // rounded range. At offset 4, 2048 bytes run from 8 to 2048, which is 2040 usable.
        EXPECT_EQ(pool->chunkList->size, c.size);
        EXPECT_EQ(pool->chunkList->firstBlock->size, c.firstBlockSize) << c.offset << " " << c.size;
        EXPECT_EQ(zemMempoolCheck(pool), 0u);
        EXPECT_EQ(errors().count, 1u) << "success leaves the stack alone";
    }
}

TEST_F(PoolCreateTest, ChunkFunctionWithoutMemory)
{
    pushSentinel();
    chunks.failNext = 1;
    zemMempool pool = reinterpret_cast<zemMempool>(1);
    EXPECT_EQ(zemMempoolCreate(const_cast<char *>("p"), 4096, HostChunks::malloc, HostChunks::free, &chunks, &pool),
              2u);
    EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(errors().count, 1u);
    expectRecord(0, ZEM_MEMPOOL_NO_MEMORY, "(failed: mempool)");
}

// A first chunk whose size with the 784-byte pool record passes 2^32 is
// refused before the chunk function is asked; the largest that fits is asked.
TEST_F(PoolCreateTest, ChunkSizeThatWrapsWithThePoolRecordIsRefusedBeforeAnythingIsTaken)
{
    const std::string tail = "(failed: chunkSize <= 0xFFFFFFFF - sizeof(MempoolRecord))";
    // The sum would be 2^32 + 783, 2^32 + 283 and 2^32 (that is, 0).
    for (UInt32 chunkSize : {0xFFFFFFFFu, 0xFFFFFFFFu - 500, 0xFFFFFFFFu - 783}) {
        pushSentinel();
        zemMempool pool = reinterpret_cast<zemMempool>(1);
        EXPECT_EQ(zemMempoolCreate(const_cast<char *>("p"), chunkSize, HostChunks::malloc, HostChunks::free,
                                   &chunks, &pool),
                  2u)
            << chunkSize;
        EXPECT_EQ(pool, nullptr);
        EXPECT_TRUE(chunks.asked.empty()) << chunkSize;
        EXPECT_EQ(errors().count, 1u);
        expectRecord(0, 2, tail);
    }
    // The largest size allowed adds up to exactly 0xFFFFFFFF. The chunk function is made to fail,
    // so the host is not really asked for almost 4 GiB.
    chunks.failNext = 1;
    zemMempool pool = reinterpret_cast<zemMempool>(1);
    EXPECT_EQ(zemMempoolCreate(const_cast<char *>("p"), 0xFFFFFFFFu - 784, HostChunks::malloc, HostChunks::free,
                               &chunks, &pool),
              2u);
    EXPECT_EQ(chunks.asked, std::vector<UInt32>{0xFFFFFFFFu});
    expectRecord(0, 2, "(failed: mempool)");
}

// A chunk function that breaks its contract and gives less than asked.
Pointer tooSmallChunk(UInt32 *size, Pointer)
{
    *size = 1000;
    return buffer;
}

TEST_F(PoolCreateTest, PassesOnFailureToBuildInTheChunk)
{
    zemMempool pool = reinterpret_cast<zemMempool>(1);
    EXPECT_EQ(zemMempoolCreate(const_cast<char *>("p"), 4096, tooSmallChunk, nullptr, nullptr, &pool),
        ZEM_MEMPOOL_BAD_BLOCK);
    EXPECT_EQ(pool, nullptr);
    // The inner creation raises, which starts the stack afresh, and the outer one adds the call
    // that failed.
    EXPECT_EQ(errors().count, 2u);
    expectRecord(0, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
    expectRecord(1, ZEM_MEMPOOL_BAD_BLOCK,
                 "(failed: zemMempoolCreateFromBlock(name,(Pointer)mempool, chunkSize, free, data, &mempool))");
}

TEST_F(PoolMallocTest, BlockSizeOfRequests)
{
    const struct {
        UInt32 n;
        // A block is the request plus a 16-byte header, rounded up to 8 and at least 24. So 8
        // gives 24, 9 gives 25 and then 32, and 496 gives 512, the last size with a list of its
        // own.
        UInt32 blockSize;
    } cases[] = {{0, 24}, {1, 24}, {7, 24}, {8, 24}, {9, 32}, {16, 32}, {17, 40},
                 {100, 120}, {495, 512}, {496, 512}, {497, 520}, {1000, 1016}};
    zemMempool pool = create(16384);
    for (const auto &c : cases) {
        Pointer p = zemMempoolMalloc(pool, c.n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(W(p) % 8, 0u);
        EXPECT_EQ(blockSizeOf(p), c.blockSize) << c.n;
        BlockHeader *h = headerOf(p);
        EXPECT_EQ(h->size & 1, 1u);
        EXPECT_EQ(h->holder, pool);
        EXPECT_EQ(h->refCount, 0);
        EXPECT_EQ(h->alignOrder, 0);
        // The next block repeats the whole size word, in-use bit included; that is how a release
        // sees whether its lower neighbour is free.
        EXPECT_EQ(blockAt(h, c.blockSize)->prevBlockSize, h->size);
        // Fills the block up to its rounded size, so the check below would notice a block that
        // overlaps a neighbour's header.
        std::memset(p, 0x5A, blockSizeOf(p) - 16);
    }
    EXPECT_EQ(zemMempoolCheck(pool), 0u);
}

TEST_F(PoolMallocTest, OversizedRequestsGiveNull)
{
    zemMempool pool = create(4096);
    // Each of these wraps at some step. 0xFFFFFFFF and 0xFFFFFFF0 wrap with the header, 0xFFFFFFE9
    // when rounded up to 8, and 0xFFFFFFB9 becomes 0xFFFFFFD0, which wraps with the 48 bytes added
    // for a new chunk.
    for (UInt32 n : {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFE9u, 0xFFFFFFB9u}) {
        chunks.asked.clear();
        EXPECT_EQ(zemMempoolMalloc(pool, n), nullptr) << n;
        EXPECT_TRUE(chunks.asked.empty()) << "no chunk is asked for " << n;
    }
    // The largest request still served asks for a block that fits 32 bits.
    chunks.failNext = 1;
    // 0xFFFFFFB8 + 16 is 0xFFFFFFC8, already a multiple of 8, and 48 more give 0xFFFFFFF8.
    EXPECT_EQ(zemMempoolMalloc(pool, 0xFFFFFFB8u), nullptr);
    EXPECT_EQ(chunks.asked, (std::vector<UInt32>{0xFFFFFFF8u}));
}

// Guards in use around one block, carved from the top of the first block,
// so that freeing the middle one merges nothing.
struct Sandwich {
    Pointer above, middle, below;
};

Sandwich sandwich(zemMempool pool, UInt32 n)
{
    Sandwich s;
    // The order of the calls sets the positions: each block is cut directly below the one before
    // it.
    s.above = zemMempoolMalloc(pool, 8);
    s.middle = zemMempoolMalloc(pool, n);
    s.below = zemMempoolMalloc(pool, 8);
    return s;
}

TEST_F(PoolFreeTest, FreedBlockGoesToTheListOfItsSize)
{
    const struct {
        UInt32 n;
        UInt32 list;
    } cases[] = {{8, 0}, {16, 1}, {48, 5}, {496, 61}, {497, 62}, {3000, 62}};
    for (const auto &c : cases) {
        zemMempool pool = create(16384);
        Sandwich s = sandwich(pool, c.n);
        UInt32 size = blockSizeOf(s.middle);
        zemMempoolFree(s.middle);
        BlockHeader *h = headerOf(s.middle);
        EXPECT_EQ(h->holder, &pool->freeLists[c.list]) << c.n;
        const std::vector<UInt32> lists = c.list == 62 ? std::vector<UInt32>{62} : std::vector<UInt32>{c.list, 62};
        EXPECT_EQ(nonEmptyLists(pool), lists);
        // On list 62 the rest of the chunk is already waiting, so this also shows that a freed
        // block goes to the front.
        EXPECT_EQ(pool->freeLists[c.list].first, h);
        EXPECT_EQ(h->size, size);
        EXPECT_EQ(headerOf(s.above)->prevBlockSize, size) << "in-use bit cleared behind it";
        EXPECT_EQ(zemMempoolCheck(pool), 0u);
    }
}

TEST_F(PoolMallocTest, SmallRequestTakesTheNextLargerSmallBlockWhole)
{
    zemMempool pool = create(16384);
    Sandwich s = sandwich(pool, 48);  // a 64-byte block
    zemMempoolFree(s.middle);
    ASSERT_EQ(listSizes(pool, 5), (std::vector<UInt32>{64}));
    ASSERT_TRUE(listSizes(pool, 0).empty());

    // The request needs just 24 bytes, but blocks from the small lists are not split: it gets all
    // 64, although 40 would remain.
    Pointer p = zemMempoolMalloc(pool, 1);
    EXPECT_EQ(p, s.middle);
    EXPECT_EQ(blockSizeOf(p), 64u);
    EXPECT_TRUE(listSizes(pool, 5).empty());
    EXPECT_EQ(headerOf(s.above)->prevBlockSize, 64u | 1);
    EXPECT_EQ(zemMempoolCheck(pool), 0u);
}

TEST_F(PoolMallocTest, SmallListsAreSearchedUpwardFromTheSizeClass)
{
    zemMempool pool = create(16384);
    Sandwich a = sandwich(pool, 40);    // 56 bytes, list 4
    Sandwich b = sandwich(pool, 200);   // 216 bytes, list 24
    Sandwich c = sandwich(pool, 480);   // 496 bytes, list 59
    for (Pointer p : {a.middle, b.middle, c.middle})
        zemMempoolFree(p);

    // 41 bytes need a block of 64, so the search starts at list 5 and passes by the 56-byte block
    // on list 4, which would be too small.
    EXPECT_EQ(zemMempoolMalloc(pool, 41), b.middle) << "list 24 is the first non-empty one from list 5 up";
    EXPECT_EQ(zemMempoolMalloc(pool, 100), c.middle);
    EXPECT_EQ(zemMempoolMalloc(pool, 40), a.middle);
    // Lists 6 to 61 now empty: a small request splits the large block.
    Pointer p = zemMempoolMalloc(pool, 41);
    EXPECT_EQ(blockSizeOf(p), 64u);
    EXPECT_EQ(nonEmptyLists(pool), (std::vector<UInt32>{62}));
    EXPECT_EQ(zemMempoolCheck(pool), 0u);
}

// A pool in buffer whose only free block is `size` bytes, at the low
// end of the chunk, with the rest of the chunk in use above it.
zemMempool poolWithFreeBlock(UInt32 size)
{
    zemMempool pool = nullptr;
    EXPECT_EQ(zemMempoolCreateFromBlock(const_cast<char *>("split"), buffer, 8192, nullptr, nullptr, &pool), 0u);
    UInt32 whole = pool->chunkList->firstBlock->size;
    // Takes the upper part of the block and leaves size bytes below. With 1000, the block of 7368
    // is cut into 6368 in use and 1000 free. The size must be a multiple of 8 and above 24, or
    // rounding or the split rule would change what remains.
    EXPECT_NE(zemMempoolMalloc(pool, whole - size - 16), nullptr);
    EXPECT_EQ(pool->chunkList->firstBlock->size, size);
    return pool;
}

TEST_F(PoolMallocTest, SplittingTheFirstLargerLargeBlock)
{
    const struct {
        UInt32 blockSize;    // of the request
        UInt32 given;        // size of the block returned, 0 for null
        UInt32 rest;         // free block left at the low end, 0 for none
        // A block is split when more than 24 bytes remain: 1000 - 968 leaves 32, which goes to
        // list 1, but 1000 - 976 leaves 24 and the whole block is handed out.
        UInt32 restList;
    } cases[] = {
        {600, 600, 400, 47},
        {968, 968, 32, 1},
        {976, 1000, 0, 0},     // 24 bytes would remain: taken whole
        {984, 1000, 0, 0},
        {488, 488, 512, 61},
        {480, 480, 520, 62},
        {1000, 0, 1000, 62},   // a block of exactly the size is passed over
    };
    for (const auto &c : cases) {
        zemMempool pool = poolWithFreeBlock(1000);
        BlockHeader *f = pool->chunkList->firstBlock;
        pushSentinel();
        Pointer p = zemMempoolMalloc(pool, c.blockSize - 16);
        // Running out of memory is an ordinary null result and adds no record, so the sentinel
        // stays alone on the stack.
        EXPECT_EQ(errors().count, 1u);
        if (!c.given) {
            EXPECT_EQ(p, nullptr);
        } else {
            ASSERT_NE(p, nullptr) << c.blockSize;
            EXPECT_EQ(blockSizeOf(p), c.given) << c.blockSize;
            // With rest 0 this is the free block itself; otherwise the lower part keeps its header
            // in place and merely shrinks.
            EXPECT_EQ(headerOf(p), blockAt(f, c.rest)) << "the upper part is allocated";
        }
        if (c.rest) {
            EXPECT_EQ(f->size, c.rest);
            EXPECT_EQ(listSizes(pool, c.restList), (std::vector<UInt32>{c.rest})) << c.blockSize;
            EXPECT_EQ(nonEmptyLists(pool), (std::vector<UInt32>{c.restList}));
        } else {
            EXPECT_TRUE(nonEmptyLists(pool).empty());
        }
        EXPECT_EQ(zemMempoolCheck(pool), 0u) << c.blockSize;
    }
}

TEST_F(PoolMallocTest, FullPoolWithoutChunkFunctionGivesNullQuietly)
{
    zemMempool pool = nullptr;
    ASSERT_EQ(zemMempoolCreateFromBlock(const_cast<char *>("full"), buffer, 2048, nullptr, nullptr, &pool), 0u);
    std::vector<Pointer> blocks;
    while (Pointer p = zemMempoolMalloc(pool, 8))
        blocks.push_back(p);
    // 1224 bytes: 30 splits of 24 bytes leave 504 bytes on list 60, which
    // the next request takes whole.
    EXPECT_EQ(blocks.size(), 31u);
    EXPECT_EQ(blockSizeOf(blocks.back()), 504u);
    pushSentinel();
    EXPECT_EQ(zemMempoolMalloc(pool, 0), nullptr);
    EXPECT_EQ(errors().count, 1u);
    EXPECT_STREQ(errors().records[0].text, "untouched");
    EXPECT_EQ(zemMempoolCheck(pool), 0u);
}

TEST_F(PoolFreeTest, MergesWithFreeNeighboursOnBothSides)
{
    // The blocks lie, from the top down, as top, a, b, c and guard. The two outer ones stay in use
    // at first, so the merge cannot spread beyond the three in the middle.
    zemMempool pool = create(16384);
    Pointer top = zemMempoolMalloc(pool, 8);
    Pointer a = zemMempoolMalloc(pool, 100);
    Pointer b = zemMempoolMalloc(pool, 200);
    Pointer c = zemMempoolMalloc(pool, 300);
    Pointer guard = zemMempoolMalloc(pool, 8);
    UInt32 sa = blockSizeOf(a), sb = blockSizeOf(b), sc = blockSizeOf(c);

    zemMempoolFree(a);   // alone between b and top
    EXPECT_EQ(listSizes(pool, (sa - 24) / 8), (std::vector<UInt32>{sa}));
    zemMempoolFree(c);
    // 120 + 216 + 320 = 656. Both neighbours must leave their small lists, 12 and 37, and the sum
    // goes to list 62.
    zemMempoolFree(b);   // merges with both
    // The header of the lowest block, c, becomes that of the merged one; those of b and a are then
    // just memory inside it.
    BlockHeader *merged = headerOf(c);
    EXPECT_EQ(merged->size, sa + sb + sc);
    EXPECT_EQ(merged->prevBlockSize, headerOf(guard)->size);
    EXPECT_EQ(headerOf(top)->prevBlockSize, sa + sb + sc);
    EXPECT_EQ(nonEmptyLists(pool), (std::vector<UInt32>{62}));
    // The merged block and the rest of the chunk: guard still keeps them apart.
    EXPECT_EQ(listSizes(pool, 62).size(), 2u);
    EXPECT_EQ(zemMempoolCheck(pool), 0u);

    zemMempoolFree(guard);
    zemMempoolFree(top);
    EXPECT_TRUE(everyChunkOneFreeBlock(pool));
    EXPECT_EQ(nonEmptyLists(pool), (std::vector<UInt32>{62}));
}

TEST_F(PoolFreeTest, NullIsHarmless)
{
    zemMempool pool = create(4096);
    zemMempoolFree(nullptr);
    EXPECT_EQ(zemMempoolCheck(pool), 0u);
}

TEST_F(PoolFreeTest, ReferenceCounts)
{
    zemMempool pool = create(4096);
    Pointer p = zemMempoolMalloc(pool, 40);
    // The count holds extra references on top of the first owner, so a block with count 0 is still
    // in use and needs one more free.
    EXPECT_EQ(zemMempoolIncRefCount(p), 0u);
    EXPECT_EQ(zemMempoolIncRefCount(p), 0u);
    zemMempoolFree(p);
    zemMempoolFree(p);
    EXPECT_EQ(headerOf(p)->size & 1, 1u) << "two extra references, two frees: still in use";
    EXPECT_EQ(headerOf(p)->refCount, 0);
    zemMempoolFree(p);
    EXPECT_TRUE(everyChunkOneFreeBlock(pool));

    Pointer q = zemMempoolMalloc(pool, 40);
    // Set by hand to reach the ceiling of 32767, the largest signed 16-bit value, in one step. The
    // call beyond it is refused and leaves the count alone, as wrapping would make it negative.
    headerOf(q)->refCount = 32766;
    EXPECT_EQ(zemMempoolIncRefCount(q), 0u);
    pushSentinel();
    EXPECT_EQ(zemMempoolIncRefCount(q), ZEM_MEMPOOL_BAD_BLOCK);
    EXPECT_EQ(headerOf(q)->refCount, 32767);
    EXPECT_EQ(zemMempoolIncRefCount(nullptr), ZEM_MEMPOOL_BAD_BLOCK);
    EXPECT_EQ(errors().count, 1u) << "no record";
}

TEST_F(PoolGrowthTest, SizeAskedOfTheChunkFunction)
{
    const struct {
        UInt32 blockSize;
        UInt32 asked;
    } cases[] = {{24, 4096}, {4040, 4096}, {4048, 4096}, {4056, 4104}, {8000, 8048}};
    for (const auto &c : cases) {
        zemMempool pool = create(4096);
        // 4880 bytes: the first block of 4056 is taken whole by a 4040-byte need.
        ASSERT_EQ(blockSizeOf(zemMempoolMalloc(pool, 4024)), 4056u);
        ASSERT_TRUE(nonEmptyLists(pool).empty());
        chunks.asked.clear();
        Pointer p = zemMempoolMalloc(pool, c.blockSize - 16);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(chunks.asked, (std::vector<UInt32>{c.asked})) << c.blockSize;
        EXPECT_EQ(countChunks(pool), 2u);
        EXPECT_EQ(pool->chunkList->memBlock, chunks.given.back().memory) << "the new chunk goes in front";
        EXPECT_TRUE(headerOf(p) >= pool->chunkList->firstBlock && headerOf(p) < pool->chunkList->endBlock);
        EXPECT_EQ(zemMempoolCheck(pool), 0u);
    }
}

TEST_F(PoolGrowthTest, RaisedChunkSizeAndChangedIncrement)
{
    zemMempool pool = create(4096);
    // Set after creation, so just the later chunks are rounded up.
    chunks.raiseTo = 65536;
    EXPECT_EQ(zemMempoolChangeIncrement(pool, 10000), 4096u);
    EXPECT_NE(zemMempoolMalloc(pool, 5000), nullptr);
    // The need of 5016 + 48 is below the new increment, so the increment decides.
    EXPECT_EQ(chunks.asked.back(), 10000u);
    EXPECT_EQ(pool->chunkList->size, 65536u);
    // The pool uses the size it obtained, not the size it asked: the whole 65536 bytes become one
    // block before the request is cut off.
    EXPECT_EQ(listSizes(pool, 62).front(), 65536u - 40 - 5016);

    // An increment below the chunk overhead still asks room for the request.
    EXPECT_EQ(zemMempoolChangeIncrement(pool, 0), 10000u);
    chunks.raiseTo = 0;
    EXPECT_NE(zemMempoolMalloc(pool, 100000), nullptr);
    // 100000 + 16 is already a multiple of 8, and with the increment at 0 the need alone decides.
    EXPECT_EQ(chunks.asked.back(), 100016u + 48);
    EXPECT_EQ(zemMempoolCheck(pool), 0u);
}

TEST_F(PoolGrowthTest, FailedGrowthLeavesThePoolAsItWas)
{
    zemMempool pool = create(4096);
    Pointer p = zemMempoolMalloc(pool, 1000);
    MempoolInfo before, after;
    ASSERT_EQ(zemMempoolGetInfo(pool, &before), 0u);
    pushSentinel();
    chunks.failNext = 1;
    EXPECT_EQ(zemMempoolMalloc(pool, 5000), nullptr);
    // One call for the creation and one for the growth that failed; there is no second attempt
    // with another size.
    EXPECT_EQ(chunks.asked.size(), 2u);
    EXPECT_EQ(errors().count, 1u);
    ASSERT_EQ(zemMempoolGetInfo(pool, &after), 0u);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    zemMempoolFree(p);
}

TEST_F(PoolGrowthTest, AddedBlocks)
{
    zemMempool withFree = create(4096);
    pushSentinel();
    // Deletion hands each chunk to the free function, and this buffer did not come from the
    // matching chunk function; a pool with a free function refuses the block.
    EXPECT_EQ(zemMempoolAddBlock(withFree, buffer, 4096), ZEM_MEMPOOL_BAD_BLOCK);
    EXPECT_EQ(errors().count, 1u);
    expectRecord(0, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
    EXPECT_EQ(countChunks(withFree), 1u);

    zemMempool pool = create(4096, nullptr);
    pushSentinel();
    EXPECT_EQ(zemMempoolAddBlock(pool, buffer, 2047), ZEM_MEMPOOL_BAD_BLOCK);
    expectRecord(0, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
    EXPECT_EQ(countChunks(pool), 1u);

    EXPECT_EQ(zemMempoolAddBlock(pool, buffer + 4, 3000), 0u);
    ChunkRecord *added = pool->chunkList;
    EXPECT_EQ((void *)added, (void *)(buffer + 8));
    EXPECT_EQ(added->memBlock, buffer + 4);
    EXPECT_EQ(added->size, 3000u);
    // From offset 4 the chunk record moves up to 8, and the end at 3004 moves down to 3000. That
    // leaves 2992 bytes, less 40 for the chunk record and end block: 2952.
    EXPECT_EQ(added->firstBlock->size, ((3000u - 4) & ~7u) - 40);
    EXPECT_EQ(pool->freeLists[62].first, added->firstBlock);
    // The older chunk has room as well, but the search starts at the front of list 62, where the
    // new block was put.
    Pointer p = zemMempoolMalloc(pool, 100);
    EXPECT_TRUE(C(p) > buffer && C(p) < buffer + 3004) << "the newest chunk serves first";
    EXPECT_EQ(zemMempoolCheck(pool), 0u);
}

TEST_F(PoolGrowthTest, DeleteReleasesChunksNewestFirst)
{
    zemMempool pool = create(2048);
    Pointer a = zemMempoolMalloc(pool, 3000);
    // The second chunk was sized for one such request and handed out whole, so this one needs a
    // third chunk.
    Pointer b = zemMempoolMalloc(pool, 3000);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(chunks.given.size(), 3u);
    EXPECT_EQ(zemMempoolDelete(pool), 0u);
    // The order matters: the first chunk also holds the pool record with the chunk list, so it
    // must be released last.
    EXPECT_EQ(chunks.released,
              (std::vector<void *>{chunks.given[2].memory, chunks.given[1].memory, chunks.given[0].memory}));

    zemMempool keep = create(2048, nullptr);
    ASSERT_NE(zemMempoolMalloc(keep, 3000), nullptr);
    EXPECT_EQ(zemMempoolDelete(keep), 0u);
    EXPECT_EQ(chunks.released.size(), 3u) << "nothing more released";
    // The record can still be read because nothing was released; the host chunks free this memory
    // when the fixture is destroyed.
    EXPECT_EQ(keep->alive, 0);
}

// Where every block lands is part of the pool's behaviour, and a change to
// how the pool finds a block must keep it: a fixed pseudo-random run of
// mixed operations (plain, aligned and 0-byte requests, reallocations,
// references, frees in any order) over chunks that grow, folded into one
// digest of the chunk and offset of every block handed out (or null).
TEST_F(PoolGrowthTest, PlacementOfASeededMixedRunStaysAsItWas)
{
    zemMempool pool = create(8192);
    // The seed must not be 0, as shifts and exclusive ors would then give 0 for ever. Each draw
    // changes the ones after it, so adding, dropping or reordering a draw changes the whole run
    // and its digest.
    UInt32 state = 12345;
    auto next = [&state](UInt32 n) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % n;
    };
    UInt32 digest = 2166136261u;
    auto record = [&](Pointer p) {
        // Stays at this value for null. Otherwise the top byte is the chunk's index and the lower
        // 24 bits the offset in it, so the host's addresses do not enter the digest.
        UInt32 place = 0xFFFFFFFFu;
        for (std::size_t i = 0; p && i < chunks.given.size(); i++) {
            char *start = static_cast<char *>(chunks.given[i].memory);
            if (C(p) >= start && C(p) < start + chunks.given[i].size)
                place = static_cast<UInt32>(i) << 24 | static_cast<UInt32>(C(p) - start);
        }
        ASSERT_TRUE(!p || place != 0xFFFFFFFFu) << "a block outside every chunk";
        // Folds the four bytes in from the lowest up; multiplying after each one makes the order
        // of the blocks count too.
        for (int k = 0; k < 4; k++)
            digest = (digest ^ (place >> (8 * k) & 0xFF)) * 16777619u;
    };
    std::vector<Pointer> live;
    for (int step = 0; step < 6000; step++) {
        // Of 16 values, 0 to 6 allocate, 6 with an alignment; 7 and 8 reallocate, 9 takes and
        // drops a reference, and 10 to 15 free.
        UInt32 what = next(16);
        if (what < 7 || live.empty()) {
            // Seven draws in eight give 0 to 519 bytes, the eighth 520 to 3519, so that both the
            // small lists and the large one are used.
            UInt32 size = next(8) ? next(520) : 520 + next(3000);
            // Alignments run from 16 to 256 in powers of two.
            Pointer p = what == 6 ? zemMempoolAlign(pool, 16u << next(5), size) : zemMempoolMalloc(pool, size);
            record(p);
            if (p)
                live.push_back(p);
            continue;
        }
        std::size_t i = next(static_cast<UInt32>(live.size()));
        if (what < 9) {
            Pointer q = zemMempoolRealloc(live[i], next(900));
            record(q);
            // A null result is recorded too, but the old pointer then stays in the live set.
            if (q)
                live[i] = q;
        } else if (what == 9) {
            EXPECT_EQ(zemMempoolIncRefCount(live[i]), 0u);
            // This free just takes back the extra reference, so the block stays live and nothing
            // is recorded.
            zemMempoolFree(live[i]);
        } else {
            zemMempoolFree(live[i]);
            // Filling the gap with the last entry avoids shifting the others, but it also sets
            // which block a later index picks, so it is part of the fixed run.
            live[i] = live.back();
            live.pop_back();
        }
    }
    ASSERT_EQ(zemMempoolCheck(pool), 0u);
    // The first chunk and 30 growths. A change in how chunks are sized or space is reused can show
    // here before the digest is compared.
    EXPECT_EQ(chunks.given.size(), 31u);
    EXPECT_EQ(digest, 2165962998u);
}

}  // namespace
