// Operation sequences on the hash containers, a set, a map and a bag, all
// three with the hash the input chooses (integers, pointers, or a called
// hash that puts many words in the same few buckets), against models that
// keep the contents and the order in which elements and domains entered.
// The steps insert, remove, look up, copy, turn into lists and sets, run
// the set algebra in place and into new sets against sets drawn from the
// input, and the bag's many-unit and in-place operations. After every step
// each container holds exactly its model, traverses it in the model's order
// (buckets from the highest down, each chain in order of entry) and keeps
// its record's invariants: every element in its bucket, none twice, its
// size and its content hash. At the end nothing of the default pool stays
// taken.
#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "fuzz/fuzz.h"

#include "osal/bag.h"
#include "osal/list.h"
#include "osal/map.h"
#include "osal/set.h"

namespace {

using Words = std::vector<UInt32>;
using Pairs = std::vector<std::pair<UInt32, UInt32>>;
using Counts = std::map<UInt32, UInt32>;

// The word is widened through uintptr_t, so P(0) is null. Elements and domains are drawn from 1
// up, which leaves null free to mean "absent" in the containers' answers; only map ranges may be
// 0.
Pointer P(UInt32 v) { return reinterpret_cast<Pointer>(static_cast<std::uintptr_t>(v)); }
// Undoes P by keeping the low 32 bits; null comes back as 0, so one comparison covers both a
// returned element and no element.
UInt32 V(Pointer p) { return static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(p)); }

// Gives 0, 1 or 2 only, so chains grow long however many buckets there are: 1, 4 and 7 all hash to
// 1.
UInt32 collidingHash(Pointer element) { return V(element) % 3; }
// Compares the pointers themselves, which agrees with collidingHash: equal words have equal hashes
// and so share a bucket.
UInt32 wordEqual(Pointer stored, Pointer probe) { return stored == probe; }

void collectWord(Pointer element, Pointer data) { static_cast<Words *>(data)->push_back(V(element)); }
void collectPair(Pointer domain, Pointer range, Pointer data)
{
    static_cast<Pairs *>(data)->emplace_back(V(domain), V(range));
}

Words setWords(Set set)
{
    Words words;
    setTraverse(set, collectWord, &words);
    return words;
}

// Also serves bags, whose counts then appear as the ranges.
Pairs mapPairs(Map map)
{
    Pairs pairs;
    mapTraverse(map, collectPair, &pairs);
    return pairs;
}

Words listWords(List list)
{
    Words words;
    for (ListCell *cell = list; cell != nullptr; cell = cell->next)
        words.push_back(V(cell->element));
    return words;
}

// Every element in its bucket, none twice, size and content hash; the
// traversal visits exactly the cells, buckets from hashMask down.
void requireSetInvariants(Set set)
{
    // A mask of 7 passes (0111 & 1000 is 0), while 5 fails (101 & 110 is 100). With any other
    // shape, hash & hashMask could not reach some buckets.
    fuzz::require((set->hashMask & (set->hashMask + 1)) == 0, "a set's bucket count is a power of two");
    Words walked;
    UInt32 contentHash = 0;
    // The test comes before the decrement, so a mask of 3 visits 3, 2, 1, 0 and stops; the index
    // is unsigned, so a test for >= 0 would hold forever.
    for (UInt32 index = set->hashMask + 1; index-- != 0;) {
        for (ListCell *cell = set->buckets[index]; cell != nullptr; cell = cell->next) {
            fuzz::require((set->hash(cell->element) & set->hashMask) == index, "an element outside its bucket");
            // Comparing within one chain is enough: equal elements have equal hashes, and the
            // check above has already tied each element to its bucket.
            for (ListCell *other = cell->next; other != nullptr; other = other->next)
                fuzz::require(!set->equal(other->element, cell->element), "an element stored twice");
            // XOR makes the result independent of order and bucket count. Under collidingHash the
            // elements 1, 2 and 4 give 1 ^ 2 ^ 1 = 2.
            contentHash ^= set->hash(cell->element);
            walked.push_back(V(cell->element));
        }
    }
    // Both the stored field and the accessor are compared with the cells counted by hand, so
    // neither can drift alone.
    fuzz::require(set->size == walked.size() && setSize(set) == walked.size(), "a set's size");
    fuzz::require(set->contentHash == contentHash && setHash(set) == contentHash, "a set's content hash");
    fuzz::require(setWords(set) == walked, "a set's traversal order");
}

// The same for a map (and a bag, a map of counts).
void requireMapInvariants(Map map)
{
    fuzz::require((map->hashMask & (map->hashMask + 1)) == 0, "a map's bucket count is a power of two");
    Pairs walked;
    for (UInt32 index = map->hashMask + 1; index-- != 0;) {
        for (MapCell *cell = map->buckets[index]; cell != nullptr; cell = cell->next) {
            fuzz::require((map->hash(cell->domain) & map->hashMask) == index, "a domain outside its bucket");
            for (MapCell *other = cell->next; other != nullptr; other = other->next)
                fuzz::require(!map->equal(other->domain, cell->domain), "a domain stored twice");
            walked.emplace_back(V(cell->domain), V(cell->range));
        }
    }
    fuzz::require(map->size == walked.size() && mapSize(map) == walked.size(), "a map's size");
    // The walk above reads the cells directly; this compares it with what the public traversal
    // hands to its callback, ranges included.
    fuzz::require(mapPairs(map) == walked, "a map's traversal order");
}

// The words a container of bucket mask mask must traverse when they
// entered in the given order: buckets from the highest down, each chain
// in order of entry.
Words expectedOrder(stdHashFun hash, UInt32 mask, const Words &entered)
{
    Words result;
    // Goes over the whole entry list once per bucket, which keeps entry order inside each chain.
    // With collidingHash, mask 3 and entries 4, 2, 1, 3, bucket 3 is empty, bucket 2 gives 2,
    // bucket 1 gives 4 then 1, and bucket 0 gives 3: 2, 4, 1, 3.
    for (UInt32 index = mask + 1; index-- != 0;)
        for (UInt32 e : entered)
            if ((hash(P(e)) & mask) == index)
                result.push_back(e);
    return result;
}

// A model of contents with the order of entry.
struct Ordered {
    Words order;
    void enter(UInt32 e)
    {
        // A word already present keeps its place, since inserting or redefining it again must not
        // move its cell.
        if (std::find(order.begin(), order.end(), e) == order.end())
            order.push_back(e);
    }
    void leave(UInt32 e)
    {
        // Leaving a word that is absent changes nothing. One that leaves and enters again goes to
        // the end.
        auto at = std::find(order.begin(), order.end(), e);
        if (at != order.end())
            order.erase(at);
    }
};

class Harness {
public:
    explicit Harness(fuzz::Input &in) : in_(in)
    {
        // One hash and its matching equality serve all three containers and the operands drawn
        // later. The order of these reads is part of the input format: changing it gives saved
        // inputs another meaning.
        UInt32 kind = in.below(3);
        hash_ = kind == 0 ? stdIntHash : kind == 1 ? stdPointerHash : collidingHash;
        equal_ = kind == 0 ? stdIntEqual : kind == 1 ? stdPointerEqual : wordEqual;
        // The size asked for is 0 to 39. The bucket count that results is not predicted; the
        // checks read hashMask from the record instead.
        set_ = setCreate(hash_, equal_, in.below(40));
        map_ = mapCreate(hash_, equal_, in.below(40));
        bag_ = bagCreate(hash_, equal_, in.below(40));
    }
    ~Harness()
    {
        setDelete(set_);
        mapDelete(map_);
        bagDelete(bag_);
    }

    void step()
    {
        // A step changes one container, but the check that follows covers all three, so damage to
        // a neighbour shows at once.
        UInt32 which = in_.below(3);
        if (which == 0)
            setStep();
        else if (which == 1)
            mapStep();
        else
            bagStep();
        check();
    }

private:
    fuzz::Input &in_;
    stdHashFun hash_;
    stdEqualFun equal_;
    Set set_;
    Map map_;
    Bag bag_;
    std::set<UInt32> setModel_;
    // Holds the same words as setModel_, in order of entry; setEnter and setLeave change both
    // together.
    Ordered setOrder_;
    std::map<UInt32, UInt32> mapModel_;
    Ordered mapOrder_;
    Counts bagModel_;
    // The word last drawn by setStep, which check looks up in all three containers. It may be as
    // high as 60, beyond the map's 50 and the bag's 25, so absent keys are looked up too.
    UInt32 lastX_ = 1;

    // Another set drawn from the input, and its model.
    Set otherSet(std::set<UInt32> &shadow)
    {
        // The bucket count is drawn separately, so the operands of the algebra may differ in it.
        // The caller deletes the set and passes an empty shadow.
        Set other = setCreate(hash_, equal_, in_.below(40));
        for (UInt32 k = in_.below(30); k-- > 0;) {
            UInt32 x = 1 + in_.below(60);
            setInsert(other, P(x));
            shadow.insert(x);
        }
        return other;
    }

    void setEnter(UInt32 e)
    {
        setModel_.insert(e);
        setOrder_.enter(e);
    }
    void setLeave(UInt32 e)
    {
        setModel_.erase(e);
        setOrder_.leave(e);
    }

    void setStep()
    {
        // The word and its presence are settled before the operation, because the answers below
        // describe the state before the call.
        UInt32 x = lastX_ = 1 + in_.below(60);
        bool present = setModel_.count(x) != 0;
        switch (in_.below(14)) {
        case 0:
        case 1:
            // Insert answers with the element already stored, or null when the word is new. The
            // call sits inside the argument of require, so it must stay there even if the check is
            // changed.
            fuzz::require(V(setInsert(set_, P(x))) == (present ? x : 0), "set insert's answer");
            setEnter(x);
            break;
        case 2:
        case 3:
            fuzz::require(V(setRemove(set_, P(x))) == (present ? x : 0), "set remove's answer");
            setLeave(x);
            break;
        case 4:
            fuzz::require(setContains(set_, P(x)) == (present ? 1u : 0u) &&
                              V(setElement(set_, P(x))) == (present ? x : 0),
                          "set lookup");
            break;
        case 5:
        case 6:
        case 7:
            algebra();
            break;
        case 8: {
            Set copy = setCopy(set_);
            fuzz::require(setWords(copy) == setWords(set_) && setEqual(copy, set_) == 1, "a set's copy");
            // The copy takes the original's place, so later steps work on it and the check after
            // this step compares its order with the model.
            setDelete(set_);
            set_ = copy;
            break;
        }
        case 9: {
            List list = setToList(set_);
            Words words = setWords(set_);
            // The list runs opposite to the traversal: a set traversed as 5, 3, 1 gives the list
            // 1, 3, 5.
            std::reverse(words.begin(), words.end());
            fuzz::require(listWords(list) == words, "a set's list");
            // Only the contents are compared, since a list does not carry the bucket count that
            // shapes the order.
            Set back = listToSet(list, hash_, equal_);
            fuzz::require(setEqual(back, set_) == 1, "a set made from a set's list");
            setDelete(back);
            listDelete(list);
            break;
        }
        case 10:
            // The empty case is decided first because front() on an empty vector is undefined.
            fuzz::require(setModel_.empty() ? setAnyElement(set_) == nullptr
                                            : V(setAnyElement(set_)) == setWords(set_).front(),
                          "a set's any element");
            break;
        case 11:
            // A second draw lets one in eight of these steps empty the set; more frequent emptying
            // would keep it small. The other seven leave it unchanged.
            if (in_.below(8) == 0) {
                setEmpty(set_);
                setModel_.clear();
                setOrder_.order.clear();
            }
            break;
        default:
            // Reached for 12 and 13. These two calls take the element first and their results are
            // not checked, so the check after the step judges them.
            if (present) {
                setDeleteFrom(P(x), set_);
                setLeave(x);
            } else {
                setAddTo(P(x), set_);
                setEnter(x);
            }
            break;
        }
    }

    // Union, difference or intersection with another set, in place or into
    // a new set (which keeps the set's bucket count; the operands stay).
    void algebra()
    {
        std::set<UInt32> shadow;
        Set other = otherSet(shadow);
        // Taken before the operation because a union enters new elements in the other set's
        // traversal order, which the sorted shadow does not hold.
        Words otherOrder = setWords(other);
        UInt32 which = in_.below(3);
        bool overlaps = std::any_of(setModel_.begin(), setModel_.end(), [&](UInt32 e) { return shadow.count(e); });
        fuzz::require(setOverlaps(set_, other) == (overlaps ? 1u : 0u), "overlaps");
        fuzz::require(setEqual(set_, other) == (setModel_ == shadow ? 1u : 0u), "equality");
        if (in_.below(2) == 0) {
            // Both tables list union, difference, intersection; the model update at the end reads
            // which as 0, 1, 2 in that order.
            Set (*inPlace[])(Set, Set) = {setInPlaceUnion, setInPlaceDifference, setInPlaceIntersection};
            fuzz::require(inPlace[which](set_, other) == set_, "an in-place operation's result");
        } else {
            Set (*fresh[])(Set, Set) = {setUnion, setDifference, setIntersection};
            Set result = fresh[which](set_, other);
            fuzz::require(result->hashMask == set_->hashMask, "a new set's bucket count");
            std::set<UInt32> held;
            // Proves that the left operand kept its contents before it is deleted and the result
            // replaces it.
            for (UInt32 e : setWords(set_))
                held.insert(e);
            fuzz::require(held == setModel_, "an operand changed");
            setDelete(set_);
            set_ = result;
        }
        std::set<UInt32> otherHeld;
        for (UInt32 e : setWords(other))
            otherHeld.insert(e);
        fuzz::require(otherHeld == shadow, "the other operand changed");
        requireSetInvariants(other);
        setDelete(other);
        if (which == 0) {
            // Words already held keep their place; the rest are appended.
            for (UInt32 e : otherOrder)
                setEnter(e);
        } else {
            // Loops over a copy, since setLeave erases from setOrder_.order. For a difference the
            // words in shadow leave, for an intersection those outside it: {1, 2, 3} with {2, 3,
            // 4} keeps 1 or keeps 2 and 3.
            for (UInt32 e : Words(setOrder_.order))
                if ((shadow.count(e) != 0) != (which == 2))
                    setLeave(e);
        }
    }

    void mapDefined(UInt32 d, UInt32 r)
    {
        mapOrder_.enter(d);
        mapModel_[d] = r;
    }
    void mapUndefined(UInt32 d)
    {
        mapModel_.erase(d);
        mapOrder_.leave(d);
    }

    void mapStep()
    {
        // Ranges are 0 to 4, so many domains share one, and 0 is a null range: a domain may be
        // defined and still answer null.
        UInt32 d = 1 + in_.below(50), r = in_.below(5);
        auto found = mapModel_.find(d);
        bool defined = found != mapModel_.end();
        // Copied out now, because mapUndefined erases the entry that found points to.
        UInt32 old = defined ? found->second : 0;
        switch (in_.below(9)) {
        case 0:
        case 1:
            fuzz::require(V(mapDefine(map_, P(d), P(r))) == old, "map define's answer");
            mapDefined(d, r);
            break;
        case 2:
            mapAddTo(P(d), P(r), map_);
            mapDefined(d, r);
            break;
        case 3:
            fuzz::require(V(mapUndefine(map_, P(d))) == old, "map undefine's answer");
            mapUndefined(d);
            break;
        case 4:
            mapRemoveDomain(P(d), map_);
            mapUndefined(d);
            break;
        case 5:
            // mapApply alone cannot tell a null range from an undefined domain, so mapIsDefined
            // and mapDomain are asked as well.
            fuzz::require(V(mapApply(map_, P(d))) == old && mapIsDefined(map_, P(d)) == (defined ? 1u : 0u) &&
                              V(mapDomain(map_, P(d))) == (defined ? d : 0),
                          "map lookup");
            break;
        case 6: {
            Map copy = mapCopy(map_);
            fuzz::require(mapPairs(copy) == mapPairs(map_), "a map's copy");
            mapDelete(map_);
            map_ = copy;
            break;
        }
        default: {
            Set domains = mapDomainToSet(map_);
            Set ranges = mapRangeToSet(map_);
            // Equal ranges fall together and a null range counts as an element: 1 to 3, 2 to 3 and
            // 5 to 0 give the ranges 0 and 3.
            std::set<UInt32> expectDomains, expectRanges, gotDomains, gotRanges;
            for (const auto &pair : mapModel_) {
                expectDomains.insert(pair.first);
                expectRanges.insert(pair.second);
            }
            for (UInt32 e : setWords(domains))
                gotDomains.insert(e);
            for (UInt32 e : setWords(ranges))
                gotRanges.insert(e);
            fuzz::require(gotDomains == expectDomains && gotRanges == expectRanges, "a map's domains and ranges");
            requireSetInvariants(ranges);
            setDelete(domains);
            setDelete(ranges);
            Pairs pairs = mapPairs(map_);
            fuzz::require(V(mapAnyDomain(map_)) == (pairs.empty() ? 0 : pairs.front().first), "a map's any domain");
            break;
        }
        }
    }

    void bagStep()
    {
        UInt32 x = 1 + in_.below(25), n = in_.below(4);
        // Uses count first, because operator[] on an absent word would add a zero entry and the
        // model would no longer match the bag.
        UInt32 before = bagModel_.count(x) ? bagModel_[x] : 0;
        switch (in_.below(8)) {
        case 0:
        case 1:
            // The answer is the count before the insertion: 0 for a new word, then 1, then 2.
            fuzz::require(bagInsert(bag_, P(x)) == before, "bag insert's count");
            bagModel_[x] = before + 1;
            break;
        case 2:
            // This too answers with the count before the call. Removing the last unit drops the
            // word, and removing an absent one answers 0.
            fuzz::require(bagRemove(bag_, P(x)) == before, "bag remove's count");
            if (before > 1)
                bagModel_[x] = before - 1;
            else
                bagModel_.erase(x);
            break;
        case 3:
            // Adding zero units must not enter the word, so the model is left alone when n is 0.
            bagAddManyTo(P(x), n, bag_);
            if (n != 0)
                bagModel_[x] = before + n;
            break;
        case 4:
            // Removal stops at nothing: 3 less 2 leaves 1, while 2 less 3 drops the word. With n
            // at 0 a present word keeps its count and an absent one stays absent.
            bagRemoveManyFrom(P(x), n, bag_);
            if (before > n)
                bagModel_[x] = before - n;
            else if (n != 0)
                bagModel_.erase(x);
            break;
        case 5:
            bagAlgebra();
            break;
        case 6: {
            Bag copy = bagCopy(bag_);
            fuzz::require(mapPairs(copy) == mapPairs(bag_), "a bag's copy");
            bagDelete(bag_);
            bag_ = copy;
            break;
        }
        default: {
            fuzz::require(bagContains(bag_, P(x)) == (before != 0 ? 1u : 0u) &&
                              V(bagElement(bag_, P(x))) == (before != 0 ? x : 0),
                          "bag lookup");
            Set set = bagToSet(bag_);
            // The set has one element for each distinct word, whatever its count.
            fuzz::require(setSize(set) == bagModel_.size(), "a bag's set");
            setDelete(set);
            break;
        }
        }
    }

    // In-place union or intersection (which takes the other's counts
    // away) with another bag.
    void bagAlgebra()
    {
        Bag other = bagCreate(hash_, equal_, in_.below(10));
        Counts shadow;
        for (UInt32 k = in_.below(6); k-- > 0;) {
            UInt32 e = 1 + in_.below(25), m = 1 + in_.below(3);
            // The same word may be drawn twice, and its units add up: 2 and then 3 make 5.
            bagAddManyTo(P(e), m, other);
            shadow[e] += m;
        }
        if (in_.below(2) == 0) {
            bagInPlaceUnion(bag_, other);
            for (const auto &pair : shadow)
                bagModel_[pair.first] += pair.second;
        } else {
            bagInPlaceIntersection(bag_, other);
            // Words missing from the other bag keep their counts. A bag with 4 five times and 7
            // once, against 7 twice and 9 once, ends with 4 five times only.
            for (const auto &pair : shadow) {
                auto it = bagModel_.find(pair.first);
                if (it == bagModel_.end())
                    continue;
                if (it->second > pair.second)
                    it->second -= pair.second;
                else
                    bagModel_.erase(it);
            }
        }
        Counts held;
        for (const auto &pair : mapPairs(other))
            held[pair.first] = pair.second;
        fuzz::require(held == shadow, "the other bag changed");
        bagDelete(other);
    }

    void check()
    {
        UInt32 x = lastX_;
        fuzz::require(setContains(set_, P(x)) == setModel_.count(x), "set membership");
        // The order is worked out with the mask the set has now, so the expectation holds for
        // whatever bucket count it ended with.
        fuzz::require(setWords(set_) == expectedOrder(hash_, set_->hashMask, setOrder_.order),
                      "the set's contents or traversal order");
        requireSetInvariants(set_);

        Pairs expectedPairs;
        // The order list and mapModel_ must hold the same domains; at() throws if they part, where
        // operator[] would quietly add one.
        for (UInt32 d : expectedOrder(hash_, map_->hashMask, mapOrder_.order))
            expectedPairs.emplace_back(d, mapModel_.at(d));
        fuzz::require(mapPairs(map_) == expectedPairs, "the map's contents or traversal order");
        requireMapInvariants(map_);

        fuzz::require(V(mapApply(map_, P(x))) == (mapModel_.count(x) ? mapModel_.at(x) : 0), "map value");
        fuzz::require(bagContains(bag_, P(x)) == bagModel_.count(x), "bag membership");
        Pairs traversed;
        bagTraverse(bag_, collectPair, &traversed);
        fuzz::require(traversed == mapPairs(bag_), "the bag's traversal");
        Counts counts;
        // No order of entry is modelled for the bag, so its counts are compared as a sorted map;
        // the traversal is only checked against the record's own cells.
        for (const auto &pair : traversed)
            counts[pair.first] = pair.second;
        fuzz::require(counts == bagModel_ && bagSize(bag_) == bagModel_.size(), "the bag's counts");
        requireMapInvariants(bag_);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::machineUp();
    // Read after the machine is up and before any container exists, so that it is the level the
    // sequence must return to.
    std::uint64_t before = fuzz::defaultPoolUse();
    fuzz::Input in(data, size);
    {
        // The inner block ends the harness, and with it the containers, before the pool is
        // measured again. An empty input still creates and deletes all three, with every draw
        // reading as 0.
        Harness harness(in);
        // Each step reads at least one byte, so the loop ends; a last step that runs short is
        // completed with zeros.
        while (in.more())
            harness.step();
    }
    fuzz::require(fuzz::defaultPoolUse() == before, "default pool blocks left taken");
    return 0;
}
