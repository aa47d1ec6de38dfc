// Bags: counts over a map, the worked cases, the algebra and saturation.
// The model-based sequences are in the hash containers' fuzz harness.
#include "containers.h"

#include <map>
#include <set>

namespace containers {
namespace {

using BagTest = ContainerTest;
using Counts = std::map<UInt32, UInt32>;

// Sorts the pairs by element, so comparisons do not depend on bucket order. An entry with a count
// of 0 would show up here, and tests rely on that to prove that an element is really gone.
Counts counts(Bag bag)
{
    Counts result;
    for (const auto &pair : mapPairs(bag)) {
        result[pair.first] = pair.second;
    }
    return result;
}

// Adds each count in one call. A count of 0 leaves the element out, as ManyCopiesAtOnce shows. The
// caller deletes the bag.
Bag intBag(const Counts &initial)
{
    Bag bag = bagCreate(stdIntHash, stdIntEqual, 8);
    for (const auto &pair : initial) {
        bagAddManyTo(P(pair.first), pair.second, bag);
    }
    return bag;
}

TEST_F(BagTest, InsertAndRemoveCountCopies)
{
    Bag bag = bagCreate(stdIntHash, stdIntEqual, 4);
    // The answer is the number of copies before the call: 0 for the first 5 and 1 for the second.
    // The size counts distinct elements, so it stays 1.
    EXPECT_EQ(bagInsert(bag, P(5)), 0u);
    EXPECT_EQ(bagInsert(bag, P(5)), 1u);
    EXPECT_EQ(bagContains(bag, P(5)), 1u);
    EXPECT_EQ(bagSize(bag), 1u);
    EXPECT_EQ(mapPairs(bag), (Pairs{{5, 2}}));

    // Removal also answers the count before it. Going from 2 to 1 keeps the entry, and taking the
    // last copy deletes it. Removing an absent element answers 0 and must not push the size below
    // zero.
    EXPECT_EQ(bagRemove(bag, P(5)), 2u);
    EXPECT_EQ(counts(bag), (Counts{{5, 1}}));
    EXPECT_EQ(bagRemove(bag, P(5)), 1u);
    EXPECT_EQ(bagContains(bag, P(5)), 0u);
    EXPECT_EQ(bagSize(bag), 0u);
    EXPECT_EQ(bagRemove(bag, P(5)), 0u);
    EXPECT_EQ(bagSize(bag), 0u);

    bagAddTo(P(6), bag);
    bagAddTo(P(6), bag);
    bagDeleteFrom(P(6), bag);
    EXPECT_EQ(counts(bag), (Counts{{6, 1}}));
    // Deleting an element that was never stored must not create an entry for it.
    bagDeleteFrom(P(7), bag);
    EXPECT_EQ(counts(bag), (Counts{{6, 1}}));
    bagDelete(bag);
}

TEST_F(BagTest, ManyCopiesAtOnce)
{
    struct Case {
        UInt32 start;
        bool add;
        UInt32 n;
        UInt32 after;  // 0: absent
    } cases[] = {
        {0, true, 3, 3}, {0, true, 0, 0}, {2, true, 0, 2}, {2, true, 5, 7},
        {3, false, 5, 0}, {7, false, 5, 2}, {3, false, 3, 0}, {3, false, 0, 3}, {0, false, 4, 0},
    };
    for (const Case &c : cases) {
        Bag bag = bagCreate(stdIntHash, stdIntEqual, 2);
        // A start of 0 means that the element is absent, so the bag is left untouched before the
        // operation under test.
        if (c.start != 0) {
            bagAddManyTo(P(9), c.start, bag);
        }
        if (c.add) {
            bagAddManyTo(P(9), c.n, bag);
        } else {
            bagRemoveManyFrom(P(9), c.n, bag);
        }
        Counts expected;
        if (c.after != 0) {
            expected[9] = c.after;
        }
        EXPECT_EQ(counts(bag), expected) << c.start << (c.add ? " + " : " - ") << c.n;
        bagDelete(bag);
    }
}

TEST_F(BagTest, CountsSaturateInsteadOfWrapping)
{
    Bag bag = bagCreate(stdIntHash, stdIntEqual, 2);
    // Starts one below the largest count. The first insertion reaches 0xFFFFFFFF and the second
    // leaves it there.
    bagAddManyTo(P(1), 0xFFFFFFFEu, bag);
    EXPECT_EQ(bagInsert(bag, P(1)), 0xFFFFFFFEu);
    EXPECT_EQ(bagInsert(bag, P(1)), 0xFFFFFFFFu);
    EXPECT_EQ(counts(bag), (Counts{{1, 0xFFFFFFFFu}}));
    // With wrapping arithmetic the count would become 9, and the bag would appear to have lost
    // nearly all its copies.
    bagAddManyTo(P(1), 10, bag);
    EXPECT_EQ(counts(bag), (Counts{{1, 0xFFFFFFFFu}}));
    EXPECT_EQ(bagContains(bag, P(1)), 1u);
    bagRemoveManyFrom(P(1), 0xFFFFFFFFu, bag);
    EXPECT_EQ(bagContains(bag, P(1)), 0u);
    bagDelete(bag);
}

TEST_F(BagTest, Union)
{
    Bag a = intBag({{'x', 2}});
    Bag b = intBag({{'x', 3}, {'y', 1}});
    // Counts are added, so 'x' becomes 2 + 3 = 5. The first operand is changed and returned, the
    // second is only read.
    EXPECT_EQ(bagInPlaceUnion(a, b), a);
    EXPECT_EQ(counts(a), (Counts{{'x', 5}, {'y', 1}}));
    EXPECT_EQ(counts(b), (Counts{{'x', 3}, {'y', 1}}));
    // With the same bag on both sides, the union changes counts that it is also reading. Each must
    // be doubled exactly once.
    EXPECT_EQ(bagInPlaceUnion(a, a), a);
    EXPECT_EQ(counts(a), (Counts{{'x', 10}, {'y', 2}}));
    bagDelete(a);
    bagDelete(b);
}

TEST_F(BagTest, IntersectionAndDifferenceRemoveTheSecondOperandsCopies)
{
    struct Case {
        Counts a, b, result;
    } cases[] = {
        {{{'x', 5}, {'y', 1}}, {{'x', 2}, {'z', 4}}, {{'x', 3}, {'y', 1}}},
        {{{'x', 5}, {'y', 1}}, {{'x', 9}}, {{'y', 1}}},
        {{{'x', 5}}, {}, {{'x', 5}}},
    };
    // Both functions are held to the same table, since both subtract the second operand's counts
    // from the first.
    Bag (*operations[])(Bag, Bag) = {bagInPlaceIntersection, bagInPlaceDifference};
    for (auto operation : operations) {
        for (const Case &c : cases) {
            Bag a = intBag(c.a);
            Bag b = intBag(c.b);
            EXPECT_EQ(operation(a, b), a);
            EXPECT_EQ(counts(a), c.result);
            EXPECT_EQ(counts(b), c.b);
            bagDelete(a);
            bagDelete(b);
        }
        // Here the operation deletes entries of the very map that supplies its second operand. It
        // must still reach each entry and leave nothing.
        Bag self = intBag({{'x', 2}, {'y', 3}});
        EXPECT_EQ(operation(self, self), self);
        EXPECT_EQ(bagSize(self), 0u);
        bagDelete(self);
    }
}

TEST_F(BagTest, SizeElementsCopyAndSet)
{
    // Separate arrays give s1 and s2 equal text at different addresses, so the test can tell which
    // of the two pointers the bag stored.
    char s1[] = "e", s2[] = "e", s3[] = "f";
    Bag bag = bagCreate(stdStringHash, stdStringEqual, 4);
    bagInsert(bag, s1);
    bagInsert(bag, s2);
    bagInsert(bag, s1);
    bagInsert(bag, s3);
    EXPECT_EQ(bagSize(bag), 2u) << "distinct elements";
    EXPECT_EQ(bagElement(bag, s2), P(s1)) << "the first stored element stays";
    EXPECT_EQ(bagElement(bag, const_cast<char *>("g")), nullptr);
    EXPECT_EQ(bagAnyElement(bag), mapAnyDomain(bag));

    // The pair lists are compared in traversal order, so a copy must repeat the order of the
    // original and not only its counts.
    Bag copy = bagCopy(bag);
    EXPECT_EQ(mapPairs(copy), mapPairs(bag));
    bagInsert(copy, s3);
    EXPECT_EQ(W(mapApply(bag, s3)), 1u) << "the copy changes independently";
    EXPECT_EQ(W(mapApply(copy, s3)), 2u);

    // The set takes over the stored element pointers without their counts. A mask of 3 means four
    // buckets, the number asked for when the bag was created.
    Set set = bagToSet(bag);
    EXPECT_EQ(setSize(set), 2u);
    EXPECT_EQ(set->hashMask, 3u);
    EXPECT_EQ(setElement(set, s2), P(s1));
    setDelete(set);
    bagDelete(copy);
    bagDelete(bag);

    Bag empty = bagCreate(stdPointerHash, stdPointerEqual, 1);
    EXPECT_EQ(bagAnyElement(empty), nullptr);
    bagDelete(empty);
}

TEST_F(BagTest, TraversalGivesElementAndCount)
{
    Bag bag = bagCreate(stdIntHash, stdIntEqual, 4);
    bagInsert(bag, P(5));
    bagInsert(bag, P(5));
    bagInsert(bag, P(2));
    Pairs seen;
    bagTraverse(
        bag,
        [](Pointer element, Pointer count, Pointer data) {
            static_cast<Pairs *>(data)->emplace_back(W(element), W(count));
        },
        &seen);
    // Pairs keeps the order of the traversal, so this comparison fixes it: 2 comes before 5
    // although 5 was inserted first.
    EXPECT_EQ(seen, (Pairs{{2, 1}, {5, 2}}));
    bagDelete(bag);
}

}  // namespace
}  // namespace containers
