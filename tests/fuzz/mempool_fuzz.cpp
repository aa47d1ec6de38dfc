// Operation sequences on a memory pool of its own against a model of its
// live blocks, each holding bytes of which the model keeps a copy. The pool
// is made by zemMempoolCreate over host chunks (with or without a free
// function) or by zemMempoolCreateFromBlock over a host block at any
// address; the steps allocate (plain, aligned, debug-marked, in a sub-pool),
// reallocate, take references, free, add blocks at any address, change the
// growth size, make and delete a sub-pool, and ask what must be refused.
// After every step both pools pass zemMempoolCheck, their statistics agree
// with the model (chunks, blocks and bytes in use, free lists in the
// summary), every live block is in use by its pool with its reference
// count and alignment, lies in a chunk of its pool apart from every other
// and keeps its bytes. At the end every chunk is one free block again and
// every chunk taken through the chunk function goes back.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"

#include "Libraries/Osal/mem/mempoolLayout.h"
#include "mempool/chunks.h"

namespace {

inline UInt32 W(const void *p) { return static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(p)); }
inline BlockHeader *headerOf(Pointer p) { return static_cast<BlockHeader *>(p) - 1; }
inline UInt32 blockSizeOf(Pointer p) { return headerOf(p)->size & ~1u; }

constexpr std::size_t kMaxLive = 120;

struct LiveBlock {
    Pointer p;
    UInt32 n;                          // bytes asked
    UInt32 alignment;                  // asked, 0 for the pool's 8
    UInt32 refs;                       // extra references taken
    zemMempool pool;
    std::vector<unsigned char> bytes;  // what the block must hold
};

enum class Made { Growing, GrowingWithFree, FromBlock };

class Sequence {
public:
    explicit Sequence(fuzz::Input &in) : in_(in) {}

    ~Sequence()
    {
        for (void *memory : memory_)
            std::free(memory);
    }

    void run()
    {
        create();
        while (in_.more()) {
            step();
            verifyAll();
        }
        drain();
    }

private:
    fuzz::Input &in_;
    UInt32 noise_ = 0x9E3779B9u;      // the bytes written into blocks
    Made made_ = Made::Growing;
    zemMempool pool_ = nullptr;
    zemMempool sub_ = nullptr;
    std::vector<LiveBlock> live_;
    std::vector<void *> memory_;      // host memory given without a free function
    UInt32 chunksTaken_ = 0;          // through the chunk function
    UInt32 chunksGiven_ = 0;          // back through the free function
    UInt32 chunkCount_ = 0;
    UInt64 chunkBytes_ = 0;
    UInt32 increment_ = 0;            // the growth size the pool holds
    bool mayFail_ = false;            // the chunk function fails now and then
    bool chunkFailed_ = false;        // the chunk function failed during this step

    UInt32 below(UInt32 n) { return in_.below(n); }

    unsigned char noise()
    {
        noise_ ^= noise_ << 13;
        noise_ ^= noise_ >> 17;
        noise_ ^= noise_ << 5;
        return static_cast<unsigned char>(noise_);
    }

    static Pointer chunkMalloc(UInt32 *size, Pointer self)
    {
        Sequence *s = static_cast<Sequence *>(self);
        if (s->mayFail_ && s->below(10) == 0) {
            s->chunkFailed_ = true;
            return nullptr;
        }
        if (s->below(4) == 0)
            *size += 8 * s->below(200);
        void *memory = std::aligned_alloc(8, (*size + 7) & ~7u);
        if (s->made_ == Made::GrowingWithFree)
            s->chunksTaken_++;
        else
            s->memory_.push_back(memory);
        s->chunkCount_++;
        s->chunkBytes_ += *size;
        return memory;
    }

    static void chunkFree(Pointer memory, Pointer self)
    {
        static_cast<Sequence *>(self)->chunksGiven_++;
        std::free(memory);
    }

    // Host memory of size bytes at offset from an 8-byte boundary, kept
    // until the end of the sequence.
    char *hostBlock(UInt32 size, UInt32 offset)
    {
        char *memory = static_cast<char *>(std::aligned_alloc(8, (size + offset + 7) & ~7u));
        memory_.push_back(memory);
        return memory + offset;
    }

    void create()
    {
        made_ = static_cast<Made>(below(3));
        char name[] = "fuzz";
        if (made_ == Made::FromBlock) {
            UInt32 size = 2048 + below(16384);
            fuzz::require(zemMempoolCreateFromBlock(name, hostBlock(size, below(8)), size, nullptr, nullptr,
                                                    &pool_) == 0,
                          "creation from a block");
            chunkCount_ = 1;
            chunkBytes_ = size;
        } else {
            UInt32 chunkSize = below(4) == 0 ? below(2048) : 2048 + below(16384);
            fuzz::require(zemMempoolCreate(name, chunkSize, chunkMalloc,
                                           made_ == Made::GrowingWithFree ? chunkFree : nullptr, this, &pool_) == 0,
                          "creation");
            increment_ = std::max<UInt32>(chunkSize, 2048);
        }
        mayFail_ = true;
    }

    bool grows() const { return made_ != Made::FromBlock; }

    // A new live block: fresh bytes over the n bytes asked.
    void adopt(Pointer p, UInt32 n, UInt32 alignment, zemMempool pool)
    {
        LiveBlock b{p, n, alignment, 0, pool, std::vector<unsigned char>(n)};
        for (unsigned char &c : b.bytes)
            c = noise();
        std::copy(b.bytes.begin(), b.bytes.end(), static_cast<unsigned char *>(p));
        live_.push_back(std::move(b));
    }

    // A null result is right exactly when the chunk function failed (or,
    // for a pool made from a block, that cannot grow, whenever it is full).
    bool resultAgrees(Pointer p, zemMempool pool)
    {
        (void)pool;
        fuzz::require(p != nullptr || chunkFailed_ || !grows(), "null although the pool could grow");
        fuzz::require(p == nullptr || !chunkFailed_, "a result although growth failed");
        return p != nullptr;
    }

    UInt32 smallOrLarge() { return below(5) ? below(520) : 500 + below(6000); }

    void step()
    {
        chunkFailed_ = false;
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
            Pointer p = zemMempoolMalloc(pool, n);
            if (resultAgrees(p, pool))
                adopt(p, n, 0, pool);
        } else if (dice < 80) {
            const UInt32 alignment = 1u << below(13);
            const UInt32 n = below(1500);
            Pointer p = zemMempoolAlign(pool, alignment, n);
            if (resultAgrees(p, pool))
                adopt(p, n, alignment > 8 ? alignment : 0, pool);
        } else if (dice < 84) {
            debugMalloc(pool);
        } else if (dice < 86) {
            addBlock();
        } else if (dice < 87) {
            fuzz::require(zemMempoolAlign(pool, below(2) ? (2 * below(8) + 3) * 8 : 0x80000000u, 8) == nullptr,
                          "an invalid alignment served");
            fuzz::require(zemMempoolMalloc(pool, 0xFFFFFFB9u + below(0x47)) == nullptr,
                          "a size whose overhead wraps served");
        } else if (dice < 90) {
            const UInt32 increment = below(3) == 0 ? below(2048) : 2048 + below(16) * 2048;
            fuzz::require(zemMempoolChangeIncrement(pool_, increment) == increment_,
                          "the growth size given back is not the one held");
            increment_ = increment;
        } else if (!sub_) {
            char name[] = "sub";
            const UInt32 code = zemMempoolCreateSubpool(name, below(8000), pool_, &sub_);
            // A pool that can grow fails only when its chunk function did.
            fuzz::require(grows() ? code == (chunkFailed_ ? 2u : 0u) : code == 0 || code == 2, "sub-pool creation's code");
            fuzz::require((code == 0) == (sub_ != nullptr), "sub-pool creation's handle");
        } else if (dice >= 97) {
            fuzz::require(zemMempoolDelete(sub_) == 0, "sub-pool deletion");
            live_.erase(std::remove_if(live_.begin(), live_.end(),
                                       [this](const LiveBlock &b) { return b.pool == sub_; }),
                        live_.end());
            sub_ = nullptr;
        } else {
            const UInt32 n = below(200);
            Pointer p = zemMempoolMalloc(sub_, n);
            if (resultAgrees(p, sub_))
                adopt(p, n, 0, sub_);
        }
    }

    // size bytes of 0xAA and extra of 0xBB; a sum past 32 bits gives null.
    void debugMalloc(zemMempool pool)
    {
        if (below(8) == 0) {
            const UInt32 size = 0xFFFFFF00u + below(0x100);
            fuzz::require(zemMempoolDebugMalloc(pool, size, 0x100 + below(0x100)) == nullptr,
                          "a debug block whose size wraps served");
            return;
        }
        const UInt32 size = below(300), extra = below(40);
        unsigned char *p = static_cast<unsigned char *>(zemMempoolDebugMalloc(pool, size, extra));
        if (!resultAgrees(p, pool))
            return;
        for (UInt32 i = 0; i < size + extra; i++)
            fuzz::require(p[i] == (i < size ? 0xAA : 0xBB), "debug marker");
        adopt(p, size + extra, 0, pool);
    }

    // A host block at any address: taken as a chunk from its first 8-byte
    // boundary, refused below 2048 bytes and by a pool with a free function.
    void addBlock()
    {
        const UInt32 size = below(4) == 0 ? below(2048) : 2048 + below(6000);
        const UInt32 code = zemMempoolAddBlock(pool_, hostBlock(size, below(8)), size);
        const bool refused = size < 2048 || made_ == Made::GrowingWithFree;
        fuzz::require(code == (refused ? 3u : 0u), "zemMempoolAddBlock's code");
        if (!refused) {
            chunkCount_++;
            chunkBytes_ += size;
        }
    }

    void release()
    {
        const std::size_t i = below(static_cast<UInt32>(live_.size()));
        zemMempoolFree(live_[i].p);
        if (live_[i].refs) {
            live_[i].refs--;
        } else {
            live_[i] = std::move(live_.back());
            live_.pop_back();
        }
    }

    void reference()
    {
        LiveBlock &b = live_[below(static_cast<UInt32>(live_.size()))];
        if (b.refs < 3) {
            fuzz::require(zemMempoolIncRefCount(b.p) == 0, "reference refused");
            b.refs++;
        }
    }

    void reallocate()
    {
        const std::size_t i = below(static_cast<UInt32>(live_.size()));
        const UInt32 n = below(3) ? below(700) : below(5000);
        Pointer q = zemMempoolRealloc(live_[i].p, n);
        if (!resultAgrees(q, live_[i].pool))
            return;
        LiveBlock &b = live_[i];
        if (q == b.p) {
            const UInt32 kept = std::min(b.n, n);
            b.bytes.resize(n);
            for (UInt32 k = kept; k < n; k++)
                b.bytes[k] = noise();
            std::copy(b.bytes.begin(), b.bytes.end(), static_cast<unsigned char *>(q));
            b.n = n;
            return;
        }
        fuzz::require(n > b.n, "moved while shrinking");
        fuzz::require(std::equal(b.bytes.begin(), b.bytes.end(), static_cast<unsigned char *>(q)),
                      "contents lost by the move");
        LiveBlock moved{q, n, b.alignment, 0, b.pool, b.bytes};
        moved.bytes.resize(n);
        for (UInt32 k = b.n; k < n; k++)
            moved.bytes[k] = noise();
        std::copy(moved.bytes.begin(), moved.bytes.end(), static_cast<unsigned char *>(q));
        if (b.refs) {
            b.refs--;  // the move's free dropped one reference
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
        fuzz::require(zemMempoolGetInfo(pool, &info) == 0, "zemMempoolCheck or zemMempoolGetInfo");

        UInt32 span = 0, lost = 0;
        for (ChunkRecord *c = pool->chunkList; c; c = c->next) {
            span += W(c->endBlock) + 16 - W(c->firstBlock);
            lost += c->lostMemSize;
        }
        fuzz::require(info.freeSize + info.usedSize + lost == span, "free, used and lost bytes do not tile the chunks");

        UInt32 blocks = 0, bytes = 0;
        for (const LiveBlock &b : live_) {
            if (b.pool == pool) {
                blocks++;
                bytes += blockSizeOf(b.p);
            }
        }
        if (pool == pool_) {
            fuzz::require(info.nbChunks == chunkCount_ && info.totalSize == chunkBytes_,
                          "chunks differ from what the pool was given");
            if (sub_) {
                for (ChunkRecord *c = sub_->chunkList; c; c = c->next) {
                    blocks++;
                    bytes += blockSizeOf(c->memBlock);
                }
            }
        }
        fuzz::require(info.nbUsedBlocks == blocks + info.nbChunks && info.usedSize == bytes + 16 * info.nbChunks,
                      "blocks in use differ from the model");

        for (UInt32 i = 0; i < MEMPOOL_LARGE_LIST; i++)
            fuzz::require(!pool->freeLists[i].first || (pool->smallListsInUse & (1u << (i >> 2))),
                          "a small list missing from the summary");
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
            const UInt32 size = h->size & ~1u;
            const UInt32 alignment = b.alignment ? b.alignment : 8;
            fuzz::require((h->size & 1) && h->holder == b.pool, "a live block is not in use by its pool");
            fuzz::require(h->refCount == static_cast<Int16>(b.refs), "reference count");
            fuzz::require(h->alignOrder == (b.alignment ? __builtin_ctz(b.alignment) : 0), "alignOrder");
            fuzz::require(W(b.p) % alignment == 0 && size >= b.n + 16, "misaligned or too small");
            fuzz::require(inChunkOf(b.pool, h, size), "a block outside its pool's chunks");
            fuzz::require(std::equal(b.bytes.begin(), b.bytes.end(), static_cast<unsigned char *>(b.p)),
                          "contents of a live block changed");
            ranges.push_back({W(h), W(h) + size, b.pool});
        }
        if (sub_)
            for (ChunkRecord *c = sub_->chunkList; c; c = c->next)
                ranges.push_back({W(headerOf(c->memBlock)), W(headerOf(c->memBlock)) + blockSizeOf(c->memBlock),
                                  pool_});
        std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) { return a.start < b.start; });
        for (zemMempool pool : {pool_, sub_}) {
            UInt32 end = 0;
            for (const Range &r : ranges) {
                if (r.pool != pool)
                    continue;
                fuzz::require(r.start >= end, "two live blocks overlap");
                end = r.end;
            }
        }
    }

    // Frees everything; then every chunk is one free block again, and the
    // deletion gives back every chunk that the chunk function gave.
    void drain()
    {
        mayFail_ = false;
        for (LiveBlock &b : live_)
            for (UInt32 k = 0; k <= b.refs; k++)
                zemMempoolFree(b.p);
        live_.clear();
        if (sub_) {
            verifyPool(sub_);
            fuzz::require(pooltest::everyChunkOneFreeBlock(sub_), "a sub-pool chunk is not one free block after freeing everything");
            fuzz::require(zemMempoolDelete(sub_) == 0, "sub-pool deletion");
            sub_ = nullptr;
        }
        verifyPool(pool_);
        fuzz::require(pooltest::everyChunkOneFreeBlock(pool_), "a chunk is not one free block after freeing everything");
        MempoolInfo info;
        fuzz::require(zemMempoolGetInfo(pool_, &info) == 0, "info");
        fuzz::require(info.nbFreeBlocks == info.nbChunks && info.nbUsedBlocks == info.nbChunks,
                      "blocks remain after freeing everything");
        fuzz::require(zemMempoolDelete(pool_) == 0, "deletion");
        fuzz::require(chunksTaken_ == chunksGiven_, "chunks not given back");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::machineUp();
    fuzz::Input in(data, size);
    Sequence(in).run();
    return 0;
}
