// Operation sequences on a range map against a model of breakpoints over
// the whole key space: ranges defined and undefined near 0, at the top of
// the key space, short runs scattered with gaps, and keys on and around
// power-of-eight boundaries anywhere (ranges whose end lies past 0xFFFFFFFF
// are refused). After every step the traversal gives exactly the model's
// maximal runs; every key of the two regions at the ends of the key space,
// every breakpoint with its neighbours, and keys spread over the range and
// just outside it have their model values; emptiness agrees, and the tree
// keeps its invariants (for maps never given the value 0). Some steps run
// with the default pool full: a call that needs no new block completes and
// keeps nothing; one that needs a block ends with the fatal message and
// leaves the tree exactly as it was. At the end nothing of the default pool
// stays taken.
#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "fuzz/fuzz.h"

#include "osal/rangemap.h"
#include "rangemap/calls.h"

namespace {

constexpr UInt32 regionKeys = 1024;
constexpr UInt32 topStart = 0u - regionKeys;  // the last regionKeys keys

// Key index i of the two regions of regionKeys keys each.
UInt32 keyOf(UInt32 i) { return i < regionKeys ? i : topStart + (i - regionKeys); }

struct Run {
    UInt32 start, length, value;
    bool operator==(const Run &other) const
    {
        return start == other.start && length == other.length && value == other.value;
    }
};

// The content as a map of breakpoints: each key maps to the value from it
// up to the next key (0: no value). Key 0 is always present.
class Model {
public:
    Model() { points_[0] = 0; }

    UInt32 at(UInt32 key) const { return std::prev(points_.upper_bound(key))->second; }

    // Keys lo .. end - 1 get value; end <= 2^32 - 1.
    void assign(UInt32 lo, UInt32 end, UInt32 value)
    {
        if (lo == end)
            return;
        UInt32 after = at(end);
        points_.erase(points_.lower_bound(lo), points_.lower_bound(end));
        points_[lo] = value;
        points_.emplace(end, after);
        for (auto it = std::next(points_.begin()); it != points_.end();) {
            if (std::prev(it)->second == it->second)
                it = points_.erase(it);
            else
                ++it;
        }
    }

    std::vector<Run> runs() const
    {
        std::vector<Run> result;
        for (auto it = points_.begin(); it != points_.end(); ++it) {
            if (it->second == 0)
                continue;
            auto next = std::next(it);
            UInt32 end = next == points_.end() ? 0 : next->first;
            result.push_back({it->first, end - it->first, it->second});
        }
        return result;
    }

    // Keys worth probing: every breakpoint and its neighbours.
    std::vector<UInt32> edges() const
    {
        std::vector<UInt32> keys;
        for (const auto &point : points_)
            for (UInt32 d : {0u - 1, 0u, 1u})
                keys.push_back(point.first + d);
        return keys;
    }

private:
    std::map<UInt32, UInt32> points_;
};

// A range in one of the key profiles.
KeyRange rangeOf(fuzz::Input &in)
{
    KeyRange range{};
    switch (in.below(5)) {
    case 0: {  // in the two regions at the ends of the key space
        UInt32 index = in.below(2 * regionKeys);
        range = {keyOf(index), in.below(in.below(8) == 0 ? 2000 : 64)};
        if (index < regionKeys)
            range.length = std::min(range.length, regionKeys - index);
        break;
    }
    case 1:  // small keys, short runs scattered with gaps
        range = {in.below(3000), in.below(4) == 0 ? in.below(1500) : in.below(70)};
        break;
    case 2:  // single short runs on power-of-eight boundaries
        range = {in.below(1u << (3 * (1 + in.below(5)))), 1 + in.below(12)};
        break;
    case 3: {  // starts and lengths on and around any level's boundaries
        UInt32 align = 1u << (3 * in.below(11));
        range.start = (in.word() & ~(align - 1)) + in.below(3) - 1;
        UInt32 unit = 1u << (3 * in.below(11));
        range.length = unit * (1 + in.below(9)) + in.below(3) - 1;
        break;
    }
    default:  // near the top, also past it
        range = {0xFFFFFFFFu - in.below(5000), in.below(3000)};
        break;
    }
    return range;
}

// The tree as words, depth first: what a failed call must leave as it was.
void flatten(const RangeBlock *block, std::vector<std::uintptr_t> &out)
{
    out.push_back(block->base);
    out.push_back(static_cast<std::uintptr_t>(block->shift));
    for (UInt32 i = 0; i < 8; i++) {
        out.push_back(block->isValue[i]);
        if (block->isValue[i] || block->slots[i].child == nullptr)
            out.push_back(reinterpret_cast<std::uintptr_t>(block->slots[i].value));
        else
            flatten(block->slots[i].child, out);
    }
}

std::vector<std::uintptr_t> tree(const RangeMap *map)
{
    std::vector<std::uintptr_t> out;
    if (map->root != nullptr)
        flatten(map->root, out);
    return out;
}

UInt32 slotFirstKey(const RangeBlock *block, UInt32 i) { return block->base + (i << block->shift); }
UInt32 slotLastKey(const RangeBlock *block, UInt32 i) { return slotFirstKey(block, i) + ((1u << block->shift) - 1); }

// The invariants of the block and those below it, for maps that were never
// given the value 0. lo..hi is the span of the parent slot.
void requireSound(RangeMap *map, const RangeBlock *block, bool isRoot, UInt32 lo, UInt32 hi)
{
    fuzz::require(block->shift >= 0 && block->shift <= 30 && block->shift % 3 == 0, "a block's level");
    if (block->shift == 30) {
        fuzz::require(isRoot, "only the root can be of level 30");
        fuzz::require(block->base == 0, "a level-30 block's base");
        for (UInt32 i = 4; i < 8; i++)
            fuzz::require(block->isValue[i] == 0 && block->slots[i].value == nullptr,
                          "slots 4 to 7 of a level-30 block are empty");
    } else {
        UInt32 span = 8u << block->shift;
        fuzz::require(block->base % span == 0, "a base off its span");
        fuzz::require(block->base >= lo && block->base + (span - 1) <= hi, "a block outside its parent slot");
    }
    UInt32 values = 0, children = 0, onlyChildSlot = 0;
    bool allEqual = true;
    for (UInt32 i = 0; i < 8; i++) {
        fuzz::require(block->isValue[i] <= 1, "a flag other than 0 or 1");
        allEqual = allEqual && block->slots[i].value == block->slots[0].value;
        if (block->isValue[i]) {
            fuzz::require(block->slots[i].value != nullptr, "a value 0 in a map never given 0");
            values++;
        } else if (block->slots[i].child != nullptr) {
            const RangeBlock *child = block->slots[i].child;
            fuzz::require(child->shift < block->shift, "a child is of a lower level");
            children++;
            onlyChildSlot = i;
            requireSound(map, child, false, slotFirstKey(block, i), slotLastKey(block, i));
        }
    }
    fuzz::require(values + children > 0, "an empty block");
    fuzz::require(isRoot || !allEqual, "a foldable block");
    fuzz::require(values > 0 || children != 1 || rangemapApply(map, slotLastKey(block, onlyChildSlot)) != nullptr,
                  "a block without values and one child whose slot's last key has no value");
}

std::vector<Run> runsOf(RangeMap *map)
{
    std::vector<Run> runs;
    rangemapTraverse(
        map,
        [](Pointer run, Pointer value, Pointer data) {
            auto *range = static_cast<KeyRange *>(run);
            static_cast<std::vector<Run> *>(data)->push_back(
                {range->start, range->length, static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(value))});
        },
        &runs);
    return runs;
}

UInt32 valueAt(RangeMap *map, UInt32 key)
{
    return static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(rangemapApply(map, key)));
}

using rangemaptest::Call;
using rangemaptest::callBody;

// The call with the default pool full: true when it completed (it kept no
// block), false when it ended with the fatal message (the tree as it was).
bool callWithPoolFull(Call &call)
{
    std::vector<std::uintptr_t> before = tree(call.map);
    fuzz::FullPool full;
    std::uint64_t use = fuzz::defaultPoolUse();
    bool raised = fuzz::raises(callBody, &call);
    std::uint64_t after = fuzz::defaultPoolUse();
    full.release();
    fuzz::require((after & 0xFFFFFFFFu) <= (use & 0xFFFFFFFFu), "a call with the pool full kept blocks");
    if (raised) {
        fuzz::require(after == use, "a failed call kept or gave back blocks");
        fuzz::require(tree(call.map) == before, "a failed call changed the tree");
    }
    return !raised;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::machineUp();
    std::uint64_t before = fuzz::defaultPoolUse();
    fuzz::Input in(data, size);
    const bool zeros = in.below(4) == 0;  // the value 0 may be defined
    RangeMap *map = rangemapCreate();
    Model model;

    while (in.more()) {
        Call call{map, in.below(3) != 0, rangeOf(in), 0};
        call.value = (zeros ? 0 : 1) + in.below(zeros ? 8 : 7);
        const bool full = in.below(8) == 0;
        // A range whose end, start + length, lies past 0xFFFFFFFF is refused and changes nothing.
        const bool refused = std::uint64_t(call.range.start) + call.range.length > 0xFFFFFFFFu;
        bool done = true;
        if (full)
            done = callWithPoolFull(call);
        else
            callBody(&call);
        if (done && !refused)
            model.assign(call.range.start, call.range.start + call.range.length, call.define ? call.value : 0);

        std::vector<Run> expected = model.runs();
        fuzz::require(runsOf(map) == expected, "the runs differ from the model");
        for (UInt32 i = 0; i < 2 * regionKeys; i++)
            fuzz::require(valueAt(map, keyOf(i)) == model.at(keyOf(i)), "a key's value differs from the model");
        for (UInt32 key : model.edges())
            fuzz::require(valueAt(map, key) == model.at(key), "a breakpoint's value differs from the model");
        // Keys spread over the range and just outside it.
        const UInt32 spread = call.range.length > 0xFFFFFF00u ? 0xFFFFFF00u : call.range.length + 2;
        for (UInt32 probe = 0; probe <= 16; probe++) {
            UInt32 key = call.range.start - 1 + static_cast<UInt32>(UInt64(spread - 1) * probe / 16);
            fuzz::require(valueAt(map, key) == model.at(key), "a key in or beside the range differs from the model");
        }
        if (!zeros) {
            fuzz::require(rangemapIsEmpty(map) == (expected.empty() ? 1u : 0u), "emptiness");
            if (map->root != nullptr)
                requireSound(map, map->root, true, 0, 0xFFFFFFFFu);
        }
    }
    rangemapDelete(map);
    fuzz::require(fuzz::defaultPoolUse() == before, "default pool blocks left taken");
    return 0;
}
