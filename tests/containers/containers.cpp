// Shared pieces of the container suites.
#include "containers.h"

namespace containers {

namespace {

void collectWord(Pointer element, Pointer data)
{
    static_cast<Words *>(data)->push_back(W(element));
}

void collectPair(Pointer domain, Pointer range, Pointer data)
{
    static_cast<Pairs *>(data)->emplace_back(W(domain), W(range));
}

// The words that an element traversal of the container gives, in order.
template <typename Container>
Words traversed(void (*traverse)(Container, stdEltFun, Pointer), Container container)
{
    Words words;
    traverse(container, collectWord, &words);
    return words;
}

}  // namespace

// Follows the cells directly instead of calling a list traversal, so it can serve as an
// independent check. A null list gives no words.
Words listWords(List list)
{
    Words words;
    for (ListCell *cell = list; cell != nullptr; cell = cell->next) {
        words.push_back(W(cell->element));
    }
    return words;
}

// listCons puts its element in front, so the words are taken from the back: for {1, 2, 3} it adds
// 3, 2, 1. No words give the null list.
List makeList(const Words &words)
{
    List list = nullptr;
    for (auto it = words.rbegin(); it != words.rend(); ++it) {
        list = listCons(P(*it), list);
    }
    return list;
}

Words setWords(Set set)
{
    return traversed(setTraverse, set);
}

Pairs mapPairs(Map map)
{
    Pairs pairs;
    mapTraverse(map, collectPair, &pairs);
    return pairs;
}

Words mapDomainWords(Map map)
{
    return traversed(mapDomainTraverse, map);
}

Words mapRangeWords(Map map)
{
    return traversed(mapRangeTraverse, map);
}

void expectSetInvariants(Set set)
{
    // A mask of 3 passes because 3 & 4 is 0, while 4 fails because 4 & 5 is 4. Without this the
    // bucket index computed by masking would be wrong.
    ASSERT_EQ(set->hashMask & (set->hashMask + 1), 0u) << "bucket count is a power of two";
    Words walked;
    UInt32 cells = 0;
    UInt32 contentHash = 0;
    // Runs from the last bucket down to 0, the order in which the traversal is expected to go. The
    // final comparison depends on it.
    for (UInt32 index = set->hashMask + 1; index-- != 0;) {
        for (ListCell *cell = set->buckets[index]; cell != nullptr; cell = cell->next) {
            ASSERT_EQ(set->hash(cell->element) & set->hashMask, index)
                << "element " << W(cell->element) << " lies outside its bucket";
            // Comparing with the later cells of one chain is enough, since equal elements must
            // have equal hashes and the check above ties each hash to its bucket.
            for (ListCell *other = cell->next; other != nullptr; other = other->next) {
                ASSERT_FALSE(set->equal(other->element, cell->element))
                    << "element " << W(cell->element) << " is stored twice";
            }
            // Exclusive or does not depend on order, so the stored hash must match however the
            // elements came in. An empty set has 0.
            contentHash ^= set->hash(cell->element);
            walked.push_back(W(cell->element));
            cells++;
        }
    }
    ASSERT_EQ(set->size, cells);
    ASSERT_EQ(setSize(set), cells);
    ASSERT_EQ(set->contentHash, contentHash);
    ASSERT_EQ(setHash(set), contentHash);
    ASSERT_EQ(setWords(set), walked) << "traversal order";
}

// Applies the same checks to the domains of a map, which has no content hash to compare. Bags go
// through it too, with their counts as ranges.
void expectMapInvariants(Map map)
{
    ASSERT_EQ(map->hashMask & (map->hashMask + 1), 0u) << "bucket count is a power of two";
    Pairs walked;
    UInt32 cells = 0;
    for (UInt32 index = map->hashMask + 1; index-- != 0;) {
        for (MapCell *cell = map->buckets[index]; cell != nullptr; cell = cell->next) {
            ASSERT_EQ(map->hash(cell->domain) & map->hashMask, index)
                << "domain " << W(cell->domain) << " lies outside its bucket";
            for (MapCell *other = cell->next; other != nullptr; other = other->next) {
                ASSERT_FALSE(map->equal(other->domain, cell->domain))
                    << "domain " << W(cell->domain) << " is stored twice";
            }
            walked.emplace_back(W(cell->domain), W(cell->range));
            cells++;
        }
    }
    ASSERT_EQ(map->size, cells);
    ASSERT_EQ(mapSize(map), cells);
    ASSERT_EQ(mapPairs(map), walked) << "traversal order";
}

// Gives just 0, 1 or 2, so 4 and 7 collide, and a table with more than three buckets leaves some
// of them empty.
UInt32 collidingHash(Pointer element)
{
    return W(element) % 3;
}

// Compares the words themselves, so equal elements also get equal values from collidingHash, as
// the tables require.
UInt32 wordEqual(Pointer stored, Pointer probe)
{
    return stored == probe;
}

}  // namespace containers
