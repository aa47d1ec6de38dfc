// Operation sequences on two bit sets against std::set: insert, remove,
// ranges, purge, empty, copies, and the set algebra between the two, into
// new sets and in place. Elements lie near a base (0, 2^20 or the top of the
// word) or in clusters far apart above it, so that windows grow both ways
// and operands overlap in part. After every step each set's size is the
// number of one bits in its window, its traversal gives exactly the
// model's elements in ascending order, its first element agrees, and so do
// membership of the keys touched, subset, equality and overlap between the
// two; nothing of the default pool stays taken.
#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

#include "fuzz/fuzz.h"

#include "osal/bitset.h"
#include "osal/stdfun.h"

namespace {

using Model = std::set<UInt32>;

// The elements of one input lie above a base near 0, near 2^20 or at the
// top of the word: within 4096 of it, or (for a base below the top) in one
// of four clusters up to 202,500 above it.
UInt32 baseOf(fuzz::Input &in)
{
    static const UInt32 bases[] = {0, 1u << 20, 0xFFFFF000u, 0xFFFC0000u};
    return bases[in.below(4)];
}

UInt32 elementOf(fuzz::Input &in, UInt32 base)
{
    static const UInt32 clusters[] = {0, 3000, 40000, 200000};
    if (base == 0xFFFFF000u || in.below(2) == 0)
        return base + in.below(4096);
    return base + clusters[in.below(4)] + in.below(2500);
}

void collect(Pointer element, Pointer data)
{
    static_cast<std::vector<UInt32> *>(data)->push_back(static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(element)));
}

void agree(BitSet *set, const Model &model)
{
    fuzz::require(set->firstWord <= set->endWord, "the window");
    UInt32 bits = 0;
    for (Int32 i = set->firstWord; i < set->endWord; i++)
        bits += zemNrofBits(set->words[i]);
    fuzz::require(set->size == bits, "size is not the number of one bits");
    fuzz::require(bitSetSize(set) == model.size(), "size");
    fuzz::require(bitSetFirst(set) == (model.empty() ? 0xFFFFFFFFu : *model.begin()), "first element");
    std::vector<UInt32> seen;
    bitSetTraverse(set, collect, &seen);
    fuzz::require(seen == std::vector<UInt32>(model.begin(), model.end()), "traversal");
}

Model combined(const Model &a, const Model &b, int how)
{
    Model r;
    if (how == 0)
        std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::inserter(r, r.end()));
    else if (how == 1)
        std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(r, r.end()));
    else
        std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(r, r.end()));
    return r;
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
    std::uint64_t before = fuzz::defaultPoolUse();
    fuzz::Input in(data, size);
    const UInt32 base = baseOf(in);
    BitSet *sets[2] = {bitSetCreate(), bitSetCreate()};
    Model models[2];

    while (in.more()) {
        UInt32 op = in.below(10), which = in.below(2);
        BitSet *s = sets[which];
        Model &m = models[which];
        UInt32 e = elementOf(in, base);
        // Insertions span up to 300 elements, removals up to 3000.
        UInt32 to = e + in.below(op == 4 ? 3000 : 300);
        if (to < e)
            to = 0xFFFFFFFFu;
        switch (op) {
        case 0:
        case 1:
            fuzz::require(bitSetInsert(s, e) == (m.count(e) ? 1u : 0u), "insert's answer");
            m.insert(e);
            break;
        case 2:
            fuzz::require(bitSetRemove(s, e) == (m.count(e) ? 1u : 0u), "remove's answer");
            m.erase(e);
            break;
        case 3:
            bitSetInsertRange(s, e, to);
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
            bitSetPurge(s);
            break;
        case 6:
            if (in.below(4) == 0) {
                bitSetEmpty(s);
                m.clear();
            }
            break;
        case 7: {
            BitSet *u = bitSetUnion(sets[0], sets[1]);
            BitSet *i = bitSetIntersection(sets[0], sets[1]);
            BitSet *d = bitSetDifference(sets[which], sets[1 - which]);
            agree(u, combined(models[0], models[1], 0));
            agree(i, combined(models[0], models[1], 1));
            agree(d, combined(models[which], models[1 - which], 2));
            fuzz::require(bitSetSubset(i, u) == 1, "intersection within union");
            bitSetDelete(u);
            bitSetDelete(i);
            bitSetDelete(d);
            break;
        }
        case 8: {
            BitSet *copy = bitSetCopy(s);
            agree(copy, m);
            fuzz::require(bitSetEqual(copy, s) == 1, "a copy equals its original");
            bitSetDelete(sets[1 - which]);
            sets[1 - which] = copy;
            models[1 - which] = m;
            if (!m.empty() && in.below(2) == 0) {
                bitSetRemove(copy, *m.rbegin());
                models[1 - which].erase(*m.rbegin());
            }
            break;
        }
        default: {
            int how = static_cast<int>(in.below(3));
            BitSet *(*inPlace[])(BitSet *, BitSet *) = {bitSetInPlaceUnion, bitSetInPlaceIntersection,
                                                       bitSetInPlaceDifference};
            fuzz::require(inPlace[how](s, sets[1 - which]) == s, "an in-place operation's result");
            m = combined(m, models[1 - which], how);
            break;
        }
        }
        fuzz::require(bitSetElement(s, e) == (m.count(e) ? 1u : 0u), "membership");
        agree(sets[0], models[0]);
        agree(sets[1], models[1]);
        const Model &a = models[0], &b = models[1];
        fuzz::require(bitSetSubset(sets[0], sets[1]) == (std::includes(b.begin(), b.end(), a.begin(), a.end()) ? 1u : 0u),
                      "subset");
        fuzz::require(bitSetEqual(sets[0], sets[1]) == (a == b ? 1u : 0u), "equality");
        fuzz::require(bitSetOverlaps(sets[0], sets[1]) == (combined(a, b, 1).empty() ? 0u : 1u), "overlaps");
    }
    bitSetDelete(sets[0]);
    bitSetDelete(sets[1]);
    fuzz::require(fuzz::defaultPoolUse() == before, "default pool blocks left taken");
    return 0;
}
