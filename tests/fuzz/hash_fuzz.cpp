// Operation sequences on the hash containers against the standard ones: a
// set, a map and a bag of small integers, with copies and the set algebra.
// After every step sizes, membership, values and counts agree with the
// models, and traversals visit exactly the model's contents.
#include <map>
#include <set>

#include "fuzz/fuzz.h"

#include "osal/bag.h"
#include "osal/map.h"
#include "osal/set.h"

namespace {

// Elements are small integers stored as the pointer value itself; nothing lies behind them to
// allocate or free.
Pointer P(UInt32 v) { return reinterpret_cast<Pointer>(static_cast<std::uintptr_t>(v)); }
UInt32 V(Pointer p) { return static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(p)); }

void collectElement(Pointer element, Pointer data) { static_cast<std::set<UInt32> *>(data)->insert(V(element)); }

// Serves maps and bags alike: for a bag the second argument is the element's count.
void collectPair(Pointer domain, Pointer range, Pointer data)
{
    (*static_cast<std::map<UInt32, UInt32> *>(data))[V(domain)] = V(range);
}

void agreeSet(Set set, const std::set<UInt32> &model)
{
    fuzz::require(setSize(set) == model.size(), "set size");
    std::set<UInt32> seen;
    setTraverse(set, collectElement, &seen);
    fuzz::require(seen == model, "set traversal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::machineUp();
    std::uint64_t before = fuzz::defaultPoolUse();
    fuzz::Input in(data, size);
    // The drawn last argument runs from 0 to 39, so creation with 0 is exercised as well.
    Set set = setCreate(stdIntHash, stdIntEqual, in.below(40));
    Set other = setCreate(stdIntHash, stdIntEqual, 4);
    Map map = mapCreate(stdIntHash, stdIntEqual, in.below(40));
    Bag bag = bagCreate(stdIntHash, stdIntEqual, in.below(40));
    std::set<UInt32> setModel, otherModel;
    std::map<UInt32, UInt32> mapModel, bagModel;

    while (in.more()) {
        UInt32 op = in.below(10);
        // Both start at 1 because the containers answer 0 for "not there"; a key or value of 0
        // could not be told from that. A step takes five bytes: one for op, two each for x and y.
        UInt32 x = 1 + in.below(300), y = 1 + in.below(1000);
        switch (op) {
        case 0:
            // An insertion answers the element already present, or 0 when x is new, so the
            // comparison must come before the model's own insertion.
            fuzz::require(V(setInsert(set, P(x))) == (setModel.count(x) ? x : 0), "set insert's answer");
            setModel.insert(x);
            break;
        case 1:
            fuzz::require(V(setRemove(set, P(x))) == (setModel.count(x) ? x : 0), "set remove's answer");
            setModel.erase(x);
            break;
        case 2:
            setInsert(other, P(x));
            otherModel.insert(x);
            break;
        case 3: {
            Set u = setUnion(set, other), i = setIntersection(set, other), d = setDifference(set, other);
            std::set<UInt32> mu = setModel, mi, md;
            mu.insert(otherModel.begin(), otherModel.end());
            for (UInt32 e : setModel)
                (otherModel.count(e) ? mi : md).insert(e);
            agreeSet(u, mu);
            agreeSet(i, mi);
            agreeSet(d, md);
            fuzz::require(setOverlaps(set, other) == (mi.empty() ? 0u : 1u), "overlaps");
            setDelete(u);
            setDelete(i);
            setDelete(d);
            break;
        }
        case 4: {
            auto at = mapModel.find(x);
            // Defining a key again answers the value it replaces: after 7 -> 20, defining 7 -> 30
            // answers 20.
            UInt32 former = at == mapModel.end() ? 0 : at->second;
            fuzz::require(V(mapDefine(map, P(x), P(y))) == former, "map define's answer");
            mapModel[x] = y;
            break;
        }
        case 5: {
            auto at = mapModel.find(x);
            fuzz::require(V(mapUndefine(map, P(x))) == (at == mapModel.end() ? 0 : at->second), "map undefine");
            mapModel.erase(x);
            break;
        }
        case 6:
            // The answer is the count before this insertion, so the third insertion of x answers
            // 2. Indexing the model creates a missing entry with 0, which the next line raises to
            // 1.
            fuzz::require(bagInsert(bag, P(x)) == bagModel[x], "bag insert's count");
            bagModel[x]++;
            break;
        case 7: {
            // Looks x up before indexing, so that an absent element leaves no entry with count 0
            // behind.
            UInt32 count = bagModel.count(x) ? bagModel[x] : 0;
            fuzz::require(bagRemove(bag, P(x)) == count, "bag remove's count");
            // The entry goes with its last occurrence. The model must hold no zero counts, since
            // its size and keys stand for the bag's distinct elements below.
            if (count > 1)
                bagModel[x]--;
            else
                bagModel.erase(x);
            break;
        }
        case 8: {
            // The copy replaces the second set, so later steps change the two separately and would
            // show any state they still shared.
            Set copy = setCopy(set);
            fuzz::require(setEqual(copy, set) == 1, "a copy equals its original");
            setDelete(other);
            other = copy;
            otherModel = setModel;
            break;
        }
        default: {
            // The original is deleted and the copy carries on under the unchanged model: the
            // checks below fail if the copy lost a pair or still depended on the original.
            Map copy = mapCopy(map);
            mapDelete(map);
            map = copy;
            break;
        }
        }
        fuzz::require(setContains(set, P(x)) == setModel.count(x), "set membership");
        // The count is tested first because indexing alone would add x to the model with value 0.
        fuzz::require(V(mapApply(map, P(x))) == (mapModel.count(x) ? mapModel[x] : 0), "map value");
        fuzz::require(bagContains(bag, P(x)) == bagModel.count(x), "bag membership");
        agreeSet(set, setModel);
        agreeSet(other, otherModel);
        fuzz::require(mapSize(map) == mapModel.size(), "map size");
        std::map<UInt32, UInt32> seen;
        mapTraverse(map, collectPair, &seen);
        fuzz::require(seen == mapModel, "map traversal");
        // Size means distinct elements here, not occurrences: three insertions of one x count as
        // 1.
        fuzz::require(bagSize(bag) == bagModel.size(), "bag size");
        seen.clear();
        bagTraverse(bag, collectPair, &seen);
        fuzz::require(seen == bagModel, "bag traversal and counts");
    }
    // Everything goes back before the pool is measured, including whichever copies now stand in
    // for the original containers.
    setDelete(set);
    setDelete(other);
    mapDelete(map);
    bagDelete(bag);
    fuzz::require(fuzz::defaultPoolUse() == before, "default pool blocks left taken");
    return 0;
}
