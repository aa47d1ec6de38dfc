// Random allocations and frees against a model of the address ranges held:
// no two allocations overlap, each lies inside the range and respects its
// alignment, the bookkeeping keeps its invariants, and once everything is
// freed a request for the big pool's whole capacity succeeds.
#include <cstdint>
#include <iterator>
#include <map>

#include "extmem_fixture.h"
#include "support/random.h"

namespace {

using extmem::consistent;
using RandomUse = LoadedModule;

// One range to test: startMem and size are in bytes, while firstBufferOrder and granularityOrder
// are powers of two. An order of 12 gives granules of 1 << 12 = 4096 bytes, so the first
// configuration spans 0x100000 / 4096 = 256 granules.
struct Config {
    const char *name;
    UInt32 startMem, size, nbSubMempools, firstBufferOrder, granularityOrder;
};

struct Held {
    UInt32 end;        // first address behind the bytes asked for
    bool aligned;      // came from zemExtMempoolAlign
};

TEST_F(RandomUse, AllocationsNeverOverlapAndAllComesBack)
{
    const Config configs[] = {
        {"worked example", 0x100000, 0x100000, 3, 6, 12},
        {"unaligned range with a tail", 0x1234560, 0x41000, 2, 4, 10},
        {"big pool only", 0x40000000, 0x20000, 0, 0, 8},
        {"many sub-pools", 0xC0000, 0x80000, 5, 3, 11},
    };
    for (const Config &config : configs) {
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(::testing::Message() << config.name << ", seed " << seed);
            zemExtMempool pool = nullptr;
            ASSERT_EQ(zemExtMempoolCreate(config.startMem, config.size, config.nbSubMempools,
                                          config.firstBufferOrder, config.granularityOrder, &pool),
                      0u);
            const UInt32 end = config.startMem + config.size;
            const UInt32 granule = 1u << config.granularityOrder;
            support::Random random(seed);
            // The model, keyed by first address. The checks below keep its ranges disjoint, which
            // is why a new range needs comparing only with its two neighbours.
            std::map<UInt32, Held> held;

            for (int step = 0; step < 3000; step++) {
                UInt32 choice = random.next() % 100;
                // With something held, 40 steps in 100 free a random entry. With nothing held,
                // those choices fall through to an allocation, so the modulo below has no zero
                // divisor.
                if (choice < 40 && !held.empty()) {
                    auto it = std::next(held.begin(), random.next() % held.size());
                    ASSERT_EQ(zemExtMempoolFree(pool, it->first), 0u);
                    held.erase(it);
                } else {
                    // Odd choices ask for less than 4 granules, even ones for less than 40. With
                    // 4096-byte granules that is below 16384 or 163840 bytes. A size of 0 can come
                    // up in both.
                    UInt32 size = choice % 2 ? random.next() % (4 * granule) : random.next() % (40 * granule);
                    bool aligned = choice >= 85;
                    // Aligned requests take a power of two from 1 to 1 << 17 = 131072. Plain ones
                    // use 1, so that the modulo check below holds for them trivially.
                    UInt32 alignement = aligned ? 1u << (random.next() % 18) : 1;
                    UInt32 address = 0;
                    UInt32 code = aligned ? zemExtMempoolAlign(pool, size, alignement, &address)
                                          : zemExtMempoolMalloc(pool, size, &address);
                    if (code != 0) {
                        ASSERT_EQ(code, EXTMEM_TOO_BIG) << "only oversized requests are refused";
                        continue;
                    }
                    // Code 0 with address 0 counts as nothing allocated, so the model stays as it
                    // is.
                    if (address == 0)
                        continue;
                    // A request for 0 bytes is held as one byte. Otherwise its range would be
                    // empty, and a second buffer at the same address would pass the overlap check.
                    UInt32 last = address + (size ? size : 1);
                    ASSERT_GE(address, config.startMem);
                    ASSERT_LE(last, end);
                    ASSERT_EQ(address % alignement, 0u);
                    if (aligned) {
                        ASSERT_GE(address, pool->bigMempool.start) << "aligned requests never use a sub-pool";
                    }
                    // The first held range at or above the new address. The new range must end at
                    // or before it, and the range in front must end at or before the new address.
                    auto after = held.lower_bound(address);
                    if (after != held.end()) {
                        ASSERT_LE(last, after->first) << std::hex << address << " overlaps " << after->first;
                    }
                    if (after != held.begin()) {
                        ASSERT_LE(std::prev(after)->second.end, address)
                            << std::hex << address << " overlaps " << std::prev(after)->first;
                    }
                    held[address] = {last, aligned};
                }
                ASSERT_TRUE(consistent(pool, UInt32(held.size()))) << "step " << step;
            }

            for (const auto &h : held)
                ASSERT_EQ(zemExtMempoolFree(pool, h.first), 0u);
            ASSERT_TRUE(consistent(pool, 0));
            for (UInt32 k = 0; k < pool->nbSubMempools; k++)
                EXPECT_EQ(pool->subMempools[k].nbFreeBuffers, pool->subMempools[k].nbBuffers);
            // The model is empty here, so the big pool must have joined its free space into one
            // piece again, and that piece must begin at its first address.
            UInt32 whole = 0;
            EXPECT_EQ(zemExtMempoolMalloc(pool, pool->bigMempool.nbBuffers << config.granularityOrder, &whole), 0u);
            EXPECT_EQ(whole, pool->bigMempool.start);
            zemExtMempoolDelete(pool);
        }
    }
}

}  // namespace
