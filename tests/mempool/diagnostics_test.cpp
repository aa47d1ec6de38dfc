// The check, the statistics record and the printout, with their exact texts.
#include <cstdarg>
#include <cstdio>
#include <functional>

#include "pool_fixture.h"

namespace {

using namespace pooltest;

// Checks what a pool reports about itself: the verdict and log text of the check, the counts in
// the statistics record, and both printouts. The fixtures put a fresh pool at the start of the
// shared buffer for each test; a test then allocates from it or damages a header by hand, and
// compares the log, the error stack and the counts with exact values. Aligning the buffer keeps
// the pool record from being rounded up, so sizes and offsets can be written as constants. The log
// has to be cleared after the pool is prepared and before the call whose text is compared.
alignas(4096) char buffer[8192];

// Declared apart from its definition to carry the attribute, which makes the compiler match the
// arguments against fmt; hence the int casts on sizes printed with %d.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    // vsnprintf cuts a longer text at 399 characters, so long expectations are joined from several
    // calls.
    char text[400];
    va_list arguments;
    va_start(arguments, fmt);
    std::vsnprintf(text, sizeof text, fmt, arguments);
    va_end(arguments);
    return text;
}

// A pool over the first 4096 bytes of buffer, so that a corrupted walk
// that steps past its end still reads the buffer.
class DiagnosticsTest : public PoolTest {
protected:
    zemMempool pool = nullptr;
    char name[16] = "diag";

    void SetUp() override
    {
        PoolTest::SetUp();
        // The buffer outlives each test, so headers left by an earlier pool are wiped before a new
        // one is built.
        std::memset(buffer, 0, sizeof buffer);
        ASSERT_EQ(zemMempoolCreateFromBlock(name, buffer, 4096, nullptr, nullptr, &pool), 0u);
    }
    BlockHeader *first() { return pool->chunkList->firstBlock; }
    BlockHeader *end() { return pool->chunkList->endBlock; }
};

TEST_F(DiagnosticsTest, InfoOfFreshPoolAndAfterOneAllocation)
{
    MempoolInfo info;
    ASSERT_EQ(zemMempoolGetInfo(pool, &info), 0u);
    // Compares pointers, not characters: the record gives back the very pointer the pool was
    // created with, so the name must live as long as the pool.
    EXPECT_EQ(info.name, name);
    EXPECT_EQ(info.Increment, 0u);
    EXPECT_EQ(info.nbChunks, 1u);
    EXPECT_EQ(info.totalSize, 4096u);
    // 4096 less the 784-byte pool record, the 24-byte chunk record and the 16-byte end block is
    // 3272. The end block counts as used, which is why a fresh pool shows 16 bytes in one used
    // block.
    EXPECT_EQ(info.freeSize, 3272u);
    EXPECT_EQ(info.nbFreeBlocks, 1u);
    EXPECT_EQ(info.largestFreeBlock, 3272u);
    EXPECT_EQ(info.usedSize, 16u);
    EXPECT_EQ(info.nbUsedBlocks, 1u);
    EXPECT_EQ(info.largestUsedBlock, 16u);

    ASSERT_NE(zemMempoolMalloc(pool, 100), nullptr);
    ASSERT_EQ(zemMempoolGetInfo(pool, &info), 0u);
    // 100 bytes plus the 16-byte header round up to a block of 120, and 3272 - 120 = 3152. The
    // used side grows by the same 120, from 16 to 136.
    EXPECT_EQ(info.freeSize, 3152u);
    EXPECT_EQ(info.nbFreeBlocks, 1u);
    EXPECT_EQ(info.usedSize, 136u);
    EXPECT_EQ(info.nbUsedBlocks, 2u);
    EXPECT_EQ(info.largestUsedBlock, 120u);
}

TEST_F(DiagnosticsTest, InfoCountsEveryChunkAndList)
{
    zemMempool grown = create(2048);
    // The first chunk has 2008 free bytes, too few for the 3016 needed. The new chunk is 3064
    // bytes with a free block of 3024; the 8 bytes left over are too few for a block, so big gets
    // all 3024.
    Pointer big = zemMempoolMalloc(grown, 3000);    // a second chunk
    Pointer a = zemMempoolMalloc(grown, 40);
    Pointer b = zemMempoolMalloc(grown, 40);
    zemMempoolMalloc(grown, 40);
    // b lies between a and the third block, both in use, so it merges with nothing and stays a
    // free block of its own.
    zemMempoolFree(b);
    MempoolInfo info;
    ASSERT_EQ(zemMempoolGetInfo(grown, &info), 0u);
    EXPECT_EQ(info.Increment, 2048u);
    EXPECT_EQ(info.nbChunks, 2u);
    EXPECT_EQ(info.totalSize, chunks.given[0].size + chunks.given[1].size);
    EXPECT_EQ(info.nbFreeBlocks, 2u);     // the rest of the first chunk and the 56 bytes of b
    EXPECT_EQ(info.nbUsedBlocks, 5u);     // big, a, the third, two end blocks
    EXPECT_EQ(info.usedSize, blockSizeOf(big) + 2 * blockSizeOf(a) + 32);
    EXPECT_EQ(info.largestUsedBlock, blockSizeOf(big));
    // Free and used blocks together cover the chunks except for one pool record and a 24-byte
    // chunk record in each of the two chunks: 5896 - 784 - 48 = 5064.
    EXPECT_EQ(info.freeSize + info.usedSize, info.totalSize - 784 - 2 * 24);
}

class CheckRuleTest : public DiagnosticsTest {
protected:
    // Blocks are carved from the top of the free block, so the first one allocated, high, touches
    // the end block, and low lies directly beneath it.
    Pointer low = nullptr, high = nullptr;   // two blocks in use at the top, low below high
    void SetUp() override
    {
        DiagnosticsTest::SetUp();
        high = zemMempoolMalloc(pool, 100);
        low = zemMempoolMalloc(pool, 200);
    }
};

struct Corruption {
    const char *what;
    // Runs after the pool is rebuilt and formats its text after the damage is done, so the sizes
    // in the text are the damaged ones.
    std::function<std::string()> corrupt;  // returns the expected log text
    bool raised;                           // the tiling rules raise, the list rules do not
};

TEST_F(CheckRuleTest, EachRuleWithItsMessage)
{
    const std::vector<Corruption> cases = {
        {"listed block in use",
         [this] {
             BlockHeader *f = first();
             // This also breaks the match with the prevBlockSize of low, yet just the list message
             // is expected: the lists are checked before the walk over the blocks.
             f->size |= 1;
             return format("zemMempoolCheck : Free Block inconsistent : 0x%x prev 0x0 next 0x0 size %d "
                           "prevBlockSize 1\n",
                           W(f), (int)f->size);
         },
         false},
        {"listed block below the smallest size",
         [this] {
             BlockHeader *f = first();
             f->size = 16;
             return format("zemMempoolCheck : Free Block inconsistent : 0x%x prev 0x0 next 0x0 size 16 "
                           "prevBlockSize 1\n",
                           W(f));
         },
         false},
        {"listed block outside every chunk",
         [this] {
             // The stray block lies past the 4096 bytes of the pool but inside the buffer. Its
             // size of 48 is right for list 3 (24 + 8 * 3) and its links are null, so its position
             // is the one thing wrong with it.
             BlockHeader *stray = reinterpret_cast<BlockHeader *>(buffer + 6000);
             stray->prevBlockSize = 1;
             stray->size = 48;
             linksOf(stray)->prev = nullptr;
             linksOf(stray)->next = nullptr;
             pool->freeLists[3].first = stray;
             return format("zemMempoolCheck : Free Block inconsistent : 0x%x prev 0x0 next 0x0 size 48 "
                           "prevBlockSize 1\n",
                           W(stray));
         },
         false},
        {"first block without prevBlockSize 1",
         [this] {
             BlockHeader *f = first();
             f->prevBlockSize = 5;
             return format("zemMempoolCheck : Size Block incoherency : 0x%x size %d prevBlockSize 5\n", W(f),
                           (int)f->size);
         },
         true},
        {"walk steps out of the chunk",
         [this] {
             BlockHeader *h = headerOf(high);
             h->size += 64;
             // The in-use bit is taken off the size to get the distance. With 64 added, the walk
             // lands 64 bytes past the end block, at offset 4144, where the zeroed buffer still
             // gives readable fields.
             BlockHeader *n = blockAt(h, h->size - 1);
             ChunkRecord *c = pool->chunkList;
             return format("zemMempoolCheck : Next Block Invalid 0x%x size %d  prevBlockSize %d\n", W(n),
                           (int)n->size, (int)n->prevBlockSize) +
                    format("zemMempoolCheck : chunkList->firstBlock 0x%x chunkList->endBlock 0x%x lostMemSize 0\n",
                           W(c->firstBlock), W(c->endBlock)) +
                    format("zemMempoolCheck : Used Block 0x%x size %d  prevBlockSize %d\n", W(h), (int)h->size,
                           (int)h->prevBlockSize);
         },
         true},
        {"prevBlockSize behind a block in use",
         [this] {
             BlockHeader *l = headerOf(low), *h = headerOf(high);
             // The walk goes upward, so the mismatch is found at low, the block whose size the
             // field in high should repeat, in-use bit included.
             h->prevBlockSize = 12345;
             return format("zemMempoolCheck : Size Block inconsistent  : Block 0x%x BlockSize %d, NextBlock 0x%x  "
                           "NextBlock->prevBlocSize 12345 \n",
                           W(l), (int)l->size, W(h));
         },
         true},
        {"block below the smallest size",
         [this] {
             BlockHeader *l = headerOf(low), *h = headerOf(high);
             // 17 is a size of 16 with the in-use bit. The end block carries the same value
             // legally; an ordinary block needs at least 24. The mismatch is reported from low,
             // whose own size still agrees with high, so that size appears twice.
             h->size = 17;
             return format("zemMempoolCheck : Size Block too small  : Block 0x%x BlockSize %d, NextBlock 0x%x  "
                           "NextBlock->prevBlocSize %d \n",
                           W(l), (int)l->size, W(h), (int)l->size);
         },
         true},
    };
    for (const Corruption &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new pool, as the previous one left its damage behind, the stray
        // header above the pool included.
        std::memset(buffer, 0, sizeof buffer);
        ASSERT_EQ(zemMempoolCreateFromBlock(name, buffer, 4096, nullptr, nullptr, &pool), 0u);
        high = zemMempoolMalloc(pool, 100);
        low = zemMempoolMalloc(pool, 200);
        ASSERT_EQ(zemMempoolCheck(pool), 0u);

        const std::string expected = c.corrupt();
        pushSentinel();
        sim::clearLog();
        EXPECT_EQ(zemMempoolCheck(pool), ZEM_MEMPOOL_BAD_BLOCK);
        EXPECT_EQ(sim::log(), expected);
        // One record remains either way: a raise replaces the sentinel, while the list rules leave
        // it in place. The text tells the two apart.
        EXPECT_EQ(errors().count, 1u);
        if (c.raised)
            expectRecord(0, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
        else
            EXPECT_STREQ(errors().records[0].text, "untouched");
    }
}

TEST_F(CheckRuleTest, InfoAndPrintPassTheCheckOn)
{
    headerOf(high)->prevBlockSize = 12345;
    MempoolInfo info;
    // The filler proves that the counts are zeroed and the name is set even though the check
    // fails.
    std::memset(&info, 0x77, sizeof info);
    EXPECT_EQ(zemMempoolGetInfo(pool, &info), ZEM_MEMPOOL_BAD_BLOCK);
    EXPECT_EQ(errors().count, 2u);
    expectRecord(0, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
    expectRecord(1, ZEM_MEMPOOL_BAD_BLOCK, "(failed: zemMempoolCheck(mempool))");
    EXPECT_EQ(info.name, name);
    EXPECT_EQ(info.nbChunks, 0u);
    EXPECT_EQ(info.freeSize, 0u);
    EXPECT_EQ(info.largestUsedBlock, 0u);

    sim::clearLog();
    EXPECT_EQ(zemMempoolPrint(pool, 1), ZEM_MEMPOOL_BAD_BLOCK);
    // Still two records, not four: the raise inside the check starts the stack afresh, then the
    // caller adds its own.
    EXPECT_EQ(errors().count, 2u);
    expectRecord(1, ZEM_MEMPOOL_BAD_BLOCK, "(failed: zemMempoolCheck(mempool))");
    const std::vector<std::string> lines = sim::logLines();
    ASSERT_EQ(lines.size(), 4u) << "the header and the check's message, nothing more";
    EXPECT_EQ(lines[2], "MEMPOOL : diag");
    EXPECT_EQ(lines[3].rfind("zemMempoolCheck : Size Block inconsistent", 0), 0u);
}

TEST_F(CheckRuleTest, SurveyReportsAListedBlockInUseAndAWalkOutOfItsChunk)
{
    MempoolInfo counts = {};
    first()->size |= 1;
    sim::clearLog();
    // Called directly, because the statistics and the printout run the check first and would stop
    // there before reaching these branches.
    EXPECT_EQ(surveyPool(pool, &counts, 0), 3u);
    EXPECT_EQ(sim::log(), format("Free Block incoherency : 0x%x\n", W(first())));
    expectRecord(0, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
    // The list has to be sound again, or the survey would stop at it and not reach the walk.
    first()->size &= ~1u;

    headerOf(high)->size += 64;
    counts = {};
    sim::clearLog();
    EXPECT_EQ(surveyPool(pool, &counts, 0), 3u);
    EXPECT_EQ(sim::log(), "Problem going through the blocks \n");
    EXPECT_EQ(errors().count, 1u);
    expectRecord(0, ZEM_MEMPOOL_BAD_BLOCK, "(raised)");
}

TEST_F(DiagnosticsTest, PrintSummaryOnly)
{
    ASSERT_NE(zemMempoolMalloc(pool, 100), nullptr);
    sim::clearLog();
    EXPECT_EQ(zemMempoolPrint(pool, 0), 0u);
    EXPECT_EQ(sim::log(), "\n\nMEMPOOL : diag\n"
                          "-- Total memory used by mempool  : 4096 bytes\n"
                          "-- Available free memory         : 3152 bytes in 1 free blocks\n"
                          "-- Currently allocated           : 136 bytes in 2 free blocks\n"
                          "-- Largest free block            : 3152 bytes\n"
                          "-- Largest used block            : 120 bytes\n");
}

TEST_F(DiagnosticsTest, PrintVerbose)
{
    Pointer high = zemMempoolMalloc(pool, 100);   // 120 bytes
    Pointer mid = zemMempoolMalloc(pool, 8);      // 24 bytes
    Pointer low = zemMempoolMalloc(pool, 40);     // 56 bytes
    zemMempoolFree(mid);
    const UInt32 f = W(first()), e = W(end());
    const UInt32 l = W(headerOf(low)), m = W(headerOf(mid)), h = W(headerOf(high));
    // 808 is the pool record and the chunk record, 784 + 24. The three blocks take 120 + 24 + 56 =
    // 200 bytes below the end block, which leaves 3072 free at the bottom.
    ASSERT_EQ(f, W(buffer) + 808);
    ASSERT_EQ(l, e - 200);

    std::string expected = "\n\nMEMPOOL : diag\n";
    expected += "LIST OF CHUNKS \n";
    expected += format("start 0x%x , size 0x1000 first block 0x%x end block 0x%x\n", W(buffer), f, e);
    expected += "LIST OF FREE BLOCKS \n";
    for (int i = 0; i < 63; i++) {
        // The freed 24-byte block is on list 0 and the large rest on list 62; a list's blocks are
        // printed before its count. Memory of a free block starts 24 bytes in, behind header and
        // links, that of a used block 16 bytes in.
        if (i == 0)
            expected += format("Free block addr 0x%x , useable mem 0x%x , size 24\n", m, m + 24);
        if (i == 62)
            expected += format("Free block addr 0x%x , useable mem 0x%x , size 3072\n", f, f + 24);
        expected += format("nbFreeBlocks in List %d : %d\n", i, i == 0 || i == 62 ? 1 : 0);
    }
    expected += "LIST OF USED BLOCKS \n";
    // Used blocks come in address order, so the last one allocated is first and the end block
    // closes the list. Sizes are printed without the in-use bit.
    expected += format("Used Block 0x%x , useable mem 0x%x , size 56\n", l, l + 16);
    expected += format("Used Block 0x%x , useable mem 0x%x , size 120\n", h, h + 16);
    expected += format("Used Block 0x%x , useable mem 0x%x , size 16\n", e, e + 16);
    expected += "-- Total memory used by mempool  : 4096 bytes\n"
                "-- Available free memory         : 3096 bytes in 2 free blocks\n"
                "-- Currently allocated           : 192 bytes in 3 free blocks\n"
                "-- Largest free block            : 3072 bytes\n"
                "-- Largest used block            : 120 bytes\n";
    sim::clearLog();
    EXPECT_EQ(zemMempoolPrint(pool, 1), 0u);
    EXPECT_EQ(sim::log(), expected);
}

}  // namespace
