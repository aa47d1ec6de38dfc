// Operation sequences on a range map against a model of every key: ranges
// defined and undefined near 0 and at the top of the key space (ranges
// whose end lies past 0xFFFFFFFF are refused). After every step every key of both
// regions has its model value; nothing of the default pool stays taken.
#include <algorithm>
#include <vector>

#include "fuzz/fuzz.h"

#include "osal/rangemap.h"

namespace {

constexpr UInt32 regionKeys = 1024;
constexpr UInt32 topStart = 0u - regionKeys;  // the last regionKeys keys

// Key index i of the model (two regions of regionKeys keys each).
UInt32 keyOf(UInt32 i) { return i < regionKeys ? i : topStart + (i - regionKeys); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::machineUp();
    std::uint64_t before = fuzz::defaultPoolUse();
    fuzz::Input in(data, size);
    RangeMap *map = rangemapCreate();
    std::vector<UInt32> model(2 * regionKeys, 0);

    while (in.more()) {
        bool define = in.below(3) != 0;
        UInt32 index = in.below(2 * regionKeys);
        KeyRange range{keyOf(index), in.below(in.below(8) == 0 ? 2000 : 64)};
        // The low region's ranges end within it: every key that may have a value is in the model.
        if (index < regionKeys)
            range.length = std::min(range.length, regionKeys - index);
        UInt32 value = 1 + in.below(7);
        // A range whose end, start + length, lies past 0xFFFFFFFF is refused and changes nothing.
        bool refused = std::uint64_t(range.start) + range.length > 0xFFFFFFFFu;
        if (define)
            rangemapDefine(map, &range, reinterpret_cast<Pointer>(static_cast<std::uintptr_t>(value)));
        else
            rangemapUndefine(map, &range);
        if (!refused)
            for (UInt32 i = 0; i < 2 * regionKeys; i++)
                if (keyOf(i) - range.start < range.length)
                    model[i] = define ? value : 0;
        for (UInt32 i = 0; i < 2 * regionKeys; i++)
            fuzz::require(reinterpret_cast<std::uintptr_t>(rangemapApply(map, keyOf(i))) == model[i],
                          "a key's value differs from the model");
        bool empty = true;
        for (UInt32 v : model)
            empty = empty && v == 0;
        fuzz::require(rangemapIsEmpty(map) == (empty ? 1u : 0u), "emptiness");
    }
    rangemapDelete(map);
    fuzz::require(fuzz::defaultPoolUse() == before, "default pool blocks left taken");
    return 0;
}
