// Operation sequences on an external pool of a shape drawn from the input:
// allocate, allocate aligned, free what was allocated, free addresses that
// were not. Every address handed out lies in the range, is aligned as asked
// and apart from every live one; freeing outside the range is refused; the
// bookkeeping goes back to the default pool at the deletion.
#include <map>

#include "fuzz/fuzz.h"

#include "osal/extmempool.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::machineUp();
    std::uint64_t before = fuzz::defaultPoolUse();
    fuzz::Input in(data, size);
    const UInt32 start = 0x10000000u + (in.below(256) << 12);
    const UInt32 bytes = 0x4000u + (in.below(256) << 12);
    zemExtMempool pool = nullptr;
    UInt32 code = zemExtMempoolCreate(start, bytes, in.below(5), 3 + in.below(6), 4 + in.below(7), &pool);
    if (code != 0) {
        fuzz::require(pool == nullptr && (code == EXTMEM_BAD_ARGUMENT || code == EXTMEM_NO_MEMORY),
                      "a refused creation leaves no pool");
        fuzz::require(fuzz::defaultPoolUse() == before, "a refused creation took default pool blocks");
        return 0;
    }
    std::map<UInt32, UInt32> live;  // address -> bytes asked

    while (in.more()) {
        UInt32 op = in.below(5);
        UInt32 n = 1 + in.below(in.below(4) == 0 ? bytes : 4096);
        UInt32 address = 0, alignment = 1;
        if (op <= 1) {
            code = zemExtMempoolMalloc(pool, n, &address);
        } else if (op == 2) {
            alignment = 1u << in.below(16);
            code = zemExtMempoolAlign(pool, n, alignment, &address);
        } else if (op == 3 && !live.empty()) {
            auto at = live.begin();
            std::advance(at, in.below(static_cast<UInt32>(live.size())));
            fuzz::require(zemExtMempoolFree(pool, at->first) == 0, "a live buffer's free refused");
            live.erase(at);
            continue;
        } else {
            UInt32 outside = in.below(2) ? start - 1 - in.below(4096) : start + bytes + in.below(4096);
            fuzz::require(zemExtMempoolFree(pool, outside) == EXTMEM_BAD_ARGUMENT, "a free outside the range");
            continue;
        }
        fuzz::require(code == 0 || code == EXTMEM_TOO_BIG, "allocation's code");
        if (code != 0 || address == 0)
            continue;
        fuzz::require(address >= start && address - start + n <= bytes, "a buffer outside the range");
        fuzz::require(address % alignment == 0, "misaligned buffer");
        auto next = live.lower_bound(address);
        fuzz::require(next == live.end() || address + n <= next->first, "overlaps the next live buffer");
        if (next != live.begin()) {
            auto prev = std::prev(next);
            fuzz::require(prev->first + prev->second <= address, "overlaps the previous live buffer");
        }
        live[address] = n;
    }
    zemExtMempoolDelete(pool);
    fuzz::require(fuzz::defaultPoolUse() == before, "default pool blocks left taken");
    return 0;
}
