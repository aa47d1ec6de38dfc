// Hash sets: bucket counts, lookup kinds, chain and traversal orders, the
// content hash and the algebra. The model-based sequences are in the hash
// containers' fuzz harness.
#include "containers.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace containers {
namespace {

using SetTest = ContainerTest;

// Words travel through the set as Pointer values made by P, so nothing they name is ever
// dereferenced here. The caller owns the result and must pass it to setDelete.
Set intSet(UInt32 hint, const Words &words)
{
    Set set = setCreate(stdIntHash, stdIntEqual, hint);
    for (UInt32 word : words) {
        setInsert(set, P(word));
    }
    return set;
}

// Drops the traversal order, which depends on the bucket count, so that sets of different widths
// can be compared by membership. A std::set would also swallow a duplicate, so checks of order or
// size go through setWords and setSize.
std::set<UInt32> contents(Set set)
{
    Words words = setWords(set);
    return std::set<UInt32>(words.begin(), words.end());
}

TEST_F(SetTest, BucketCountIsTheSmallestPowerOfTwoNotBelowTheHint)
{
    // The mask is the bucket count minus one. Hint 5 is rounded up to 8 buckets and mask 7, while
    // 8 is already a power of two and stays. Hints 0 and 1 both give a single bucket with mask 0.
    struct Case {
        UInt32 hint, hashMask;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {5, 7}, {8, 7}, {9, 15}, {1000, 1023}};
    for (const Case &c : cases) {
        Set set = setCreate(stdIntHash, stdIntEqual, c.hint);
        EXPECT_EQ(set->hashMask, c.hashMask) << "hint " << c.hint;
        EXPECT_EQ(setSize(set), 0u);
        EXPECT_EQ(setHash(set), 0u);
        // The bound is inclusive because hashMask is the last index, not the count.
        for (UInt32 i = 0; i <= set->hashMask; i++) {
            EXPECT_EQ(set->buckets[i], nullptr);
        }
        setDelete(set);
    }
}

// Returns the word itself but has an address of its own. Paired with stdIntEqual it must still
// give the general kind, since the choice goes by address and not by what the function computes.
UInt32 myIntHash(Pointer x) { return W(x); }

TEST_F(SetTest, LookupKindComesFromTheFunctionAddresses)
{
    // An inline kind needs both functions of its pair. Either standard function combined with the
    // other pair's partner falls back to the general kind.
    struct Case {
        stdHashFun hash;
        stdEqualFun equal;
        UInt32 kind;
    } cases[] = {
        {stdIntHash, stdIntEqual, HASH_KIND_INTEGER},
        {stdPointerHash, stdPointerEqual, HASH_KIND_POINTER},
        {stdStringHash, stdStringEqual, HASH_KIND_GENERAL},
        {stdIntHash, stdPointerEqual, HASH_KIND_GENERAL},
        {stdPointerHash, stdIntEqual, HASH_KIND_GENERAL},
        {myIntHash, stdIntEqual, HASH_KIND_GENERAL},
    };
    for (const Case &c : cases) {
        Set set = setCreate(c.hash, c.equal, 4);
        EXPECT_EQ(set->hashKind, c.kind);
        EXPECT_EQ(set->hash, c.hash);
        EXPECT_EQ(set->equal, c.equal);
        setDelete(set);
    }
}

// Counting stand-ins for the element functions, put into the record of a
// set created with the standard ones: the inline kinds must not call them.
int hashCalls;
int equalCalls;
UInt32 countingIntHash(Pointer x)
{
    hashCalls++;
    return W(x);
}
UInt32 countingPointerHash(Pointer x)
{
    hashCalls++;
    return stdPointerHash(x);
}
// Comparing the pointers is enough, because the elements of these tests are words held in the
// pointer itself.
UInt32 countingEqual(Pointer a, Pointer b)
{
    equalCalls++;
    return a == b;
}

TEST_F(SetTest, IntegerAndPointerLookupsCallNoFunction)
{
    stdHashFun hashes[] = {stdIntHash, stdPointerHash};
    stdEqualFun equals[] = {stdIntEqual, stdPointerEqual};
    stdHashFun counters[] = {countingIntHash, countingPointerHash};
    for (int k = 0; k < 2; k++) {
        Set set = setCreate(hashes[k], equals[k], 8);
        // The swap has to come after setCreate. The kind was fixed there from the standard
        // addresses and stays as it is, whereas passing the counters to setCreate would give a
        // general set.
        set->hash = counters[k];
        set->equal = countingEqual;
        hashCalls = equalCalls = 0;
        // 0x1000 / 0x20 makes 128 insertions. In the integer set every value has its low three
        // bits clear, so all 128 share bucket 0 of 8. That gives the lookups a long chain on which
        // a call to equal would show.
        for (UInt32 x = 0x40; x < 0x1040; x += 0x20) {
            setInsert(set, P(x));
        }
        EXPECT_EQ(hashCalls, 128) << "only the content hash calls hash";
        hashCalls = 0;
        // Steps of 0x10 mix hits with misses: 0x50 lies between two elements, and 0x00 to 0x30 and
        // 0x1040 upwards lie outside them.
        for (UInt32 x = 0; x < 0x1100; x += 0x10) {
            setContains(set, P(x));
            setElement(set, P(x));
        }
        // 0x60 is already held, so the content hash does not change and need not be computed.
        setInsert(set, P(0x60));
        EXPECT_EQ(hashCalls, 0);
        setRemove(set, P(0x60));
        EXPECT_EQ(hashCalls, 1) << "the content hash of the removed element";
        EXPECT_EQ(equalCalls, 0);
        EXPECT_EQ(setSize(set), 127u);
        setDelete(set);
    }

    // A general set calls both.
    Set general = setCreate(countingIntHash, countingEqual, 8);
    setInsert(general, P(1));
    // Clears the calls made by the insertion, so that the counts below belong to the one lookup:
    // one hash call to find the bucket and one comparison with its only element.
    hashCalls = equalCalls = 0;
    EXPECT_EQ(setContains(general, P(1)), 1u);
    EXPECT_EQ(hashCalls, 1);
    EXPECT_EQ(equalCalls, 1);
    setDelete(general);
}

TEST_F(SetTest, InsertingTwiceReturnsTheElementAndChangesNothing)
{
    Set set = intSet(4, {});
    EXPECT_EQ(setInsert(set, P(5)), nullptr);
    // The content hash is the XOR of the element hashes. If the second insertion mixed 5 in again,
    // the result would be 5 ^ 5 = 0, which the comparison with this saved value would catch.
    UInt32 hash = setHash(set);
    EXPECT_EQ(hash, 5u);
    EXPECT_EQ(W(setInsert(set, P(5))), 5u);
    EXPECT_EQ(setSize(set), 1u);
    EXPECT_EQ(setHash(set), hash);
    setDelete(set);
}

TEST_F(SetTest, StringSetReplacesEqualStringsByTheNewPointer)
{
    // Separate arrays give equal text at three different addresses, so comparing pointers shows
    // which string the set holds. Identical literals could share one address.
    char first[] = "alpha", second[] = "alpha", third[] = "alpha";
    Set set = setCreate(stdStringHash, stdStringEqual, 4);
    EXPECT_EQ(set->hashKind, static_cast<UInt32>(HASH_KIND_GENERAL));
    EXPECT_EQ(setInsert(set, first), nullptr);
    EXPECT_EQ(setInsert(set, second), P(first)) << "the caller gets the old pointer back to free it";
    EXPECT_EQ(setElement(set, third), P(second)) << "the stored pointer, not the probe";
    EXPECT_EQ(setSize(set), 1u);
    // Swapping the pointer leaves the content hash alone, since equal strings hash alike.
    EXPECT_EQ(setHash(set), stdStringHash(first));
    EXPECT_EQ(setRemove(set, third), P(second));
    EXPECT_EQ(setSize(set), 0u);
    EXPECT_EQ(setHash(set), 0u);
    setDelete(set);
}

TEST_F(SetTest, AbsentElementsGiveZeroAndChangeNothing)
{
    Set set = intSet(4, {});
    EXPECT_EQ(setElement(set, P(3)), nullptr);
    EXPECT_EQ(setAnyElement(set), nullptr);
    EXPECT_EQ(setRemove(set, P(3)), nullptr);
    setInsert(set, P(4));
    EXPECT_EQ(setRemove(set, P(3)), nullptr);
    // setDeleteFrom and setAddTo take the element first and the set second, the reverse of
    // setRemove and setInsert. In that order they fit a traversal that passes the set as its extra
    // argument.
    setDeleteFrom(P(3), set);
    EXPECT_EQ(setWords(set), (Words{4}));
    EXPECT_EQ(setHash(set), 4u);
    setDeleteFrom(P(4), set);
    EXPECT_EQ(setSize(set), 0u);
    setAddTo(P(9), set);
    EXPECT_EQ(setWords(set), (Words{9}));
    setDelete(set);
}

TEST_F(SetTest, TraversalRunsFromTheHighestBucketDown)
{
    // Eight buckets give each word one of its own, so the order seen below is purely that of the
    // buckets.
    Set set = intSet(8, {0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(setWords(set), (Words{7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(W(setAnyElement(set)), 7u);
    // The list runs opposite to the traversal: 7 is visited first and ends up last. It is separate
    // from the set and has to be deleted on its own.
    List list = setToList(set);
    EXPECT_EQ(listWords(list), (Words{0, 1, 2, 3, 4, 5, 6, 7}));
    listDelete(list);
    setDelete(set);
}

TEST_F(SetTest, ChainsKeepTheOrderOfFirstInsertion)
{
    // 1, 9 and 17 all give 1 under mask 7, so the three form one chain and the traversal shows its
    // order.
    Set set = intSet(8, {1, 9, 17});
    EXPECT_EQ(setWords(set), (Words{1, 9, 17}));
    setRemove(set, P(9));
    EXPECT_EQ(setWords(set), (Words{1, 17}));
    // After its removal 9 counts as new and goes to the end of the chain instead of back to its
    // old place.
    setInsert(set, P(9));
    EXPECT_EQ(setWords(set), (Words{1, 17, 9}));
    setInsert(set, P(17));
    EXPECT_EQ(setWords(set), (Words{1, 17, 9})) << "a replacing insertion keeps the cell's place";
    expectSetInvariants(set);
    setDelete(set);
}

TEST_F(SetTest, PointerSetBucketsAreBitsFiveUpOfThePointer)
{
    // With mask 7, 0x1020 >> 5 is 129 and falls into bucket 1. 0x1000 and 0x1100 give 128 and 136,
    // both multiples of 8, and share bucket 0.
    Set set = setCreate(stdPointerHash, stdPointerEqual, 8);
    for (UInt32 x : {0x1000u, 0x1020u, 0x1040u, 0x1100u}) {
        setInsert(set, P(x));
    }
    EXPECT_EQ(listWords(set->buckets[0]), (Words{0x1000, 0x1100}));
    EXPECT_EQ(listWords(set->buckets[1]), (Words{0x1020}));
    EXPECT_EQ(listWords(set->buckets[2]), (Words{0x1040}));
    EXPECT_EQ(setHash(set), stdPointerHash(P(0x1000)) ^ stdPointerHash(P(0x1020)) ^
                                stdPointerHash(P(0x1040)) ^ stdPointerHash(P(0x1100)));
    expectSetInvariants(set);
    setDelete(set);
}

TEST_F(SetTest, HashAndEquality)
{
    Set s123 = intSet(4, {1, 2, 3});
    Set empty = intSet(4, {});
    // 1 ^ 2 ^ 3 is 0, the hash of the empty set, so the hash alone cannot separate these two.
    EXPECT_EQ(setHash(s123), 0u);
    EXPECT_EQ(setHash(empty), 0u);
    EXPECT_EQ(setEqual(s123, empty), 0u) << "told apart by size";
    EXPECT_EQ(setEqual(s123, s123), 1u);

    Set wide = intSet(1000, {3, 2, 1});
    EXPECT_EQ(setEqual(s123, wide), 1u) << "bucket counts do not matter";
    EXPECT_EQ(setEqual(wide, s123), 1u);

    // Every element of sub is in super, so a check that only looked up the first operand's
    // elements would call them equal. Asking both ways round covers this.
    Set sub = intSet(4, {1, 2});
    Set super = intSet(4, {1, 2, 3, 4});
    EXPECT_EQ(setEqual(sub, super), 0u);
    EXPECT_EQ(setEqual(super, sub), 0u);

    // Same size and content hash, different elements: {1, 6} and {2, 5}.
    Set a = intSet(4, {1, 6});
    Set b = intSet(4, {2, 5});
    ASSERT_EQ(setHash(a), setHash(b));
    EXPECT_EQ(setEqual(a, b), 0u);

    for (Set s : {s123, empty, wide, sub, super, a, b}) {
        setDelete(s);
    }
}

TEST_F(SetTest, SetsOfSets)
{
    Set inner1 = intSet(4, {1, 2});
    Set inner2 = intSet(16, {2, 1});
    Set inner3 = intSet(4, {7});
    // The outer set hashes and compares its elements by content. An inner set must therefore not
    // change while it is held, or its hash would no longer lead to the bucket it was put in.
    Set outer = setCreate(reinterpret_cast<stdHashFun>(setHash), reinterpret_cast<stdEqualFun>(setEqual), 4);
    EXPECT_EQ(setInsert(outer, inner1), nullptr);
    EXPECT_EQ(setInsert(outer, inner2), P(inner1)) << "equal sets are one element";
    EXPECT_EQ(setInsert(outer, inner3), nullptr);
    EXPECT_EQ(setSize(outer), 2u);
    // The outer set now holds inner2, and inner1 is found through it because the two are equal.
    EXPECT_EQ(setContains(outer, inner1), 1u);
    // Deleting the outer set leaves its elements alone, so the inner sets are deleted one by one
    // afterwards, including inner1, which was replaced.
    setDelete(outer);
    for (Set s : {inner1, inner2, inner3}) {
        setDelete(s);
    }
}

TEST_F(SetTest, Overlaps)
{
    Set a = intSet(4, {1, 2, 3});
    Set b = intSet(8, {9, 3});
    // In four buckets 5 would share a bucket with 1, since 5 & 3 is 1. Meeting an occupied bucket
    // must not count as an overlap.
    Set c = intSet(8, {4, 5});
    Set empty = intSet(1, {});
    EXPECT_EQ(setOverlaps(a, b), 1u);
    EXPECT_EQ(setOverlaps(b, a), 1u);
    EXPECT_EQ(setOverlaps(a, c), 0u);
    EXPECT_EQ(setOverlaps(a, empty), 0u);
    EXPECT_EQ(setOverlaps(empty, a), 0u);
    for (Set s : {a, b, c, empty}) {
        setDelete(s);
    }
}

TEST_F(SetTest, AlgebraMakesNewSetsWithTheFirstOperandsBuckets)
{
    struct Case {
        const char *name;
        Set (*operation)(Set, Set);
        std::set<UInt32> result;
    } cases[] = {
        {"union", setUnion, {1, 2, 3, 4, 5}},
        {"difference", setDifference, {1, 2}},
        {"intersection", setIntersection, {3}},
    };
    for (const Case &c : cases) {
        Set a = intSet(4, {1, 2, 3});
        // The 64 buckets differ from the 4 of the first operand, so a result mask of 3 can only
        // come from the first. The union keeps that mask even with five elements in four buckets.
        Set b = intSet(64, {3, 4, 5});
        Set result = c.operation(a, b);
        EXPECT_NE(result, a);
        EXPECT_NE(result, b);
        EXPECT_EQ(contents(result), c.result) << c.name;
        EXPECT_EQ(result->hashMask, 3u) << c.name;
        EXPECT_EQ(contents(a), (std::set<UInt32>{1, 2, 3})) << c.name;
        EXPECT_EQ(contents(b), (std::set<UInt32>{3, 4, 5})) << c.name;
        expectSetInvariants(result);
        for (Set s : {a, b, result}) {
            setDelete(s);
        }
    }
}

TEST_F(SetTest, InPlaceAlgebraChangesAndReturnsTheFirstOperand)
{
    struct Case {
        const char *name;
        Set (*operation)(Set, Set);
        std::set<UInt32> result;
        // The expected contents when both operands are the same set. The difference is the hard
        // case, as the set loses elements while it also serves as the operand being read.
        std::set<UInt32> withItself;
    } cases[] = {
        {"union", setInPlaceUnion, {1, 2, 3, 4, 5}, {1, 2, 3}},
        {"difference", setInPlaceDifference, {1, 2}, {}},
        {"intersection", setInPlaceIntersection, {3}, {1, 2, 3}},
    };
    for (const Case &c : cases) {
        Set a = intSet(4, {1, 2, 3});
        Set b = intSet(2, {3, 4, 5});
        EXPECT_EQ(c.operation(a, b), a);
        EXPECT_EQ(contents(a), c.result) << c.name;
        EXPECT_EQ(contents(b), (std::set<UInt32>{3, 4, 5})) << c.name;
        expectSetInvariants(a);

        Set self = intSet(4, {1, 2, 3});
        EXPECT_EQ(c.operation(self, self), self);
        EXPECT_EQ(contents(self), c.withItself) << c.name << " with itself";
        expectSetInvariants(self);
        // The result of the in-place operation is a itself, so there are three sets to delete and
        // not four.
        for (Set s : {a, b, self}) {
            setDelete(s);
        }
    }
}

TEST_F(SetTest, UnionKeepsTheSecondOperandsElementInTheFirstsPlace)
{
    char a1[] = "k", b1[] = "k", a2[] = "m";
    // A single bucket puts both strings on one chain, which makes the place of each visible in
    // setWords.
    Set a = setCreate(stdStringHash, stdStringEqual, 1);
    setInsert(a, a1);
    setInsert(a, a2);
    Set b = setCreate(stdStringHash, stdStringEqual, 8);
    setInsert(b, b1);
    Set u = setUnion(a, b);
    EXPECT_EQ(setWords(u), (Words{W(b1), W(a2)}));
    // The in-place union returns the set, so unlike setInsert it does not hand back the displaced
    // a1. A caller who owns such strings must keep track of them separately.
    EXPECT_EQ(setInPlaceUnion(a, b), a);
    EXPECT_EQ(setWords(a), (Words{W(b1), W(a2)}));
    for (Set s : {a, b, u}) {
        setDelete(s);
    }
}

TEST_F(SetTest, CopyHasTheSameChains)
{
    // Seven elements in four buckets force at least one chain of two or more, so the comparison by
    // bucket also covers the order within a chain.
    Set set = setCreate(collidingHash, wordEqual, 4);
    for (UInt32 x : {7, 4, 1, 3, 10, 0, 6}) {
        setInsert(set, P(x));
    }
    Set copy = setCopy(set);
    EXPECT_EQ(copy->hashMask, set->hashMask);
    EXPECT_EQ(copy->hash, set->hash);
    EXPECT_EQ(copy->equal, set->equal);
    EXPECT_EQ(copy->hashKind, set->hashKind);
    EXPECT_EQ(setHash(copy), setHash(set));
    for (UInt32 i = 0; i <= set->hashMask; i++) {
        EXPECT_EQ(listWords(copy->buckets[i]), listWords(set->buckets[i])) << "bucket " << i;
    }
    setRemove(copy, P(7));
    EXPECT_EQ(setContains(set, P(7)), 1u) << "the copy changes independently";
    setDelete(set);
    setDelete(copy);
}

TEST_F(SetTest, EmptyKeepsTheBuckets)
{
    // 17 & 15 is 1, so 17 sits behind 1 and emptying has to drop a whole chain, not just single
    // cells.
    Set set = intSet(16, {1, 2, 3, 17});
    setEmpty(set);
    EXPECT_EQ(setSize(set), 0u);
    EXPECT_EQ(setHash(set), 0u);
    EXPECT_EQ(set->hashMask, 15u);
    EXPECT_EQ(setWords(set), Words{});
    setInsert(set, P(5));
    EXPECT_EQ(setWords(set), (Words{5}));
    expectSetInvariants(set);
    setDelete(set);
}

TEST_F(SetTest, ZeroIsHeldButReadsAsAbsent)
{
    Set s = intSet(4, {0, 1});
    Set s2 = intSet(4, {0, 1});
    EXPECT_EQ(setContains(s, P(0u)), 1u);
    // setElement returns the stored element or zero, so for element 0 a hit looks like a miss.
    // setContains answers with a flag and tells them apart.
    EXPECT_EQ(setElement(s, P(0u)), nullptr);
    EXPECT_EQ(setSize(s), 2u);
    Set both = setIntersection(s, s2);
    EXPECT_EQ(contents(both), (std::set<UInt32>{1})) << "0 counts as absent from the second operand";
    Set none = setDifference(s, s2);
    EXPECT_EQ(contents(none), (std::set<UInt32>{0}));
    EXPECT_EQ(setEqual(s, s2), 0u) << "0 is not found in the second operand";
    // A set equals itself although 0 would fail the lookup, so identical operands have to be
    // settled before the elements are compared.
    EXPECT_EQ(setEqual(s, s), 1u);
    for (Set x : {s, s2, both, none}) {
        setDelete(x);
    }
}

TEST_F(SetTest, TraversalMayRemoveTheElementItIsGiven)
{
    Set set = setCreate(collidingHash, wordEqual, 2);
    for (UInt32 x = 1; x <= 30; x++) {
        setInsert(set, P(x));
    }
    // The set is passed as the extra argument, so each visit removes the very cell it stands on.
    // The traversal must have the next cell in hand before the call. With 30 elements in two
    // buckets, one chain has at least 15 cells.
    setTraverse(set, reinterpret_cast<stdEltFun>(setDeleteFrom), set);
    EXPECT_EQ(setSize(set), 0u);
    EXPECT_EQ(setHash(set), 0u);
    setDelete(set);
}

}  // namespace
}  // namespace containers
