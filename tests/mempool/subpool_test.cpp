// Sub-pools over a parent pool, and the debug allocation.
#include "pool_fixture.h"

namespace {

using namespace pooltest;

using SubpoolTest = PoolTest;
using DebugMallocTest = PoolTest;

// Backing memory for the pool that ParentWithoutMemory builds in place; that test hands over only
// the first 2048 bytes.
alignas(4096) char buffer[4096];

// Returns the figures by value, so a test can hold a snapshot from before an operation and compare
// it byte by byte with a later one.
MempoolInfo infoOf(zemMempool pool)
{
    MempoolInfo info;
    EXPECT_EQ(zemMempoolGetInfo(pool, &info), 0u);
    return info;
}

TEST_F(SubpoolTest, ChunksAreParentBlocksGivenBackOnDelete)
{
    zemMempool parent = create(65536);
    // Keeps the parent partly in use, so that "as before" at the end means more than an empty
    // pool.
    Pointer resident = zemMempoolMalloc(parent, 500);
    const MempoolInfo before = infoOf(parent);

    zemMempool sub = nullptr;
    ASSERT_EQ(zemMempoolCreateSubpool(const_cast<char *>("sub"), 100, parent, &sub), 0u);
    EXPECT_EQ(sub->data, parent);
    EXPECT_EQ(sub->Increment, 2048u);
    EXPECT_EQ(headerOf(sub)->holder, parent) << "the sub-pool lives in a block of its parent";
    // The 100 bytes asked for became an increment of 2048. The parent was asked for 2048 + 784 =
    // 2832 bytes and adds 16 of its own, which makes a block of 2848.
    EXPECT_EQ(blockSizeOf(sub), 2048u + 784 + 16);
    EXPECT_EQ(sub->chunkList->size, 2048u + 784) << "the size asked is not changed";

    // Growth of the sub-pool takes further parent blocks, a large one for a large request.
    std::vector<Pointer> blocks;
    // 40 requests of 200 bytes come to 8000 bytes, more than three increments of 2048 can hold, so
    // the sub-pool has to grow on the way.
    for (int i = 0; i < 40; i++)
        blocks.push_back(zemMempoolMalloc(sub, 200));
    Pointer large = zemMempoolMalloc(sub, 5000);
    ASSERT_NE(large, nullptr);
    // The newest chunk is at the head of the list. 5000 bytes and 16 for the block make 5016, and
    // 48 more go to the chunk: 5064 in all, so the request and not the increment sets the size.
    EXPECT_EQ(sub->chunkList->size, 5016u + 48);
    const UInt32 subChunks = countChunks(sub);
    EXPECT_GE(subChunks, 4u);
    for (ChunkRecord *c = sub->chunkList; c; c = c->next)
        EXPECT_EQ(headerOf(c->memBlock)->holder, parent);
    // Each chunk is exactly one used block of the parent. The sub-pool's own record lies in its
    // first chunk, so it adds no block to the count.
    EXPECT_EQ(infoOf(parent).nbUsedBlocks, before.nbUsedBlocks + subChunks);
    EXPECT_EQ(zemMempoolCheck(sub), 0u);
    EXPECT_EQ(zemMempoolCheck(parent), 0u);

    // Frees every second block only. The delete below then meets a sub-pool with holes, 20 small
    // blocks and the large one still in use, and must give back its chunks all the same.
    for (size_t i = 0; i < blocks.size(); i += 2)
        zemMempoolFree(blocks[i]);
    EXPECT_EQ(zemMempoolDelete(sub), 0u);
    const MempoolInfo after = infoOf(parent);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the parent is as before";
    EXPECT_EQ(chunks.given.size(), 1u) << "the parent never grew";
    zemMempoolFree(resident);
    // Holds only now that the resident block is gone as well.
    EXPECT_TRUE(everyChunkOneFreeBlock(parent));
}

// The sub-pool needs a block of 2048 + 784 + 16 = 2848 bytes, which a parent of 2048 bytes cannot
// supply.
TEST_F(SubpoolTest, ParentWithoutMemory)
{
    zemMempool parent = nullptr;
    ASSERT_EQ(zemMempoolCreateFromBlock(const_cast<char *>("small"), buffer, 2048, nullptr, nullptr, &parent), 0u);
    // Starts as a non-null value, so that the null found afterwards must have been written by the
    // failing call.
    zemMempool sub = reinterpret_cast<zemMempool>(1);
    EXPECT_EQ(zemMempoolCreateSubpool(const_cast<char *>("sub"), 2048, parent, &sub), ZEM_MEMPOOL_NO_MEMORY);
    EXPECT_EQ(sub, nullptr);
    EXPECT_EQ(errors().count, 1u);
    expectRecord(0, ZEM_MEMPOOL_NO_MEMORY, "(failed: mempool)");
    EXPECT_TRUE(everyChunkOneFreeBlock(parent));
}

TEST_F(SubpoolTest, ChunkSizeThatWrapsTakesNothingFromTheParent)
{
    zemMempool parent = create(65536);
    const MempoolInfo before = infoOf(parent);
    // Both sizes wrap in 32 bits once the 784 bytes of the record are added: the first gives 783,
    // the second exactly 0. The second is also the smallest size that the check refuses.
    for (UInt32 chunkSize : {0xFFFFFFFFu, 0xFFFFFFFFu - 783}) {
        zemMempool sub = reinterpret_cast<zemMempool>(1);
        EXPECT_EQ(zemMempoolCreateSubpool(const_cast<char *>("wrap"), chunkSize, parent, &sub), 2u);
        EXPECT_EQ(sub, nullptr);
        EXPECT_EQ(errors().count, 1u);
        expectRecord(0, 2, "(failed: chunkSize <= 0xFFFFFFFF - sizeof(MempoolRecord))");
        const MempoolInfo after = infoOf(parent);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the parent keeps nothing in use";
        EXPECT_TRUE(everyChunkOneFreeBlock(parent));
    }
}

TEST_F(SubpoolTest, NestedSubpools)
{
    zemMempool parent = create(32768);
    const MempoolInfo before = infoOf(parent);
    zemMempool middle = nullptr, inner = nullptr;
    ASSERT_EQ(zemMempoolCreateSubpool(const_cast<char *>("middle"), 8192, parent, &middle), 0u);
    ASSERT_EQ(zemMempoolCreateSubpool(const_cast<char *>("inner"), 2048, middle, &inner), 0u);
    for (int i = 0; i < 20; i++)
        ASSERT_NE(zemMempoolMalloc(inner, 300), nullptr);
    EXPECT_EQ(headerOf(inner)->holder, middle);
    // The inner pool goes first, because its chunks are blocks of the middle one; the other order
    // would give that memory back while the inner pool still lies in it.
    zemMempoolDelete(inner);
    zemMempoolDelete(middle);
    const MempoolInfo after = infoOf(parent);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(DebugMallocTest, MarksTheBytesAskedAndTheExtraBytes)
{
    zemMempool pool = create(4096);
    unsigned char *q = static_cast<unsigned char *>(zemMempoolDebugMalloc(pool, 10, 6));
    ASSERT_NE(q, nullptr);
    // 10 bytes asked, 6 extra and 16 for the block make 32.
    EXPECT_EQ(blockSizeOf(q), 32u);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(q[i], i < 10 ? 0xAA : 0xBB) << i;

    // With nothing asked, the mark of the extra bytes begins at the very first byte.
    q = static_cast<unsigned char *>(zemMempoolDebugMalloc(pool, 0, 3));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 0xBB);
    EXPECT_EQ(q[2], 0xBB);
}

TEST_F(DebugMallocTest, InconsistentPoolOrOversizedRequestGivesNull)
{
    zemMempool pool = create(4096);
    Pointer low = zemMempoolMalloc(pool, 100);
    Pointer high = zemMempoolMalloc(pool, 100);
    (void)high;
    const MempoolInfo before = infoOf(pool);

    const UInt32 saved = headerOf(low)->prevBlockSize;
    // Makes the pool inconsistent. The true value must be back before the pool is used again, so
    // it is saved first.
    headerOf(low)->prevBlockSize = 8;
    sim::clearLog();
    EXPECT_EQ(zemMempoolDebugMalloc(pool, 10, 6), nullptr);
    EXPECT_NE(sim::log().find("zemMempoolCheck : "), std::string::npos);
    headerOf(low)->prevBlockSize = saved;
    const MempoolInfo after = infoOf(pool);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "nothing was allocated";

    // In 32 bits the sum wraps to 0x10, a size the pool could easily serve, so null shows that the
    // wrap is noticed. No second chunk is asked for either.
    EXPECT_EQ(zemMempoolDebugMalloc(pool, 0xFFFFFFF0u, 0x20), nullptr);
    EXPECT_EQ(chunks.asked.size(), 1u);
}

}  // namespace
