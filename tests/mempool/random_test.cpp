// Model-based random test: seeded sequences of pool operations against a
// model of the live blocks, each holding random bytes of which the model
// keeps a copy. After every operation the pool passes its check, its
// statistics agree with the model, no two live blocks overlap and every
// block still holds its bytes. A failing sequence reports its seed and the
// operation; OSAL_MEMPOOL_SEED=<n> replays one seed.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>

#include "pool_fixture.h"

namespace {

using namespace pooltest;

#if defined(__powerpc__)
// Under qemu: fewer and shorter sequences.
constexpr UInt32 kSeeds = 16;
constexpr UInt32 kOperations = 1500;
#else
constexpr UInt32 kSeeds = 24;
constexpr UInt32 kOperations = 2500;
#endif
// Above this count step() forces a release, so live_ never holds more than 121 entries.
constexpr size_t kMaxLive = 120;

struct LiveBlock {
    Pointer p;
    UInt32 n;                          // bytes asked
    UInt32 alignment;                  // asked, 0 for the pool's 8
    UInt32 refs;                       // extra references taken
    zemMempool pool;
    std::vector<unsigned char> bytes;  // what the block must hold
};

// Runs one seeded sequence: run() creates the pool, alternates step(), which changes pool and
// model together, with verifyAll(), and ends in drain(). The pool gets the object's address as the
// argument for chunkMalloc(), so the object must stay in place while the pool is in use. Random
// draws come from rng_ alone, so adding, removing or reordering a draw changes what a known seed
// replays.
class Sequence {
public:
    explicit Sequence(UInt32 seed) : rng_(seed) {}

    ~Sequence()
    {
        // Block headers and live blocks lie in this memory, so no pool call may follow.
        for (void *memory : memory_)
            std::free(memory);
    }

    // The first problem found, empty when the whole sequence passed.
    std::string run(UInt32 operations)
    {
        // The first request is for 2048 to 5120 bytes. mayFail_ is still false, so chunkMalloc()
        // neither refuses nor counts this chunk.
        if (zemMempoolCreate(const_cast<char *>("random"), 2048 + below(4) * 1024, chunkMalloc, nullptr, this,
                             &pool_) != 0)
            return "creation failed";
        // The creation chunk is entered by hand, with its size after any enlargement; later chunks
        // are counted by chunkMalloc() itself.
        chunkCount_ = 1;
        chunkBytes_ = given_.back();
        mayFail_ = true;
        // The increment still runs after a failing step, so the reported number counts from 1. A
        // failure in drain() reports the full count.
        for (op_ = 0; op_ < operations && error_.empty(); op_++) {
            step();
            if (error_.empty())
                verifyAll();
        }
        if (error_.empty())
            drain();
        if (!error_.empty()) {
            std::ostringstream out;
            out << "operation " << op_ << " (" << last_ << "): " << error_;
            return out.str();
        }
        return "";
    }

private:
    std::mt19937 rng_;
    zemMempool pool_ = nullptr;
    zemMempool sub_ = nullptr;
    std::vector<LiveBlock> live_;
    std::vector<void *> memory_;    // every host allocation, released at the end
    std::vector<UInt32> given_;     // sizes of the chunks the chunk function gave
    UInt32 chunkCount_ = 0;
    UInt64 chunkBytes_ = 0;
    bool mayFail_ = false;          // the chunk function fails now and then
    bool chunkFailed_ = false;      // the chunk function failed during this operation
    UInt32 op_ = 0;
    std::string last_;
    std::string error_;

    // n must not be 0. Calls with live_.size() are reached only with live blocks, as step() sends
    // an empty model to allocate().
    UInt32 below(UInt32 n) { return static_cast<UInt32>(rng_() % n); }

    void fail(const std::string &what)
    {
        if (error_.empty())
            error_ = what;
    }

    // Chunk source for the pool: size comes in as the bytes wanted and goes out as the bytes
    // granted. Once mayFail_ is set, about one call in ten returns null and notes it in
    // chunkFailed_ for resultAgrees().
    static Pointer chunkMalloc(UInt32 *size, Pointer self)
    {
        Sequence *s = static_cast<Sequence *>(self);
        if (s->mayFail_ && s->below(10) == 0) {
            s->chunkFailed_ = true;
            return nullptr;
        }
        // One grant in four may exceed the request, by up to 8 * 199 = 1592 bytes.
        if (s->below(4) == 0)
            *size += 8 * s->below(200);
        // aligned_alloc wants a multiple of the alignment, so 2051 is allocated as 2056; *size
        // keeps the unrounded value, which is what gets counted.
        void *memory = std::aligned_alloc(8, (*size + 7) & ~7u);
        s->memory_.push_back(memory);
        s->given_.push_back(*size);
        if (s->mayFail_) {
            s->chunkCount_++;
            s->chunkBytes_ += *size;
        }
        return memory;
    }

    // A new live block: random bytes over the n bytes asked.
    void adopt(Pointer p, UInt32 n, UInt32 alignment, zemMempool pool)
    {
        // Random contents let a stray write into this block show up as a mismatch in
        // verifyBlocks().
        LiveBlock b{p, n, alignment, 0, pool, std::vector<unsigned char>(n)};
        for (unsigned char &c : b.bytes)
            c = static_cast<unsigned char>(rng_());
        std::copy(b.bytes.begin(), b.bytes.end(), static_cast<unsigned char *>(p));
        live_.push_back(std::move(b));
    }

    // A null result is right exactly when the chunk function failed.
    bool resultAgrees(Pointer p)
    {
        // chunkFailed_ covers the whole operation, so this works only with one pool request per
        // step(). A null after a refused chunk is accepted, and the caller leaves the model as it
        // was.
        if (!p && !chunkFailed_)
            fail("null although the pool could grow");
        if (p && chunkFailed_)
            fail("a result although growth failed");
        return p != nullptr;
    }

    UInt32 smallOrLarge() { return below(5) ? below(520) : 500 + below(6000); }

    void step()
    {
        // Must be cleared before the pool is called, or an earlier refusal would excuse a null
        // result now.
        chunkFailed_ = false;
        // With live blocks this gives 20% frees, 5% reallocations, 5% references and 70%
        // allocate(). With none, allocate() gets the full range, where values below 70 mean a
        // plain malloc.
        const UInt32 dice = live_.size() > kMaxLive ? 0 : below(100);
        if (live_.empty() || dice >= 30)
            allocate(dice);
        else if (dice < 20)
            release();
        else if (dice < 25)
            reallocate();
        else
            reference();
    }

    void allocate(UInt32 dice)
    {
        zemMempool pool = sub_ && below(4) == 0 ? sub_ : pool_;
        if (dice < 70) {
            const UInt32 n = smallOrLarge();
            last_ = "malloc " + std::to_string(n);
            Pointer p = zemMempoolMalloc(pool, n);
            if (resultAgrees(p))
                adopt(p, n, 0, pool);
        } else if (dice < 80) {
            const UInt32 alignment = 1u << below(13);
            const UInt32 n = below(1500);
            last_ = "align " + std::to_string(alignment) + " " + std::to_string(n);
            Pointer p = zemMempoolAlign(pool, alignment, n);
            if (resultAgrees(p))
                adopt(p, n, alignment > 8 ? alignment : 0, pool);
        } else if (dice < 84) {
            const UInt32 size = below(300), extra = below(40);
            last_ = "debug malloc";
            unsigned char *p = static_cast<unsigned char *>(zemMempoolDebugMalloc(pool, size, extra));
            if (resultAgrees(p)) {
                // The markers have to be checked before adopt() overwrites them.
                for (UInt32 i = 0; i < size + extra; i++)
                    if (p[i] != (i < size ? 0xAA : 0xBB))
                        fail("debug marker");
                adopt(p, size + extra, 0, pool);
            }
        } else if (dice < 85) {
            // Half of the blocks start 4 bytes off an 8-byte boundary. Rounding size + 15 down to
            // a multiple of 8 leaves at least size + 8 bytes, so the offset fits.
            const UInt32 size = 2048 + below(6000), offset = below(2) * 4;
            last_ = "add block " + std::to_string(size);
            char *memory = static_cast<char *>(std::aligned_alloc(8, (size + 15) & ~7u));
            memory_.push_back(memory);
            if (zemMempoolAddBlock(pool_, memory + offset, size) != 0)
                fail("add block refused");
            chunkCount_++;
            chunkBytes_ += size;
        } else if (dice < 87) {
            last_ = "invalid alignment";
            // 24 is not a power of two; 0x80000000 is one, but must be refused as well.
            if (zemMempoolAlign(pool, below(2) ? 24 : 0x80000000u, 8))
                fail("invalid alignment served");
        } else if (dice < 90) {
            last_ = "increment";
            zemMempoolChangeIncrement(pool_, 2048 + below(16) * 2048);
        } else if (!sub_) {
            last_ = "create sub-pool";
            // The sub-pool takes its memory from pool_, so a refused chunk can make creation fail;
            // the code is then 2 and sub_ must stay null.
            const UInt32 code = zemMempoolCreateSubpool(const_cast<char *>("sub"), below(8000), pool_, &sub_);
            if (code != (chunkFailed_ ? 2u : 0u) || (code == 0) != (sub_ != nullptr))
                fail("sub-pool creation " + std::to_string(code));
        } else if (dice >= 97) {
            last_ = "delete sub-pool";
            // Deleting the sub-pool ends its blocks without separate frees, so their entries go
            // too. sub_ is cleared last because the filter compares against it; the next
            // verifyPool(pool_) then expects the sub-pool's chunks to be no longer in use.
            zemMempoolDelete(sub_);
            live_.erase(std::remove_if(live_.begin(), live_.end(),
                                       [this](const LiveBlock &b) { return b.pool == sub_; }),
                        live_.end());
            sub_ = nullptr;
        } else {
            const UInt32 n = below(200);
            last_ = "sub-pool malloc " + std::to_string(n);
            Pointer p = zemMempoolMalloc(sub_, n);
            if (resultAgrees(p))
                adopt(p, n, 0, sub_);
        }
    }

    void release()
    {
        const size_t i = below(live_.size());
        last_ = "free";
        zemMempoolFree(live_[i].p);
        // A block with extra references survives the free and must keep its contents. Otherwise
        // the last entry fills the gap, as the order of live_ has no meaning.
        if (live_[i].refs) {
            live_[i].refs--;
        } else {
            live_[i] = std::move(live_.back());
            live_.pop_back();
        }
    }

    void reference()
    {
        LiveBlock &b = live_[below(live_.size())];
        last_ = "incref";
        if (b.refs < 3) {
            if (zemMempoolIncRefCount(b.p) != 0)
                fail("incref refused");
            b.refs++;
        }
    }

    void reallocate()
    {
        const size_t i = below(live_.size());
        const UInt32 n = below(3) ? below(700) : below(5000);
        last_ = "realloc " + std::to_string(live_[i].n) + " to " + std::to_string(n);
        Pointer q = zemMempoolRealloc(live_[i].p, n);
        if (!resultAgrees(q))
            return;
        LiveBlock &b = live_[i];
        // Resized in place, so references and alignment stay. Going from 100 to 150 bytes keeps
        // 100 model bytes and draws 50 new ones.
        if (q == b.p) {
            const UInt32 kept = std::min(b.n, n);
            b.bytes.resize(n);
            for (UInt32 k = kept; k < n; k++)
                b.bytes[k] = static_cast<unsigned char>(rng_());
            std::copy(b.bytes.begin(), b.bytes.end(), static_cast<unsigned char *>(q));
            b.n = n;
            return;
        }
        // A move is accepted only for growth, so the whole old content has to be in the new block.
        if (n <= b.n)
            fail("moved while shrinking");
        if (!std::equal(b.bytes.begin(), b.bytes.end(), static_cast<unsigned char *>(q)))
            fail("contents lost by the move");
        // The bytes are copied, not moved, because a referenced old block lives on with its
        // contents. b refers into live_, so it must not be used after the push_back below.
        LiveBlock moved{q, n, b.alignment, 0, b.pool, b.bytes};
        moved.bytes.resize(n);
        for (UInt32 k = b.n; k < n; k++)
            moved.bytes[k] = static_cast<unsigned char>(rng_());
        std::copy(moved.bytes.begin(), moved.bytes.end(), static_cast<unsigned char *>(q));
        if (b.refs) {
            b.refs--;   // the move's free dropped one reference
        } else {
            live_[i] = std::move(live_.back());
            live_.pop_back();
        }
        live_.push_back(std::move(moved));
    }

    void verifyAll()
    {
        verifyPool(pool_);
        if (sub_)
            verifyPool(sub_);
        verifyBlocks();
    }

    void verifyPool(zemMempool pool)
    {
        // The statistics run zemMempoolCheck first.
        MempoolInfo info;
        if (zemMempoolGetInfo(pool, &info) != 0)
            return fail("zemMempoolCheck or zemMempoolGetInfo");

        UInt32 span = 0, lost = 0;
        for (ChunkRecord *c = pool->chunkList; c; c = c->next) {
            span += W(c->endBlock) + 16 - W(c->firstBlock);
            lost += c->lostMemSize;
        }
        if (info.freeSize + info.usedSize + lost != span)
            fail("free, used and lost bytes do not tile the chunks");

        UInt32 blocks = 0, bytes = 0;
        for (const LiveBlock &b : live_) {
            if (b.pool == pool) {
                blocks++;
                bytes += blockSizeOf(b.p);
            }
        }
        // Each sub-pool chunk occupies one used block of pool_, so it joins the expected totals.
        // The counters cover only the chunks given to pool_.
        if (pool == pool_) {
            if (info.nbChunks != chunkCount_ || info.totalSize != chunkBytes_)
                fail("chunks differ from what the pool was given");
            if (sub_) {
                for (ChunkRecord *c = sub_->chunkList; c; c = c->next) {
                    blocks++;
                    bytes += blockSizeOf(c->memBlock);
                }
            }
        }
        // The 16-byte end block of each chunk counts as used: one chunk with a single 120-byte
        // block gives 2 used blocks and 136 used bytes.
        if (info.nbUsedBlocks != blocks + info.nbChunks || info.usedSize != bytes + 16 * info.nbChunks)
            fail("blocks in use differ from the model");

        // Each summary bit stands for four lists, so list 13 needs bit 3. A bit left set over
        // empty lists passes this check.
        for (UInt32 i = 0; i < MEMPOOL_LARGE_LIST; i++)
            if (pool->freeLists[i].first && !(pool->smallListsInUse & (1u << (i >> 2))))
                fail("small list " + std::to_string(i) + " missing from the summary");
    }

    static bool inChunkOf(zemMempool pool, const BlockHeader *h, UInt32 size)
    {
        for (ChunkRecord *c = pool->chunkList; c; c = c->next)
            if (h >= c->firstBlock && blockAt(const_cast<BlockHeader *>(h), size) <= c->endBlock)
                return true;
        return false;
    }

    void verifyBlocks()
    {
        struct Range {
            UInt32 start, end;
            zemMempool pool;
        };
        std::vector<Range> ranges;
        for (const LiveBlock &b : live_) {
            const BlockHeader *h = headerOf(b.p);
            // Bit 0 of size is the in-use flag: 121 means 120 bytes in use, the 16-byte header
            // included.
            const UInt32 size = h->size & ~1u;
            const UInt32 alignment = b.alignment ? b.alignment : 8;
            if (!(h->size & 1) || h->holder != b.pool)
                return fail("a live block is not in use by its pool");
            if (h->refCount != static_cast<Int16>(b.refs))
                return fail("reference count");
            // alignOrder is the base-2 logarithm of an alignment above 8, so 64 gives 6.
            if (h->alignOrder != (b.alignment ? __builtin_ctz(b.alignment) : 0))
                return fail("alignOrder");
            if (W(b.p) % alignment != 0 || size < b.n + 16)
                return fail("misaligned or too small");
            if (!inChunkOf(b.pool, h, size))
                return fail("a block outside its pool's chunks");
            if (!std::equal(b.bytes.begin(), b.bytes.end(), static_cast<unsigned char *>(b.p)))
                return fail("contents of a live block changed");
            ranges.push_back({W(h), W(h) + size, b.pool});
        }
        if (sub_)
            for (ChunkRecord *c = sub_->chunkList; c; c = c->next)
                ranges.push_back({W(headerOf(c->memBlock)), W(headerOf(c->memBlock)) + blockSizeOf(c->memBlock),
                                  pool_});
        std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.start < b.start; });
        // The pools are scanned separately because sub-pool blocks lie inside blocks of pool_ and
        // would look like overlaps. Touching ranges pass. Without a sub-pool the second pass
        // matches nothing.
        for (zemMempool pool : {pool_, sub_}) {
            UInt32 end = 0;
            for (const Range &r : ranges) {
                if (r.pool != pool)
                    continue;
                if (r.start < end)
                    return fail("two live blocks overlap");
                end = r.end;
            }
        }
    }

    // Frees everything; then every chunk is one free block again.
    void drain()
    {
        last_ = "drain";
        // One free per extra reference plus the final one: refs of 2 means three frees.
        for (LiveBlock &b : live_)
            if (b.pool == pool_ || b.pool == sub_)
                for (UInt32 k = 0; k <= b.refs; k++)
                    zemMempoolFree(b.p);
        live_.clear();
        // The sub-pool has to go before pool_ is checked, since its chunks are used blocks there.
        if (sub_) {
            verifyPool(sub_);
            if (!everyChunkOneFreeBlock(sub_))
                fail("a sub-pool chunk is not one free block after freeing everything");
            zemMempoolDelete(sub_);
            sub_ = nullptr;
        }
        verifyPool(pool_);
        if (!everyChunkOneFreeBlock(pool_))
            fail("a chunk is not one free block after freeing everything");
        MempoolInfo info;
        zemMempoolGetInfo(pool_, &info);
        // The one used block left per chunk is its end block.
        if (info.nbFreeBlocks != info.nbChunks || info.nbUsedBlocks != info.nbChunks)
            fail("blocks remain after freeing everything");
    }
};

using RandomPoolTest = PoolTest;

TEST_F(RandomPoolTest, SeededSequencesAgainstTheModel)
{
    // Without the variable, multiplying by an odd constant modulo 2^32 keeps the seeds distinct.
    std::vector<UInt32> seeds;
    if (const char *one = std::getenv("OSAL_MEMPOOL_SEED"))
        seeds.push_back(static_cast<UInt32>(std::strtoul(one, nullptr, 0)));
    else
        for (UInt32 s = 1; s <= kSeeds; s++)
            seeds.push_back(s * 2654435761u);
    for (UInt32 seed : seeds) {
        Sequence sequence(seed);
        const std::string error = sequence.run(kOperations);
        EXPECT_EQ(error, "") << "seed " << seed << " (replay with OSAL_MEMPOOL_SEED=" << seed << ")";
        if (!error.empty())
            break;
    }
}

}  // namespace
