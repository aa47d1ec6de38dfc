// Operation sequences on a memory pool of its own (host chunks): allocate,
// allocate aligned, reallocate, take a reference, free. After every step the
// pool passes zemMempoolCheck, every live block keeps its contents and lies
// apart from every other, and at the end every chunk goes back.
#include <algorithm>
#include <vector>

#include "fuzz/fuzz.h"

namespace {

// The model of one block: n bytes at p, all holding mark. refs counts the references beyond the
// first, so the block takes refs + 1 frees to go.
struct Live {
    unsigned char *p;
    UInt32 n;
    unsigned char mark;
    UInt32 refs;
};

// Counts the pool's calls for host memory and its returns; the two must match once the pool is
// deleted.
struct Chunks {
    UInt32 taken = 0;
    UInt32 given = 0;
};

Pointer chunkMalloc(UInt32 *size, Pointer data)
{
    static_cast<Chunks *>(data)->taken++;
    // aligned_alloc wants a size that is a multiple of the alignment, so 2049 becomes 2056. The
    // pool's own *size is left alone.
    return std::aligned_alloc(8, (*size + 7) & ~7u);
}

void chunkFree(Pointer memory, Pointer data)
{
    static_cast<Chunks *>(data)->given++;
    std::free(memory);
}

void fill(const Live &b) { std::fill(b.p, b.p + b.n, b.mark); }

void checkLive(const std::vector<Live> &live)
{
    for (const Live &b : live)
        fuzz::require(std::all_of(b.p, b.p + b.n, [&](unsigned char c) { return c == b.mark; }),
                      "a live block lost its contents");
}

// Takes a new block into the model. The overlap check runs before the block joins the list, as it
// would otherwise collide with itself, and the fill comes last so that later steps can check its
// bytes.
void adopt(std::vector<Live> &live, Pointer p, UInt32 n, UInt32 alignment, unsigned char mark)
{
    unsigned char *q = static_cast<unsigned char *>(p);
    fuzz::require(reinterpret_cast<std::uintptr_t>(q) % alignment == 0, "misaligned block");
    for (const Live &b : live)
        fuzz::require(q + n <= b.p || b.p + b.n <= q, "two live blocks overlap");
    live.push_back({q, n, mark, 0});
    fill(live.back());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::machineUp();
    fuzz::Input in(data, size);
    // The pool keeps reporting to this through the callbacks' data pointer, so it must outlive
    // zemMempoolDelete.
    Chunks chunks;
    zemMempool pool = nullptr;
    char name[] = "fuzz";
    // From 2048 to 18431 bytes, while requests reach 4999: some pools meet requests larger than
    // their chunk size.
    UInt32 chunkSize = 2048 + in.below(16384);
    fuzz::require(zemMempoolCreate(name, chunkSize, chunkMalloc, chunkFree, &chunks, &pool) == 0, "create");
    std::vector<Live> live;
    unsigned char mark = 1;

    while (in.more()) {
        UInt32 op = in.below(6);
        UInt32 n = in.below(op == 0 ? 600 : 5000);
        // With 64 live blocks, operations 0 to 2 fall through to the last branch and free a block
        // instead.
        if (op <= 1 && live.size() < 64) {
            adopt(live, zemMempoolMalloc(pool, n), n, 8, mark++);
        } else if (op == 2 && live.size() < 64) {
            // Powers of two from 8 to 4096.
            UInt32 alignment = 1u << (3 + in.below(10));
            adopt(live, zemMempoolAlign(pool, alignment, n), n, alignment, mark++);
        } else if (!live.empty()) {
            std::size_t i = in.below(static_cast<UInt32>(live.size()));
            Live &b = live[i];
            if (op == 3 && b.refs == 0) {
                // Copied out because the erase invalidates b. The old entry must also leave before
                // adopt runs: a block resized in place would seem to overlap itself.
                Live moved = b;
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
                unsigned char *q = static_cast<unsigned char *>(zemMempoolRealloc(moved.p, n));
                // n can be 0 here, and even then a block is expected.
                fuzz::require(q != nullptr, "reallocation failed");
                // Only the common part must survive: 100 to 40 bytes and 40 to 100 both check 40.
                UInt32 kept = std::min(moved.n, n);
                fuzz::require(std::all_of(q, q + kept, [&](unsigned char c) { return c == moved.mark; }),
                              "reallocation lost the contents");
                adopt(live, q, n, 1, mark++);
            } else if (op == 4 && b.refs < 3) {
                fuzz::require(zemMempoolIncRefCount(b.p) == 0, "reference refused");
                b.refs++;
            } else {
                // With extra references this gives up just one: the entry stays and its contents
                // must still hold. Operation 3 on a shared block and operation 4 at three extra
                // references end here too.
                zemMempoolFree(b.p);
                if (b.refs > 0)
                    b.refs--;
                else
                    live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        fuzz::require(zemMempoolCheck(pool) == 0, "zemMempoolCheck failed");
        checkLive(live);
    }
    // A block with refs 2 is freed three times, for r = 0, 1 and 2.
    for (const Live &b : live)
        for (UInt32 r = 0; r <= b.refs; r++)
            zemMempoolFree(b.p);
    MempoolInfo info{};
    fuzz::require(zemMempoolGetInfo(pool, &info) == 0, "info");
    // One block per chunk, its end block, still counts as used when all the others are free.
    fuzz::require(info.nbUsedBlocks == info.nbChunks, "blocks left in use after freeing all");
    zemMempoolDelete(pool);
    fuzz::require(chunks.taken == chunks.given, "chunks not given back");
    return 0;
}
