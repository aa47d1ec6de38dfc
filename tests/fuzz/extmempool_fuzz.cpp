// Operation sequences on an external pool whose creation parameters come
// from the input: ranges that start at 0, near 2^32 or anywhere, sizes that
// end at 2^32 or wrap past it, every granule order and buffer order. The
// creation's code agrees with a model of the refusals and, when it
// succeeds, the layout with a model computed without 32-bit wrapping. Then
// allocate, allocate aligned, free what was allocated, free addresses that
// were not: every address handed out is not 0, lies in the range, is
// aligned as asked (aligned ones come from the big pool) and apart from
// every live one; only oversized requests are refused; freeing outside the
// range is refused; after every step the runs tile the granules, the
// free-buffer counts match the maps and the count of allocations matches
// what is held. Once everything is freed every sub-pool is free and the big
// pool's whole capacity can be had at its start; the bookkeeping goes back
// to the default pool at the deletion.
#include <iterator>
#include <map>

#include "fuzz/fuzz.h"

#include "osal/extmempool.h"
#include "Libraries/Osal/mem/extMempoolLayout.h"

namespace {

// The range's first address: 0, near 0, near 2^32, or anywhere.
UInt32 startOf(fuzz::Input &in)
{
    switch (in.below(5)) {
    case 0:
        return 0;
    case 1:
        return in.below(16) << in.below(24);
    case 2:
        return 0u - (in.below(4096) << in.below(20));
    case 3:
        return in.word();
    default:
        return 0x10000000u + (in.below(256) << 12);
    }
}

// The range's length: ending at 2^32, just past it, anywhere, or small.
UInt32 sizeOf(fuzz::Input &in, UInt32 start)
{
    switch (in.below(5)) {
    case 0:
        return 0u - start;
    case 1:
        return 0u - start + 1 + in.below(1u << 16);
    case 2:
        return in.word();
    case 3:
        return in.below(16) << in.below(32);
    default:
        return 0x4000u + (in.below(256) << 12);
    }
}

struct Layout {
    UInt64 subStart[8], subEnd[8], subBuffers[8];
    UInt64 bigStart, bigGranules;
    UInt64 bookkeeping;  // bytes of maps and run table
};

UInt64 roundUp(UInt64 value, UInt32 order) { return (value + (1ull << order) - 1) >> order << order; }

// The layout in 64 bits; false when a sub-pool does not fit in the range.
bool layOut(UInt64 start, UInt64 size, UInt32 subs, UInt32 firstOrder, UInt32 granuleOrder, Layout &l)
{
    const UInt64 end = start + size, granule = 1ull << granuleOrder;
    UInt64 at = roundUp(start, granuleOrder);
    l.bookkeeping = 0;
    for (UInt32 k = 0; k < subs; k++) {
        UInt32 order = firstOrder + 2 * k;
        l.subStart[k] = k == 0 ? roundUp(start, firstOrder) : l.subEnd[k - 1];
        if (k == 0) {
            l.subEnd[0] = roundUp(l.subStart[0] + granule, granuleOrder);
            l.subBuffers[0] = (l.subEnd[0] - l.subStart[0]) >> order;
        } else {
            l.subBuffers[k] = order < 32 ? (2 * k * granule) >> order : 0;
            l.subEnd[k] = l.subStart[k] + (l.subBuffers[k] << order);
        }
        if (l.subEnd[k] > end)
            return false;
        l.bookkeeping += l.subBuffers[k];
        at = l.subEnd[k];
    }
    l.bigStart = at;
    l.bigGranules = at <= end ? (end - at) >> granuleOrder : 0;
    l.bookkeeping += 4 * l.bigGranules;
    return true;
}

// The runs tile the granules, the free-buffer counts match the maps, and
// the count of allocations matches what is held.
void requireConsistent(const zemExtMempool pool, UInt32 held)
{
    for (UInt32 k = 0; k < pool->nbSubMempools; k++) {
        const SubMempool &sub = pool->subMempools[k];
        UInt32 free = 0;
        for (UInt32 i = 0; i < sub.nbBuffers; i++) {
            fuzz::require(sub.bufferMap[i] == 0 || sub.bufferMap[i] == SUB_BUFFER_IN_USE, "a buffer map byte");
            free += sub.bufferMap[i] == 0;
        }
        fuzz::require(free == sub.nbFreeBuffers, "a sub-pool's free count differs from its map");
    }
    const BigMempool &big = pool->bigMempool;
    UInt32 covered = 0;
    while (covered < big.nbBuffers) {
        Int32 e = big.runTable[covered];
        fuzz::require(e != 0, "a run of length 0");
        covered += e > 0 ? UInt32(e) : UInt32(-e);
    }
    fuzz::require(covered == big.nbBuffers, "the runs do not tile the granules");
    fuzz::require(pool->allocated == held, "the count of allocations differs from what is held");
}

// Creates the pool of the input's parameters; null when refused, after
// checking the refusal against the model.
zemExtMempool create(fuzz::Input &in, std::uint64_t before)
{
    const UInt32 start = startOf(in);
    const UInt32 size = sizeOf(in, start);
    const UInt32 subs = in.below(6), firstOrder = in.below(34), granuleOrder = in.below(33);
    zemExtMempool pool = reinterpret_cast<zemExtMempool>(0x1234);
    UInt32 code = zemExtMempoolCreate(start, size, subs, firstOrder, granuleOrder, &pool);

    const bool tooSmall = granuleOrder > 28 || Int32(5u << granuleOrder) > Int32(size);
    const bool badOrder = subs > 0 && firstOrder >= 32;
    const bool badRange = start == 0 || UInt64(start) + size > 0x100000000ull;
    Layout l{};
    const bool fits = !tooSmall && !badOrder && layOut(start, size, subs, firstOrder, granuleOrder, l);
    if (tooSmall || badOrder || badRange) {
        fuzz::require(code == EXTMEM_BAD_ARGUMENT, "a range that must be refused with 3");
    } else if (!fits || l.bigGranules == 0) {
        fuzz::require(code == EXTMEM_NO_MEMORY, "a layout without room for the big pool must be refused with 2");
    } else {
        fuzz::require(code == 0 || (code == EXTMEM_NO_MEMORY && l.bookkeeping > 0x10000),
                      "a creation whose bookkeeping the default pool holds refused");
    }
    if (code != 0) {
        fuzz::require(pool == nullptr, "a refused creation leaves no pool");
        fuzz::require(fuzz::defaultPoolUse() == before, "a refused creation took default pool blocks");
        return nullptr;
    }
    for (UInt32 k = 0; k < subs; k++) {
        const SubMempool &sub = pool->subMempools[k];
        fuzz::require(sub.start == l.subStart[k] && sub.end == l.subEnd[k] && sub.nbBuffers == l.subBuffers[k] &&
                          sub.nbFreeBuffers == sub.nbBuffers && sub.lastIndex == 0,
                      "a sub-pool's layout");
    }
    fuzz::require(pool->bigMempool.start == l.bigStart && pool->bigMempool.nbBuffers == l.bigGranules,
                  "the big pool's layout");
    requireConsistent(pool, 0);
    return pool;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::machineUp();
    std::uint64_t before = fuzz::defaultPoolUse();
    fuzz::Input in(data, size);
    zemExtMempool pool = create(in, before);
    if (pool == nullptr)
        return 0;
    const UInt32 start = pool->startMem, bytes = pool->size;
    const UInt32 granule = 1u << pool->granularityOrder;
    std::map<UInt32, UInt32> live;  // address -> bytes asked

    while (in.more()) {
        UInt32 op = in.below(5);
        UInt32 n = in.below(in.below(4) == 0 ? 40 * granule : 4 * granule);
        UInt32 address = 0, alignment = 1;
        UInt32 code;
        if (op <= 1) {
            code = zemExtMempoolMalloc(pool, n, &address);
        } else if (op == 2) {
            alignment = 1u << in.below(20);
            code = zemExtMempoolAlign(pool, n, alignment, &address);
        } else if (op == 3 && !live.empty()) {
            auto at = live.begin();
            std::advance(at, in.below(static_cast<UInt32>(live.size())));
            fuzz::require(zemExtMempoolFree(pool, at->first) == 0, "a live buffer's free refused");
            live.erase(at);
            requireConsistent(pool, static_cast<UInt32>(live.size()));
            continue;
        } else {
            UInt64 outside = in.below(2) ? UInt64(start) - 1 - in.below(4096) : UInt64(start) + bytes + in.below(4096);
            if (outside < 0x100000000ull)
                fuzz::require(zemExtMempoolFree(pool, UInt32(outside)) == EXTMEM_BAD_ARGUMENT,
                              "a free outside the range");
            requireConsistent(pool, static_cast<UInt32>(live.size()));
            continue;
        }
        fuzz::require(code == 0 || code == EXTMEM_TOO_BIG, "only oversized requests are refused");
        if (code == 0 && address != 0) {
            UInt64 last = UInt64(address) + (n ? n : 1);
            fuzz::require(address >= start && last <= UInt64(start) + bytes, "a buffer outside the range");
            fuzz::require(address % alignment == 0, "misaligned buffer");
            fuzz::require(op != 2 || address >= pool->bigMempool.start, "an aligned request served by a sub-pool");
            auto next = live.lower_bound(address);
            fuzz::require(next == live.end() || last <= next->first, "overlaps the next live buffer");
            if (next != live.begin()) {
                auto prev = std::prev(next);
                fuzz::require(UInt64(prev->first) + (prev->second ? prev->second : 1) <= address,
                              "overlaps the previous live buffer");
            }
            live[address] = n;
        }
        requireConsistent(pool, static_cast<UInt32>(live.size()));
    }
    for (const auto &held : live)
        fuzz::require(zemExtMempoolFree(pool, held.first) == 0, "a live buffer's free refused");
    requireConsistent(pool, 0);
    for (UInt32 k = 0; k < pool->nbSubMempools; k++)
        fuzz::require(pool->subMempools[k].nbFreeBuffers == pool->subMempools[k].nbBuffers,
                      "a sub-pool buffer stays taken after every free");
    // Aligned to a granule: from the big pool, whatever the sub-pools' buffers.
    UInt32 whole = 0;
    fuzz::require(zemExtMempoolAlign(pool, pool->bigMempool.nbBuffers << pool->bigMempool.granularityOrder, granule,
                                     &whole) == 0 &&
                      whole == pool->bigMempool.start,
                  "the big pool's whole capacity cannot be had once everything is free");
    fuzz::require(zemExtMempoolFree(pool, whole) == 0, "the whole big pool's free refused");
    // Unaligned, from the big pool too when no sub-pool's buffers are as large.
    const UInt32 capacity = pool->bigMempool.nbBuffers << pool->bigMempool.granularityOrder;
    bool subPoolTakesIt = false;
    for (UInt32 k = 0; k < pool->nbSubMempools; k++)
        subPoolTakesIt = subPoolTakesIt || (pool->subMempools[k].bufferOrder < 32 &&
                                            capacity <= 1u << pool->subMempools[k].bufferOrder &&
                                            pool->subMempools[k].nbBuffers > 0);
    if (!subPoolTakesIt)
        fuzz::require(zemExtMempoolMalloc(pool, capacity, &whole) == 0 && whole == pool->bigMempool.start,
                      "a request of the big pool's capacity not served at its start");
    zemExtMempoolDelete(pool);
    fuzz::require(fuzz::defaultPoolUse() == before, "default pool blocks left taken");
    return 0;
}
