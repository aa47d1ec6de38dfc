// Bit sets: the word window, elements and ranges, the set algebra, and
// exhaustion. The model-based sequences are in the bit set's fuzz harness.
#include <set>
#include <vector>

#include "support/pool.h"
#include "support/words.h"

#include "osal/bitset.h"
#include "osal/stdfun.h"

namespace {

using support::P;
using support::PooledTest;
using support::W;

using BitSetTest = PooledTest;
using Elements = std::vector<UInt32>;
using Model = std::set<UInt32>;

// Matches the callback shape of bitSetTraverse: the element arrives packed in a Pointer and W
// turns it back into a word. The data argument must point to an Elements vector, because the cast
// is unchecked.
void collect(Pointer element, Pointer data)
{
    static_cast<Elements *>(data)->push_back(W(element));
}

// Keeps the elements in the order of the traversal, so a comparison with the result checks order
// and repeats as well as membership.
Elements elements(BitSet *set)
{
    Elements result;
    bitSetTraverse(set, collect, &result);
    return result;
}

// Inserts in the order given, which lets a test choose whether the window has to grow upwards or
// downwards. The caller owns the set and ends it with bitSetDelete.
BitSet *makeSet(const Elements &members)
{
    BitSet *set = bitSetCreate();
    for (UInt32 e : members)
        bitSetInsert(set, e);
    return set;
}

// The words pointer is indexed by absolute word number, so the first stored word lies at words +
// firstWord. Comparing this address before and after a call shows whether the storage was
// replaced.
UInt32 *block(BitSet *set)
{
    return set->words + set->firstWord;
}

// A half-open range of word numbers. Element e lives in word e / 32, so a set holding just 100 has
// the window [3, 4). The equality and the stream operator let EXPECT_EQ compare windows and print
// them readably.
struct Window {
    Int32 first;
    Int32 end;
    bool operator==(const Window &other) const { return first == other.first && end == other.end; }
};

std::ostream &operator<<(std::ostream &out, const Window &window)
{
    return out << "[" << window.first << ", " << window.end << ")";
}

Window window(BitSet *set)
{
    return {set->firstWord, set->endWord};
}

// The record agrees with its words, and holds exactly the model.
void expectSet(BitSet *set, const Model &model)
{
    // The assertions return from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    ASSERT_LE(set->firstWord, set->endWord);
    UInt32 bits = 0;
    // The index is an absolute word number, not an offset into the block. Words outside the window
    // must not be read.
    for (Int32 i = set->firstWord; i < set->endWord; i++)
        bits += zemNrofBits(set->words[i]);
    ASSERT_EQ(set->size, bits) << "size is not the number of one bits";
    ASSERT_EQ(bitSetSize(set), model.size());
    // The model iterates in ascending order without repeats, so this also demands an ascending
    // traversal that visits each element once.
    ASSERT_EQ(elements(set), Elements(model.begin(), model.end()));
    // An empty set answers 0xFFFFFFFF, which is also a legal element. Only the size tells the two
    // apart, and it has been compared by now.
    ASSERT_EQ(bitSetFirst(set), model.empty() ? 0xFFFFFFFFu : *model.begin());
}

// A fresh set has no word array at all, so each query, removal and purge here must cope with a
// null words pointer and leave the window at [0, 0).
TEST_F(BitSetTest, FreshSetIsEmpty)
{
    BitSet *set = bitSetCreate();
    EXPECT_EQ(set->size, 0u);
    EXPECT_EQ(set->words, nullptr);
    EXPECT_EQ(window(set), (Window{0, 0}));
    EXPECT_EQ(bitSetSize(set), 0u);
    EXPECT_EQ(bitSetFirst(set), 0xFFFFFFFFu);
    EXPECT_EQ(bitSetElement(set, 0), 0u);
    EXPECT_EQ(bitSetRemove(set, 0), 0u);
    EXPECT_TRUE(elements(set).empty());
    bitSetPurge(set);
    bitSetRemoveRange(set, 0, 1000);
    EXPECT_EQ(window(set), (Window{0, 0}));
    bitSetDelete(set);
}

// The answer is 1 if the element was present before the call and 0 if not. bitSetAddTo and
// bitSetDeleteFrom answer the same with the arguments swapped.
TEST_F(BitSetTest, InsertAndRemoveAnswerTheMembershipBefore)
{
    BitSet *set = bitSetCreate();
    EXPECT_EQ(bitSetInsert(set, 5), 0u);
    EXPECT_EQ(bitSetInsert(set, 5), 1u);
    EXPECT_EQ(bitSetSize(set), 1u);
    EXPECT_EQ(bitSetAddTo(6, set), 0u);
    EXPECT_EQ(bitSetAddTo(6, set), 1u);
    EXPECT_EQ(bitSetRemove(set, 5), 1u);
    EXPECT_EQ(bitSetRemove(set, 5), 0u);
    EXPECT_EQ(bitSetDeleteFrom(6, set), 1u);
    EXPECT_EQ(bitSetDeleteFrom(6, set), 0u);
    // Element 1000 belongs to word 31, while the window is [0, 1). The removal must answer 0
    // without growing the window or touching a word beyond it.
    EXPECT_EQ(bitSetRemove(set, 1000), 0u) << "outside the window";
    EXPECT_EQ(window(set), (Window{0, 1})) << "removal never shrinks the window";
    expectSet(set, {});
    bitSetDelete(set);
}

// The window grows exactly to the words that an insertion needs.
TEST_F(BitSetTest, WindowGrowsExactly)
{
    struct Case {
        Elements inserts;
        // Each window runs from the lowest word used to one past the highest. For {320, 100, 200}
        // the words are 10, 3 and 6, which gives [3, 11). The last two rows reach the top of the
        // element range, where the last word is 0x7FFFFFF and the end, 0x8000000, still fits an
        // Int32.
        Window window;
    } cases[] = {
        {{100}, {3, 4}},
        {{100, 3}, {0, 4}},
        {{31, 32}, {0, 2}},
        {{64, 0}, {0, 3}},
        {{0, 64}, {0, 3}},
        {{320, 100, 200}, {3, 11}},
        {{0xFFFFFFFF}, {0x7FFFFFF, 0x8000000}},
        {{0xFFFFFFFF, 0xFFFFFF00}, {0x7FFFFF8, 0x8000000}},
    };
    for (const Case &c : cases) {
        BitSet *set = makeSet(c.inserts);
        EXPECT_EQ(window(set), c.window);
        ASSERT_NO_FATAL_FAILURE(expectSet(set, Model(c.inserts.begin(), c.inserts.end())));
        for (UInt32 e : c.inserts)
            EXPECT_EQ(bitSetElement(set, e), 1u);
        // Flipping the lowest bit gives a neighbour in the same word, such as 101 for 100. No row
        // inserts that neighbour, so the lookup must test the bit and not just the word.
        EXPECT_EQ(bitSetElement(set, c.inserts[0] ^ 1), 0u);
        bitSetDelete(set);
    }
}

// Both ends of a range belong to it, so 30..65 has 36 elements. With {31, 40, 64, 100} already
// there, three members lie inside the range and only 100 is extra, which makes 37.
TEST_F(BitSetTest, RangeInsertionCountsOnlyNewElements)
{
    struct Case {
        Elements before;
        UInt32 from, to;
        UInt32 size;
        Window window;
    } cases[] = {
        {{}, 30, 65, 36, {0, 3}},
        {{}, 5, 3, 0, {0, 0}},
        {{}, 7, 7, 1, {0, 1}},
        {{}, 0, 31, 32, {0, 1}},
        {{}, 32, 127, 96, {1, 4}},
        {{31, 40, 64, 100}, 30, 65, 37, {0, 4}},
        {{200}, 30, 65, 37, {0, 7}},
        {{}, 0xFFFFFFE0, 0xFFFFFFFF, 32, {0x7FFFFFF, 0x8000000}},
        {{}, 0x7FFFFFF0, 0x8000000F, 32, {0x3FFFFFF, 0x4000001}},
        {{}, 0x80000000, 0x7FFFFFFF, 0, {0, 0}},
    };
    for (const Case &c : cases) {
        BitSet *set = makeSet(c.before);
        bitSetInsertRange(set, c.from, c.to);
        Model model(c.before.begin(), c.before.end());
        // The counter is 64 bits wide because one range ends at 0xFFFFFFFF. A 32-bit counter would
        // wrap to 0 after that element and the loop would not end.
        for (UInt64 e = c.from; e <= c.to; e++)
            model.insert(static_cast<UInt32>(e));
        EXPECT_EQ(bitSetSize(set), c.size) << c.from << ".." << c.to;
        EXPECT_EQ(window(set), c.window) << c.from << ".." << c.to;
        ASSERT_NO_FATAL_FAILURE(expectSet(set, model));
        bitSetDelete(set);
    }
    BitSet *range = bitSetRange(30, 65);
    EXPECT_EQ(bitSetSize(range), 36u);
    bitSetDelete(range);
}

TEST_F(BitSetTest, RangeRemovalKeepsTheWindow)
{
    struct Case {
        // The ranges cover the whole element space, cuts inside a word, a single element, a range
        // ending on a word boundary, ranges that miss the members, and a reversed range that
        // removes nothing.
        UInt32 from, to;
    } cases[] = {
        {0, 0xFFFFFFFF}, {0, 40}, {40, 0xFFFFFFFF}, {33, 33}, {34, 95}, {1000, 2000}, {0, 31}, {70, 30},
    };
    const Elements members = {32, 33, 40, 63, 64, 95, 96, 127};
    for (const Case &c : cases) {
        BitSet *set = makeSet(members);
        bitSetRemoveRange(set, c.from, c.to);
        Model model;
        for (UInt32 e : members)
            if (e < c.from || e > c.to || c.from > c.to)
                model.insert(e);
        // The members 32 to 127 occupy words 1 to 3. The window stays [1, 4) even when the range
        // clears them completely, since removal zeroes bits and leaves trimming to bitSetPurge.
        EXPECT_EQ(window(set), (Window{1, 4})) << c.from << ".." << c.to;
        ASSERT_NO_FATAL_FAILURE(expectSet(set, model));
        bitSetDelete(set);
    }
}

TEST_F(BitSetTest, PurgeTrimsZeroWordsAtBothEnds)
{
    // The members sit in words 0, 3, 6 and 9, so both end words are in use and the first purge
    // finds nothing to cut.
    BitSet *set = makeSet({1, 100, 200, 300});
    UInt32 *before = block(set);
    bitSetPurge(set);
    EXPECT_EQ(block(set), before) << "nothing to trim: the block stays";
    bitSetRemove(set, 1);
    bitSetRemove(set, 300);
    // With 1 and 300 gone, words 0 to 2 and 7 to 9 are zero. Zero words between 100 and 200 must
    // stay, because a window has no gaps.
    bitSetPurge(set);
    EXPECT_EQ(window(set), (Window{3, 7}));
    ASSERT_NO_FATAL_FAILURE(expectSet(set, {100, 200}));
    bitSetRemoveRange(set, 0, 1000);
    bitSetPurge(set);
    EXPECT_EQ(window(set), (Window{7, 7})) << "an all-zero set closes its window at the old end";
    ASSERT_NO_FATAL_FAILURE(expectSet(set, {}));
    // Growth must not start from the empty window [7, 7): word 0 alone is needed, so the result is
    // [0, 1) and not [0, 7).
    EXPECT_EQ(bitSetInsert(set, 5), 0u);
    EXPECT_EQ(window(set), (Window{0, 1}));
    ASSERT_NO_FATAL_FAILURE(expectSet(set, {5}));
    // Unlike a purge, bitSetEmpty gives up the array and resets the window to [0, 0). The set
    // remains usable, as the next insertion shows.
    bitSetEmpty(set);
    EXPECT_EQ(set->words, nullptr);
    EXPECT_EQ(window(set), (Window{0, 0}));
    ASSERT_NO_FATAL_FAILURE(expectSet(set, {}));
    bitSetInsert(set, 64);
    ASSERT_NO_FATAL_FAILURE(expectSet(set, {64}));
    bitSetDelete(set);
}

TEST_F(BitSetTest, TraversalIsAscending)
{
    // The members are inserted out of order and lie on both sides of byte and word boundaries,
    // such as 7 and 8, 15 and 16, or 255 and 256, where a scan could skip or repeat a bit.
    BitSet *set = makeSet({33, 1, 64, 7, 8, 15, 16, 31, 255, 256, 1023});
    EXPECT_EQ(elements(set), (Elements{1, 7, 8, 15, 16, 31, 33, 64, 255, 256, 1023}));
    EXPECT_EQ(bitSetFirst(set), 1u);
    BitSet *copy = bitSetCreate();
    // The set to fill travels as the data argument, so the traversal itself makes the copy. The
    // cast is needed because bitSetAddTo returns a value, while stdEltFun, the type that collect
    // also fits, returns none.
    bitSetTraverse(set, (stdEltFun)(void (*)(void))bitSetAddTo, copy);
    EXPECT_EQ(bitSetEqual(set, copy), 1u) << "bitSetAddTo has the shape of a stdEltFun";
    bitSetDelete(copy);
    bitSetDelete(set);
}

struct Removal {
    BitSet *set;
    Elements seen;
};

// The callback may take elements out of the set it walks: the count of
// visits is fixed at the start and each word is read before its calls.
TEST_F(BitSetTest, TraversalReadsEachWordOnce)
{
    Removal removal{makeSet({1, 2, 3, 40}), {}};
    bitSetTraverse(
        removal.set,
        [](Pointer element, Pointer data) {
            // Each visit removes the next number. Visiting 1 removes 2, yet 2 is still visited
            // because its word was already read, and it removes 3 in turn. So all four members are
            // seen and {1, 40} remains.
            auto *r = static_cast<Removal *>(data);
            r->seen.push_back(W(element));
            bitSetRemove(r->set, W(element) + 1);
        },
        &removal);
    EXPECT_EQ(removal.seen, (Elements{1, 2, 3, 40}));
    ASSERT_NO_FATAL_FAILURE(expectSet(removal.set, {1, 40}));
    bitSetDelete(removal.set);
}

// bitSetCopy trims its source first: removing 0 leaves words 0 to 2 empty, and afterwards source
// and copy both have the window [3, 16). Code that holds a pointer into the source's words cannot
// count on it across a copy.
TEST_F(BitSetTest, CopyPurgesTheSource)
{
    BitSet *source = makeSet({0, 100, 500});
    bitSetRemove(source, 0);
    BitSet *copy = bitSetCopy(source);
    EXPECT_EQ(window(source), (Window{3, 16}));
    EXPECT_EQ(window(copy), (Window{3, 16}));
    EXPECT_NE(block(copy), block(source));
    ASSERT_NO_FATAL_FAILURE(expectSet(copy, {100, 500}));
    // Inserting into the copy must leave the source as it was, which shows that the two do not
    // share their words.
    bitSetInsert(copy, 101);
    ASSERT_NO_FATAL_FAILURE(expectSet(source, {100, 500}));
    BitSet *fresh = bitSetCreate();
    BitSet *freshCopy = bitSetCopy(fresh);
    ASSERT_NO_FATAL_FAILURE(expectSet(freshCopy, {}));
    for (BitSet *set : {source, copy, fresh, freshCopy})
        bitSetDelete(set);
}

TEST_F(BitSetTest, AlgebraEdgeCases)
{
    BitSet *empty = bitSetCreate();
    BitSet *seven = bitSetSingleton(7);
    BitSet *one = bitSetSingleton(1);
    BitSet *far = bitSetSingleton(700);
    BitSet *oneTwo = makeSet({1, 2});
    BitSet *two = bitSetSingleton(2);

    BitSet *u = bitSetUnion(empty, seven);
    ASSERT_NO_FATAL_FAILURE(expectSet(u, {7}));
    // Element 1 is in word 0 and 700 in word 21. The windows do not meet, so there is no common
    // word to store and the result is created without an array.
    BitSet *i = bitSetIntersection(one, far);
    ASSERT_NO_FATAL_FAILURE(expectSet(i, {}));
    EXPECT_EQ(i->words, nullptr) << "an empty intersection has no array";
    EXPECT_EQ(window(i), (Window{0, 0}));
    BitSet *d = bitSetDifference(oneTwo, two);
    ASSERT_NO_FATAL_FAILURE(expectSet(d, {1}));

    EXPECT_EQ(bitSetSubset(empty, one), 1u);
    EXPECT_EQ(bitSetSubset(empty, empty), 1u);
    EXPECT_EQ(bitSetSubset(far, one), 0u);
    EXPECT_EQ(bitSetSubset(one, oneTwo), 1u);
    EXPECT_EQ(bitSetSubset(oneTwo, one), 0u);
    EXPECT_EQ(bitSetEqual(seven, seven), 1u);
    // One operand was created empty and the other became empty through an intersection. Equality
    // depends on the elements, not on how a set came about.
    EXPECT_EQ(bitSetEqual(empty, i), 1u);
    EXPECT_EQ(bitSetEqual(one, two), 0u);
    EXPECT_EQ(bitSetOverlaps(empty, seven), 0u);
    EXPECT_EQ(bitSetOverlaps(oneTwo, two), 1u);
    EXPECT_EQ(bitSetOverlaps(one, far), 0u);

    BitSet *a = makeSet({1, 40});
    BitSet *forty = bitSetSingleton(40);
    EXPECT_EQ(bitSetInPlaceIntersection(a, forty), a);
    ASSERT_NO_FATAL_FAILURE(expectSet(a, {40}));
    // The window of {40} is [1, 2), so word 0 of the target has no counterpart. It must be
    // cleared, or element 1 would survive, but it stays inside the window.
    EXPECT_EQ(window(a), (Window{0, 2})) << "in-place intersection keeps the window";

    for (BitSet *set : {empty, seven, one, far, oneTwo, two, u, i, d, a, forty})
        bitSetDelete(set);
}

// A target without elements may still have a window. Here a keeps [0, 1) after its removal, and
// the union must replace that with b's [31, 35) instead of stretching to [0, 35).
TEST_F(BitSetTest, InPlaceUnionOfAnEmptySetTakesTheOthersWindow)
{
    BitSet *a = makeSet({3});
    bitSetRemove(a, 3);
    BitSet *b = makeSet({1000, 1100});
    EXPECT_EQ(bitSetInPlaceUnion(a, b), a);
    EXPECT_EQ(window(a), window(b));
    ASSERT_NO_FATAL_FAILURE(expectSet(a, {1000, 1100}));
    BitSet *c = bitSetCreate();
    bitSetInPlaceUnion(c, b);
    EXPECT_EQ(window(c), window(b));
    ASSERT_NO_FATAL_FAILURE(expectSet(c, {1000, 1100}));
    // Here b's window lies inside that of the target, [0, 63), so the union needs no growth and
    // must leave the outer words with 1 and 2000 intact.
    BitSet *d = makeSet({1, 2000});
    bitSetInPlaceUnion(d, b);
    EXPECT_EQ(window(d), (Window{0, 63}));
    ASSERT_NO_FATAL_FAILURE(expectSet(d, {1, 1000, 1100, 2000}));
    for (BitSet *set : {a, b, c, d})
        bitSetDelete(set);
}

// Bundles the two arguments of the insertion, because support::raises passes its function a single
// data pointer.
struct Growth {
    BitSet *set;
    UInt32 element;
};

// A window that the pool cannot give ends the call with the fatal
// message; the set is as it was.
TEST_F(BitSetTest, ExhaustionIsFatalAndLeavesTheSet)
{
    // Element 1 << 26 lies in word 1 << 21. Reaching it from [0, 2) would take a window of over
    // two million words, about 8 MB.
    Growth growth{makeSet({3, 40}), 1u << 26};
    UInt32 *before = block(growth.set);
    // The fault is set after makeSet has run, so that it strikes the growing insertion and not the
    // building of the set.
    sim::failAfter(sim::Fault::Pages, 1);
    bool raised = support::raises(
        [](void *data) {
            auto *g = static_cast<Growth *>(data);
            bitSetInsert(g->set, g->element);
        },
        &growth);
    EXPECT_TRUE(raised);
    EXPECT_EQ(sim::log(), "fatal  : Memory allocation failure\n");
    // The old block, window and size must survive, so growth may not give up or alter them before
    // the new storage has been obtained.
    EXPECT_EQ(block(growth.set), before);
    EXPECT_EQ(window(growth.set), (Window{0, 2}));
    ASSERT_NO_FATAL_FAILURE(expectSet(growth.set, {3, 40}));
    bitSetDelete(growth.set);
}

}  // namespace
