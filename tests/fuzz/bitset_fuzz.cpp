// Operation sequences on two bit sets against std::set: insert, remove,
// ranges, purge, empty, and the set algebra between the two. After every
// step size, membership of the keys touched, the first element and the
// traversal agree with the model; nothing of the default pool stays taken.
#include <algorithm>
#include <iterator>
#include <set>

#include "fuzz/fuzz.h"

#include "osal/bitset.h"

namespace {

using Model = std::set<UInt32>;

// The elements of one input lie within 4096 of a base near 0, near 2^20
// or at the top of the word: a set's words span its elements.
UInt32 baseOf(fuzz::Input &in)
{
    // The last base leaves exactly 4096 values: 0xFFFFF000 + 4095 is 0xFFFFFFFF, the largest
    // element.
    static const UInt32 bases[] = {0, 1u << 20, 0xFFFFF000u};
    return bases[in.below(3)];
}

// The element travels in the pointer's own value, so it is cast back and not dereferenced.
void collect(Pointer element, Pointer data)
{
    static_cast<Model *>(data)->insert(static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(element)));
}

void agree(BitSet *set, const Model &model)
{
    fuzz::require(bitSetSize(set) == model.size(), "size");
    // An empty set answers 0xFFFFFFFF, which is also a possible element at the top base; the size
    // and traversal checks tell the two apart.
    fuzz::require(bitSetFirst(set) == (model.empty() ? 0xFFFFFFFFu : *model.begin()), "first element");
    Model seen;
    bitSetTraverse(set, collect, &seen);
    fuzz::require(seen == model, "traversal");
}

void removeRange(Model &model, UInt32 from, UInt32 to)
{
    // Both ends are included: 5 to 7 erases 5, 6 and 7. With from above to, the two iterators
    // would not form a valid range for erase.
    if (from <= to)
        model.erase(model.lower_bound(from), model.upper_bound(to));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::machineUp();
    // Read after machineUp, so that what the module's load took is not charged to this sequence.
    std::uint64_t before = fuzz::defaultPoolUse();
    fuzz::Input in(data, size);
    const UInt32 base = baseOf(in);
    BitSet *sets[2] = {bitSetCreate(), bitSetCreate()};
    Model models[2];

    while (in.more()) {
        // A step draws all four values whether its operation uses them or not: six bytes, and one
        // more for operation 6. The last step may run past the input and read zeros.
        UInt32 op = in.below(10), which = in.below(2);
        BitSet *s = sets[which];
        Model &m = models[which];
        UInt32 e = base + in.below(4096);
        UInt32 to = e + in.below(300);
        // The sum can wrap at the top base: 0xFFFFFFF0 + 299 gives 0x11B, below e, so the range is
        // cut at the last element.
        if (to < e)
            to = 0xFFFFFFFFu;
        switch (op) {
        case 0:
        case 1:
            // The answer is 1 when e was already there, so it is compared before the model takes
            // e.
            fuzz::require(bitSetInsert(s, e) == (m.count(e) ? 1u : 0u), "insert's answer");
            m.insert(e);
            break;
        case 2:
            fuzz::require(bitSetRemove(s, e) == (m.count(e) ? 1u : 0u), "remove's answer");
            m.erase(e);
            break;
        case 3:
            bitSetInsertRange(s, e, to);
            // The end is tested after the insertion because to may be 0xFFFFFFFF, where k <= to
            // would hold for every k.
            for (UInt32 k = e;; k++) {
                m.insert(k);
                if (k == to)
                    break;
            }
            break;
        case 4:
            bitSetRemoveRange(s, e, to);
            removeRange(m, e, to);
            break;
        case 5:
            // The model stays as it is: a purge must not change what the set contains.
            bitSetPurge(s);
            break;
        case 6:
            // Only a draw of 0 out of four empties the set, which lets the sets grow over longer
            // sequences.
            if (in.below(4) == 0) {
                bitSetEmpty(s);
                m.clear();
            }
            break;
        case 7: {
            // The three results are sets of their own and are deleted below; otherwise the pool
            // check at the end would fail.
            BitSet *u = bitSetUnion(sets[0], sets[1]);
            BitSet *i = bitSetIntersection(sets[0], sets[1]);
            BitSet *d = bitSetDifference(sets[0], sets[1]);
            Model mu, mi, md;
            std::set_union(models[0].begin(), models[0].end(), models[1].begin(), models[1].end(),
                           std::inserter(mu, mu.end()));
            std::set_intersection(models[0].begin(), models[0].end(), models[1].begin(), models[1].end(),
                                  std::inserter(mi, mi.end()));
            std::set_difference(models[0].begin(), models[0].end(), models[1].begin(), models[1].end(),
                                std::inserter(md, md.end()));
            agree(u, mu);
            agree(i, mi);
            agree(d, md);
            fuzz::require(bitSetSubset(i, u) == 1, "intersection within union");
            fuzz::require(bitSetOverlaps(sets[0], sets[1]) == (mi.empty() ? 0u : 1u), "overlaps");
            bitSetDelete(u);
            bitSetDelete(i);
            bitSetDelete(d);
            break;
        }
        case 8: {
            BitSet *copy = bitSetCopy(s);
            fuzz::require(bitSetEqual(copy, s) == 1, "a copy equals its original");
            // The copy takes the other slot, whose old set is deleted first. The slot that s
            // points to is untouched, so s stays valid for the membership check below.
            bitSetDelete(sets[1 - which]);
            sets[1 - which] = copy;
            models[1 - which] = m;
            break;
        }
        default:
            // Here which picks the operation, not the set: both change sets[0] and only read
            // sets[1].
            if (which)
                bitSetInPlaceUnion(sets[0], sets[1]);
            else
                bitSetInPlaceDifference(sets[0], sets[1]);
            for (UInt32 k : models[1])
                which ? (void)models[0].insert(k) : (void)models[0].erase(k);
            break;
        }
        fuzz::require(bitSetElement(s, e) == (m.count(e) ? 1u : 0u), "membership");
        // Both sets are compared after each step, so a change that leaks into the operand not
        // meant to change is noticed too.
        agree(sets[0], models[0]);
        agree(sets[1], models[1]);
    }
    bitSetDelete(sets[0]);
    bitSetDelete(sets[1]);
    fuzz::require(fuzz::defaultPoolUse() == before, "default pool blocks left taken");
    return 0;
}
