// Shared pieces of the container suites: collectors for traversals,
// invariant checks of the hash records, the qel map's records, and the
// fixture that checks that every test gives back every pool block it took.
#ifndef TESTS_CONTAINERS_CONTAINERS_H
#define TESTS_CONTAINERS_CONTAINERS_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/pool.h"
#include "support/random.h"
#include "support/records.h"
#include "support/words.h"

#include "osal/bag.h"
#include "osal/list.h"
#include "osal/map.h"
#include "osal/mempool.h"
#include "osal/qelmap.h"
#include "osal/set.h"
#include "osal/stdfun.h"

namespace containers {

using support::P;
using support::poolUsage;
using support::PoolUsage;
using support::Random;
using support::W;

using Words = std::vector<UInt32>;
using Pairs = std::vector<std::pair<UInt32, UInt32>>;

// Elements, from first to last.
Words listWords(List list);
// A list holding the words, first word first.
List makeList(const Words &words);

// Elements in traversal order, as setTraverse gives them.
Words setWords(Set set);
// Pairs in traversal order, as mapTraverse gives them.
Pairs mapPairs(Map map);
// Domains, ranges in traversal order of the element traversals.
Words mapDomainWords(Map map);
Words mapRangeWords(Map map);

// Walks the record and checks the invariants of a set: every element in its
// bucket, no two equal, size and content hash; also that the traversal
// visits exactly the cells, buckets from hashMask down. Fails the current
// test on the first broken one.
void expectSetInvariants(Set set);
// The same for a map: every domain in its bucket, no two equal, size.
void expectMapInvariants(Map map);

// The module loaded; at the end every container of the test must have been
// deleted: the default pool is back at its usage after load, and sound.
using ContainerTest = support::PooledTest;

// The records of the qel map library.
constexpr const char *kQelLibrary = "ZEM QEL map library";
constexpr const char *kQelUnit = "source/Libraries/Misc/stdQel/zemQelMap";

// A hash that sends many words to the same few buckets, with word
// equality: a general (called) set or map with long chains.
UInt32 collidingHash(Pointer element);
UInt32 wordEqual(Pointer stored, Pointer probe);

}  // namespace containers

#endif
