// Lists: the worked cases, the dealing merge sort against a model of its
// order, and a model-based random run against std::vector.
#include "containers.h"

#include <algorithm>
#include <vector>

namespace containers {
namespace {

using ListTest = ContainerTest;

TEST_F(ListTest, EmptyListOperations)
{
    // An empty list is the null pointer and has no record of its own, so each operation has to
    // accept null as a complete list.
    EXPECT_EQ(listSize(nullptr), 0u);
    EXPECT_EQ(listIndex(nullptr, 0), nullptr);
    EXPECT_EQ(listContains(nullptr, P(1)), 0u);
    EXPECT_EQ(listCopy(nullptr), nullptr);
    EXPECT_EQ(listReverse(nullptr), nullptr);
    EXPECT_EQ(listRemove(nullptr, 0), nullptr);
    EXPECT_EQ(listDeleteFrom(P(1), nullptr), nullptr);
    EXPECT_EQ(listConcat(nullptr, nullptr), nullptr);
    listDelete(nullptr);
    List empty = nullptr;
    // The sort takes the address of the list, as the first cell may change; here it must leave the
    // null in place.
    listSort(&empty, stdIntLessEq);
    EXPECT_EQ(empty, nullptr);
}

TEST_F(ListTest, ConsAndAddToPutTheElementInFront)
{
    List list = listCons(P('a'), listCons(P('b'), nullptr));
    EXPECT_EQ(listWords(list), (Words{'a', 'b'}));
    // The cell of 'b'. With 'z' put in front it is the third cell, and the same address there
    // shows that the old chain was reused.
    ListCell *second = list->next;
    listAddTo(P('z'), &list);
    EXPECT_EQ(listWords(list), (Words{'z', 'a', 'b'}));
    EXPECT_EQ(list->next->next, second) << "the tail is shared, not copied";
    listDelete(list);
}

TEST_F(ListTest, IndexCountsFromTheFirstCell)
{
    List list = makeList({'a', 'b', 'c'});
    // Index 3 is the first one past the end, and 0xFFFFFFFF checks that the index is not taken as
    // -1. Both give null, which reads as the word 0.
    struct Case {
        UInt32 index, element;
    } cases[] = {{0, 'a'}, {1, 'b'}, {2, 'c'}, {3, 0}, {0xFFFFFFFFu, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(W(listIndex(list, c.index)), c.element) << "index " << c.index;
    }
    EXPECT_EQ(listSize(list), 3u);
    listDelete(list);
}

TEST_F(ListTest, RemoveUnlinksOneCellByPosition)
{
    struct Case {
        UInt32 index;
        Words after;
    } cases[] = {
        {0, {'b', 'c'}}, {1, {'a', 'c'}}, {2, {'a', 'b'}}, {3, {'a', 'b', 'c'}}, {9, {'a', 'b', 'c'}},
    };
    for (const Case &c : cases) {
        List list = makeList({'a', 'b', 'c'});
        ListCell *second = list->next;
        // Taken after the list was built, so the difference below is the work of listRemove alone.
        PoolUsage before = poolUsage();
        List result = listRemove(list, c.index);
        EXPECT_EQ(listWords(result), c.after) << "index " << c.index;
        if (c.index == 0) {
            EXPECT_EQ(result, second) << "removing the first cell returns the former second";
        } else {
            EXPECT_EQ(result, list);
        }
        // For indices 0 to 2 one block fewer is in use, so adding 1 gives the earlier count. For 3
        // and 9 nothing is removed and the counts must agree as they are.
        EXPECT_EQ(poolUsage().blocks + (c.index < 3 ? 1 : 0), before.blocks) << "the removed cell is freed";
        listDelete(result);
    }
}

TEST_F(ListTest, DeleteFromRemovesOnlyTheFirstMatch)
{
    // The matches lie at the front, in the middle, at the end, nowhere, and in the sole cell,
    // which leaves the null list.
    struct Case {
        Words before;
        UInt32 element;
        Words after;
    } cases[] = {
        {{'x', 'a', 'x'}, 'x', {'a', 'x'}},
        {{'a', 'x', 'b', 'x'}, 'x', {'a', 'b', 'x'}},
        {{'a', 'b'}, 'b', {'a'}},
        {{'a', 'b'}, 'q', {'a', 'b'}},
        {{'a'}, 'a', {}},
    };
    for (const Case &c : cases) {
        // The result replaces the list passed in, whose first cell may have been freed.
        List result = listDeleteFrom(P(c.element), makeList(c.before));
        EXPECT_EQ(listWords(result), c.after);
        listDelete(result);
    }
}

TEST_F(ListTest, ConcatLinksTheSecondBehindTheFirst)
{
    List b = makeList({'c', 'd'});
    EXPECT_EQ(listConcat(nullptr, b), b);
    List a = makeList({'a', 'b'});
    EXPECT_EQ(listConcat(a, nullptr), a);
    EXPECT_EQ(listWords(a), (Words{'a', 'b'}));
    PoolUsage before = poolUsage();
    EXPECT_EQ(listConcat(a, b), a);
    EXPECT_EQ(poolUsage(), before) << "nothing is copied";
    EXPECT_EQ(listWords(a), (Words{'a', 'b', 'c', 'd'}));
    // The last cell of a now points at b's first cell itself, so both names lead into one chain.
    EXPECT_EQ(a->next->next, b);
    // Frees the four cells. A separate delete of b would free its two cells a second time.
    listDelete(a);
}

TEST_F(ListTest, ReverseRelinksInPlace)
{
    List list = makeList({1, 2, 3, 4});
    // Found before the reversal, since afterwards the links lead the other way.
    ListCell *last = list->next->next->next;
    List reversed = listReverse(list);
    EXPECT_EQ(reversed, last);
    EXPECT_EQ(listWords(reversed), (Words{4, 3, 2, 1}));
    EXPECT_EQ(list->next, nullptr) << "the former first cell ends the chain";
    // Deleted through the new first cell; list now names the last cell, and starting there would
    // free just one of four.
    listDelete(reversed);
}

TEST_F(ListTest, CopyMakesNewCellsInTheSameOrder)
{
    // The 0 in the middle is an ordinary element and must not be taken for the end of the list.
    List list = makeList({5, 0, 7});
    List copy = listCopy(list);
    EXPECT_EQ(listWords(copy), (Words{5, 0, 7}));
    // Compares cells at equal positions; the lists are already known to have the same length, so b
    // does not run out before a.
    for (ListCell *a = list, *b = copy; a != nullptr; a = a->next, b = b->next) {
        EXPECT_NE(a, b);
    }
    listDelete(list);
    listDelete(copy);
}

TEST_F(ListTest, ContainsComparesWords)
{
    List list = makeList({3, 0, 9});
    EXPECT_EQ(listContains(list, P(9)), 1u);
    // The element 0 has the same representation as a null pointer, but it is found like any other
    // word.
    EXPECT_EQ(listContains(list, P(0u)), 1u);
    EXPECT_EQ(listContains(list, P(4)), 0u);
    listDelete(list);
}

TEST_F(ListTest, TraverseVisitsFirstToLastAndMayFreeTheElements)
{
    // Elements are pool blocks that the callback frees, as the string
    // builder frees its buckets; the cells are deleted afterwards.
    List list = nullptr;
    for (int i = 0; i < 5; i++) {
        listAddTo(zemMempoolMalloc(zemDefaultMemPool, 40), &list);
    }
    Words order;
    listTraverse(
        list,
        [](Pointer element, Pointer data) {
            // The word is noted before the block is freed. The cell is a block of its own and
            // stays linked, so the traversal can go on from it.
            static_cast<Words *>(data)->push_back(W(element));
            zemMempoolFree(element);
        },
        &order);
    // Reading the list again is fine although its elements are freed: listWords takes the pointer
    // values out of the cells and does not follow them.
    EXPECT_EQ(order, listWords(list));
    listDelete(list);
}

TEST_F(ListTest, ToSetAddsEveryElementOnce)
{
    List list = makeList({1, 2, 1});
    Set set = listToSet(list, stdIntHash, stdIntEqual);
    EXPECT_EQ(setSize(set), 2u);
    // The hint is the length 3, duplicates included; rounded up it gives four buckets and the mask
    // 3, though two elements remain.
    EXPECT_EQ(set->hashMask, 3u) << "sized by the length of the list";
    EXPECT_EQ(setContains(set, P(1)), 1u);
    EXPECT_EQ(setContains(set, P(2)), 1u);
    setDelete(set);
    listDelete(list);

    // The null list still yields a real set, with one bucket and the mask 0, which has to be
    // deleted.
    Set empty = listToSet(nullptr, stdIntHash, stdIntEqual);
    EXPECT_EQ(empty->hashMask, 0u);
    EXPECT_EQ(setSize(empty), 0u);
    setDelete(empty);
}

// Elements for the sort: records with a key that the ordering compares and
// a tag that tells equal keys apart.
struct Item {
    int key;
    int tag;
};

// Yields 1 for equal keys, so in a merge the cell of chain F goes first.
UInt32 itemLessEq(Pointer a, Pointer b)
{
    return static_cast<Item *>(a)->key <= static_cast<Item *>(b)->key;
}

// Yields 0 for equal keys, which turns the choice round: chain S goes first. The sort must put up
// with such an ordering and still give a fixed result.
UInt32 itemLess(Pointer a, Pointer b)
{
    return static_cast<Item *>(a)->key < static_cast<Item *>(b)->key;
}

// The order in which the dealing merge sort leaves the items: each cell
// points two back, giving the chains S (last, last-2, ...) and F (last-1,
// last-3, ...); F and S are sorted and merged, F first when lessEq allows.
std::vector<Item *> dealingSortModel(const std::vector<Item *> &items, stdLessEqFun lessEq)
{
    if (items.size() <= 1) {
        return items;
    }
    std::vector<Item *> s, f;
    // Goes from the last item to the first, and the distance from the end decides: even to s, odd
    // to f. Tags 1, 2, 3 give s = (3, 1) and f = (2). Both chains come out in reverse, just as the
    // links two back leave them, and this is what makes the order of equal items unusual.
    for (size_t k = items.size(); k-- > 0;) {
        ((items.size() - 1 - k) % 2 == 0 ? s : f).push_back(items[k]);
    }
    f = dealingSortModel(f, lessEq);
    s = dealingSortModel(s, lessEq);
    std::vector<Item *> merged;
    size_t i = 0, j = 0;
    while (i < f.size() && j < s.size()) {
        // The item of f is passed as the first argument. The order of the arguments matters, as
        // for equal keys the answer alone decides which side is taken.
        merged.push_back(lessEq(f[i], s[j]) ? f[i++] : s[j++]);
    }
    // One of the two sides is used up here, so at most one of these inserts adds anything.
    merged.insert(merged.end(), f.begin() + i, f.end());
    merged.insert(merged.end(), s.begin() + j, s.end());
    return merged;
}

std::vector<int> tagsOf(List list)
{
    std::vector<int> tags;
    for (ListCell *cell = list; cell != nullptr; cell = cell->next) {
        tags.push_back(static_cast<Item *>(cell->element)->tag);
    }
    return tags;
}

// The cells point into the vector, so it must neither grow nor go away while the list is in use.
// Building from the back puts items[0] in the first cell.
List listOf(std::vector<Item> &items)
{
    List list = nullptr;
    for (size_t k = items.size(); k-- > 0;) {
        list = listCons(&items[k], list);
    }
    return list;
}

TEST_F(ListTest, SortWorkedCases)
{
    List list = makeList({3, 1, 2});
    listSort(&list, stdIntLessEq);
    EXPECT_EQ(listWords(list), (Words{1, 2, 3}));
    listDelete(list);

    List one = makeList({7});
    ListCell *cell = one;
    listSort(&one, stdIntLessEq);
    // With a single cell there is nothing to compare or relink, and the list keeps its very cell.
    EXPECT_EQ(one, cell);
    EXPECT_EQ(listWords(one), (Words{7}));
    listDelete(one);

    // Signed ordering of the integer function.
    List mixed = makeList({5, 0xFFFFFFFFu, 0, 0x80000000u});
    listSort(&mixed, stdIntLessEq);
    // Taken as signed numbers, 0x80000000 is the smallest value and 0xFFFFFFFF is -1, so both come
    // before 0.
    EXPECT_EQ(listWords(mixed), (Words{0x80000000u, 0xFFFFFFFFu, 0, 5}));
    listDelete(mixed);
}

TEST_F(ListTest, SortOrdersEqualElementsByDealing)
{
    // Three equal items with itemLessEq: s = (3, 1) splits again into (1) and (3) and merges to 3,
    // 1; then f = (2) goes first, giving 2, 3, 1. With itemLess s becomes 1, 3 and goes before f,
    // giving 1, 3, 2.
    struct Case {
        int count;
        stdLessEqFun order;
        std::vector<int> tags;
    } cases[] = {
        {2, itemLessEq, {1, 2}},
        {3, itemLessEq, {2, 3, 1}},
        {4, itemLessEq, {3, 1, 4, 2}},
        {3, itemLess, {1, 3, 2}},
    };
    for (const Case &c : cases) {
        // The vector is complete before listOf takes addresses in it, as a later push_back could
        // move the items.
        std::vector<Item> items;
        for (int tag = 1; tag <= c.count; tag++) {
            items.push_back(Item{0, tag});
        }
        List list = listOf(items);
        listSort(&list, c.order);
        EXPECT_EQ(tagsOf(list), c.tags) << c.count << " equal elements";
        listDelete(list);
    }
}

TEST_F(ListTest, SortRelinksCellsInTheDealingOrder)
{
    Random random(7);
    for (int round = 0; round < 60; round++) {
        // The first half of the rounds uses short lists, the empty one among them; the second half
        // reaches lengths up to 299.
        size_t length = random.below(round < 30 ? 12 : 300);
        std::vector<Item> items;
        for (size_t k = 0; k < length; k++) {
            // Five keys for up to 299 items give many ties, and the tag is the position in the
            // input, so a wrong choice between equal keys becomes visible.
            items.push_back(Item{static_cast<int>(random.below(5)), static_cast<int>(k)});
        }
        stdLessEqFun order = round % 2 ? itemLess : itemLessEq;
        std::vector<Item *> input;
        for (Item &item : items) {
            input.push_back(&item);
        }
        std::vector<int> expected;
        for (Item *item : dealingSortModel(input, order)) {
            expected.push_back(item->tag);
        }

        List list = listOf(items);
        PoolUsage before = poolUsage();
        listSort(&list, order);
        EXPECT_EQ(poolUsage(), before) << "the sort allocates nothing";
        ASSERT_EQ(tagsOf(list), expected) << "length " << length;
        // Lower than any key, as the keys run from 0 to 4.
        int previous = -1;
        for (ListCell *cell = list; cell != nullptr; cell = cell->next) {
            EXPECT_LE(previous, static_cast<Item *>(cell->element)->key);
            previous = static_cast<Item *>(cell->element)->key;
        }
        listDelete(list);
    }
}

// These give the same answers as the functions they call, but have addresses of their own, so the
// sort does not recognise them and has to call them.
UInt32 calledIntLessEq(Pointer a, Pointer b) { return stdIntLessEq(a, b); }
UInt32 calledPointerLessEq(Pointer a, Pointer b) { return stdPointerLessEq(a, b); }

// The positions in the input of the list's cells, first to last.
std::vector<size_t> positionsOf(List list, const std::vector<ListCell *> &input)
{
    // Looks for the cells, not their words, so two cells with the same word remain distinct. The
    // search is linear, which is enough for the few hundred cells used here.
    std::vector<size_t> positions;
    for (ListCell *cell = list; cell != nullptr; cell = cell->next) {
        positions.push_back(std::find(input.begin(), input.end(), cell) - input.begin());
    }
    return positions;
}

// The standard orderings are compared inline; the cells must come out in
// exactly the order that calling the same function gives, equal words
// included, across the signed and unsigned boundaries.
TEST_F(ListTest, SortWithTheStandardOrderingsMatchesCallingThem)
{
    // The values lie around 0, 0x7FFFFFFF and 0xFFFFFFFF, where signed and unsigned order part.
    // Odd rounds draw from the first three only, which gives long runs of equal words.
    const UInt32 values[] = {0, 1, 2, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    struct Case {
        stdLessEqFun inlined, called;
    } cases[] = {{stdIntLessEq, calledIntLessEq}, {stdPointerLessEq, calledPointerLessEq}};
    Random random(19);
    for (int round = 0; round < 80; round++) {
        // Rounds 0 to 7 take exactly that many cells, so the smallest lengths are sure to be
        // covered; later rounds draw up to 19 and then up to 399.
        size_t length = round < 8 ? round : random.below(round < 40 ? 20 : 400);
        Words words;
        for (size_t k = 0; k < length; k++) {
            words.push_back(values[random.below(round % 2 ? 3 : 8)]);
        }
        for (const Case &c : cases) {
            List inlined = makeList(words);
            List called = makeList(words);
            // The cells are noted before sorting, as the sort relinks them. The two lists have
            // different cells, so positions in the input are compared instead of addresses.
            std::vector<ListCell *> inlinedCells, calledCells;
            for (ListCell *cell = inlined; cell != nullptr; cell = cell->next) {
                inlinedCells.push_back(cell);
            }
            for (ListCell *cell = called; cell != nullptr; cell = cell->next) {
                calledCells.push_back(cell);
            }
            listSort(&inlined, c.inlined);
            listSort(&called, c.called);
            ASSERT_EQ(positionsOf(inlined, inlinedCells), positionsOf(called, calledCells))
                << "length " << length << (c.inlined == stdIntLessEq ? ", integers" : ", pointers");
            listDelete(inlined);
            listDelete(called);
        }
    }
}

TEST_F(ListTest, SortsALongList)
{
    Words words;
    Random random(11);
    for (int k = 0; k < 20000; k++) {
        // The numbers stay below 2^31, where signed and unsigned order agree, and equal words look
        // alike, so std::sort gives the one possible result whatever it does with ties.
        words.push_back(random.below(1000000));
    }
    List list = makeList(words);
    listSort(&list, stdPointerLessEq);
    std::sort(words.begin(), words.end());
    EXPECT_EQ(listWords(list), words);
    listDelete(list);
}

// Random operations on a list and on a vector model; after every step the
// list holds exactly the model's elements in order.
TEST_F(ListTest, BehavesLikeAVectorModel)
{
    Random random(3);
    List list = nullptr;
    Words model;
    for (int step = 0; step < 3000; step++) {
        UInt32 value = random.below(20);
        switch (random.below(10)) {
        case 0:
        case 1:
            list = listCons(P(value), list);
            model.insert(model.begin(), value);
            break;
        case 2:
            listAddTo(P(value), &list);
            model.insert(model.begin(), value);
            break;
        case 3: {
            // Two more than the length, so the indices size and size + 1 also come up; for these
            // the list must stay as it is.
            UInt32 index = random.below(static_cast<UInt32>(model.size()) + 2);
            list = listRemove(list, index);
            if (index < model.size()) {
                model.erase(model.begin() + index);
            }
            break;
        }
        case 4: {
            list = listDeleteFrom(P(value), list);
            auto it = std::find(model.begin(), model.end(), value);
            if (it != model.end()) {
                model.erase(it);
            }
            break;
        }
        case 5: {
            UInt32 index = random.below(static_cast<UInt32>(model.size()) + 2);
            // An index past the end must give 0. The word 0 is also a possible element, so the
            // model decides which of the two is meant.
            ASSERT_EQ(W(listIndex(list, index)), index < model.size() ? model[index] : 0u);
            ASSERT_EQ(listContains(list, P(value)),
                      std::find(model.begin(), model.end(), value) != model.end() ? 1u : 0u);
            break;
        }
        case 6:
            list = listReverse(list);
            std::reverse(model.begin(), model.end());
            break;
        case 7: {
            // A copy of a prefix, appended behind the list.
            List copy = listCopy(list);
            // Anything from nothing to the whole list is kept. Removing at position keep again and
            // again cuts off the tail; with keep = 0 it removes the first cell each time, hence
            // the assignment back to copy.
            UInt32 keep = random.below(static_cast<UInt32>(model.size()) + 1);
            while (listSize(copy) > keep) {
                copy = listRemove(copy, keep);
            }
            // The copied cells belong to list from here on and are freed along with it.
            list = listConcat(list, copy);
            model.insert(model.end(), model.begin(), model.begin() + keep);
            break;
        }
        case 8:
            listSort(&list, stdIntLessEq);
            // The values are below 20 and equal words cannot be told apart, so the order of ties,
            // checked by the sort tests above, plays no part.
            std::sort(model.begin(), model.end());
            break;
        default:
            // Case 7 can double the list, so a long one is dropped now and then to keep the steps
            // cheap. The list is set to null, as its cells are gone and null is the empty list.
            if (model.size() > 60) {
                listDelete(list);
                list = nullptr;
                model.clear();
            }
            break;
        }
        ASSERT_EQ(listSize(list), model.size()) << "step " << step;
        ASSERT_EQ(listWords(list), model) << "step " << step;
    }
    listDelete(list);
}

}  // namespace
}  // namespace containers
