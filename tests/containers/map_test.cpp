// Maps: the worked cases, lookup kinds, traversal order, conversions to
// sets. The model-based sequences are in the hash containers' fuzz harness.
#include "containers.h"

#include <algorithm>
#include <map>
#include <set>

namespace containers {
namespace {

using MapTest = ContainerTest;

// Sorts the pairs by domain and so drops the traversal order, which lets maps with different
// bucket counts be compared. No pair is lost, as a map holds each domain once.
std::map<UInt32, UInt32> contents(Map map)
{
    std::map<UInt32, UInt32> result;
    for (const auto &pair : mapPairs(map)) {
        result[pair.first] = pair.second;
    }
    return result;
}

// Drops the traversal order in the same way, so the expected words can be written without working
// out their buckets.
std::set<UInt32> setContents(Set set)
{
    Words words = setWords(set);
    return std::set<UInt32>(words.begin(), words.end());
}

// The hint is rounded up to a power of two and the mask is one less: 5 gives 8 buckets and mask 7,
// 1000 gives 1024 and 1023, while 0 and 1 both give a single bucket. The special kinds need a
// matching pair of functions; the pointer hash with the integer equality counts as general.
TEST_F(MapTest, CreateSizesBucketsAndRecognisesTheStandardFunctions)
{
    struct Case {
        stdHashFun hash;
        stdEqualFun equal;
        UInt32 hint, hashMask, kind;
    } cases[] = {
        {stdIntHash, stdIntEqual, 0, 0, HASH_KIND_INTEGER},
        {stdIntHash, stdIntEqual, 5, 7, HASH_KIND_INTEGER},
        {stdPointerHash, stdPointerEqual, 1000, 1023, HASH_KIND_POINTER},
        {stdStringHash, stdStringEqual, 1, 0, HASH_KIND_GENERAL},
        {stdPointerHash, stdIntEqual, 16, 15, HASH_KIND_GENERAL},
    };
    for (const Case &c : cases) {
        Map map = mapCreate(c.hash, c.equal, c.hint);
        EXPECT_EQ(map->hashMask, c.hashMask) << "hint " << c.hint;
        EXPECT_EQ(map->hashKind, c.kind);
        EXPECT_EQ(mapSize(map), 0u);
        EXPECT_EQ(mapAnyDomain(map), nullptr);
        // The mask is itself the last valid index, hence the <=; with mask 0 the loop still looks
        // at one bucket.
        for (UInt32 i = 0; i <= map->hashMask; i++) {
            EXPECT_EQ(map->buckets[i], nullptr);
        }
        mapDelete(map);
    }
}

TEST_F(MapTest, DefineTwiceReplacesTheRange)
{
    Map map = mapCreate(stdIntHash, stdIntEqual, 4);
    EXPECT_EQ(mapDefine(map, P(3), P(30)), nullptr);
    // Taken after the first define, so the cell of domain 3 is already counted and the second
    // define has to reuse it.
    PoolUsage before = poolUsage();
    EXPECT_EQ(W(mapDefine(map, P(3), P(31))), 30u);
    EXPECT_EQ(poolUsage(), before) << "redefining allocates nothing";
    EXPECT_EQ(mapSize(map), 1u);
    EXPECT_EQ(W(mapApply(map, P(3))), 31u);
    mapDelete(map);
}

TEST_F(MapTest, StringDomainsKeepTheFirstPointer)
{
    // Two arrays with equal text at different addresses, so the equality function matches them
    // while a pointer comparison tells them apart.
    char first[] = "key", second[] = "key";
    Map map = mapCreate(stdStringHash, stdStringEqual, 4);
    mapDefine(map, first, P(1));
    // Finds the cell stored under first and changes its range only. The map keeps the caller's
    // pointer and not a copy of the text, so the array must live as long as the map uses it.
    EXPECT_EQ(W(mapDefine(map, second, P(2))), 1u);
    EXPECT_EQ(mapDomain(map, first), P(first));
    EXPECT_EQ(mapDomain(map, second), P(first));
    EXPECT_EQ(W(mapApply(map, second)), 2u);
    EXPECT_EQ(mapSize(map), 1u);
    EXPECT_EQ(W(mapUndefine(map, second)), 2u);
    EXPECT_EQ(mapSize(map), 0u);
    mapDelete(map);
}

TEST_F(MapTest, UndefinedDomainsAndZeroRanges)
{
    Map map = mapCreate(stdIntHash, stdIntEqual, 4);
    // A range of 0 looks like a missing domain to mapApply: both 7, never defined, and 8, defined
    // as 0, give null. Only mapIsDefined tells them apart.
    mapDefine(map, P(8), P(0u));
    mapDefine(map, P(9), P(90));
    // Removing a domain that isn't there is no error: the result is null and the size stays 2.
    EXPECT_EQ(mapUndefine(map, P(7)), nullptr);
    mapRemoveDomain(P(7), map);
    EXPECT_EQ(mapSize(map), 2u);
    EXPECT_EQ(mapApply(map, P(7)), nullptr);
    EXPECT_EQ(mapApply(map, P(8)), nullptr);
    EXPECT_EQ(mapIsDefined(map, P(7)), 0u);
    EXPECT_EQ(mapIsDefined(map, P(8)), 1u);
    EXPECT_EQ(mapDomain(map, P(7)), nullptr);
    EXPECT_EQ(W(mapDomain(map, P(9))), 9u);
    mapRemoveDomain(P(9), map);
    EXPECT_EQ(mapIsDefined(map, P(9)), 0u);
    EXPECT_EQ(mapSize(map), 1u);
    // Takes the map last, in the argument order of a pair function, so that it can be handed to
    // mapTraverse with a map as the data.
    mapAddTo(P(5), P(50), map);
    EXPECT_EQ(W(mapApply(map, P(5))), 50u);
    mapDelete(map);
}

TEST_F(MapTest, TraversalRunsFromTheHighestBucketDown)
{
    Map map = mapCreate(stdIntHash, stdIntEqual, 4);
    for (UInt32 d : {1u, 2u, 3u, 4u}) {
        mapDefine(map, P(d), P(d * 10));
    }
    // With mask 3, the domains 3, 2 and 1 lie in the buckets of the same number and 4 lies in
    // bucket 0, which is visited last. mapAnyDomain gives the first domain of this order.
    EXPECT_EQ(mapPairs(map), (Pairs{{3, 30}, {2, 20}, {1, 10}, {4, 40}}));
    EXPECT_EQ(mapDomainWords(map), (Words{3, 2, 1, 4}));
    EXPECT_EQ(mapRangeWords(map), (Words{30, 20, 10, 40}));
    EXPECT_EQ(W(mapAnyDomain(map)), 3u);

    // Chains keep the order of first definition: 8 and 12 share bucket 0.
    mapDefine(map, P(12), P(120));
    mapDefine(map, P(8), P(80));
    // Undefining gives up the place in the chain: bucket 0 goes from 4, 12, 8 to 12, 8, and the
    // new 4 is appended behind them. A mere redefinition would have kept 4 in front.
    mapUndefine(map, P(4));
    mapDefine(map, P(4), P(41));
    EXPECT_EQ(mapDomainWords(map), (Words{3, 2, 1, 12, 8, 4}));
    expectMapInvariants(map);
    mapDelete(map);
}

TEST_F(MapTest, PointerDomainsUseBitsFiveUp)
{
    Map map = mapCreate(stdPointerHash, stdPointerEqual, 8);
    // The bucket is the word shifted right by 5, masked with 7: 0x1020 gives 0x81 and so bucket 1,
    // 0x10E0 gives 0x87 and so bucket 7. Each domain has a bucket to itself, so looking at the
    // chain heads is enough.
    for (UInt32 d : {0x1000u, 0x1020u, 0x1040u, 0x10E0u}) {
        mapDefine(map, P(d), P(d + 1));
    }
    EXPECT_EQ(W(map->buckets[0]->domain), 0x1000u);
    EXPECT_EQ(W(map->buckets[1]->domain), 0x1020u);
    EXPECT_EQ(W(map->buckets[2]->domain), 0x1040u);
    EXPECT_EQ(W(map->buckets[7]->domain), 0x10E0u);
    EXPECT_EQ(W(mapApply(map, P(0x1040))), 0x1041u);
    expectMapInvariants(map);
    mapDelete(map);
}

// Counting stand-ins put into the record of a map created with the
// standard functions: define, undefine and apply must not call them, while
// mapDomain and mapIsDefined always do.
int calls;
UInt32 countingHash(Pointer x)
{
    calls++;
    return stdPointerHash(x);
}
// Must yield the same bucket as the map's own integer lookup, or mapIsDefined and mapDomain, which
// do call it, would search the wrong chain.
UInt32 countingIntHash(Pointer x)
{
    calls++;
    return W(x);
}
UInt32 countingEqual(Pointer a, Pointer b)
{
    calls++;
    return a == b;
}

TEST_F(MapTest, IntegerAndPointerLookupsCallNoFunction)
{
    struct Case {
        stdHashFun hash;
        stdEqualFun equal;
        stdHashFun counting;
    } cases[] = {
        {stdIntHash, stdIntEqual, countingIntHash},
        {stdPointerHash, stdPointerEqual, countingHash},
    };
    for (const Case &c : cases) {
        Map map = mapCreate(c.hash, c.equal, 4);
        // Swapped in after creation, because the kind was settled there from the standard
        // functions. It stays integer or pointer although the record now names other functions.
        map->hash = c.counting;
        map->equal = countingEqual;
        calls = 0;
        // Covers 32 domains, each newly defined and then redefined. The lookup of d + 4 misses,
        // yet falls in the same bucket as d under both hashes, so it walks a filled chain without
        // calling the equality.
        for (UInt32 d = 0x20; d <= 0x400; d += 0x20) {
            mapDefine(map, P(d), P(d));
            mapDefine(map, P(d), P(d + 1));
            mapApply(map, P(d + 4));
        }
        mapUndefine(map, P(0x40));
        // 0x44 was never defined, so only 0x40 goes: 32 - 1 = 31 domains remain.
        mapUndefine(map, P(0x44));
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(mapSize(map), 31u);
        EXPECT_EQ(mapIsDefined(map, P(0x60)), 1u);
        // More than one call means that the hash was called and the equality at least once after
        // it.
        EXPECT_GT(calls, 1) << "mapIsDefined calls hash and equal";
        calls = 0;
        EXPECT_EQ(W(mapDomain(map, P(0x60))), 0x60u);
        EXPECT_GT(calls, 1) << "mapDomain calls hash and equal";
        mapDelete(map);
    }
}

TEST_F(MapTest, CopySharesTheValuesAndKeepsTheChains)
{
    // Only the addresses matter, as ranges to compare. The domains 5, 2 and 8 all give d % 3 = 2
    // and share one of them; 3 gets records[0].
    static int records[3];
    Map map = mapCreate(collidingHash, wordEqual, 2);
    for (UInt32 d : {5u, 2u, 8u, 3u}) {
        mapDefine(map, P(d), &records[d % 3]);
    }
    Map copy = mapCopy(map);
    EXPECT_EQ(copy->hashMask, map->hashMask);
    EXPECT_EQ(copy->hashKind, map->hashKind);
    EXPECT_EQ(mapPairs(copy), mapPairs(map));
    // The flat pair lists can't show where one bucket ends and the next begins, so the chains are
    // also compared bucket by bucket.
    for (UInt32 i = 0; i <= map->hashMask; i++) {
        Pairs a, b;
        for (MapCell *cell = map->buckets[i]; cell != nullptr; cell = cell->next) {
            a.emplace_back(W(cell->domain), W(cell->range));
        }
        for (MapCell *cell = copy->buckets[i]; cell != nullptr; cell = cell->next) {
            b.emplace_back(W(cell->domain), W(cell->range));
        }
        EXPECT_EQ(a, b) << "bucket " << i;
    }
    EXPECT_EQ(mapApply(copy, P(8)), P(&records[2])) << "the same range pointer";
    // Changes to the copy must not reach the original: the cells are separate, although the range
    // pointers in them are shared.
    mapUndefine(copy, P(8));
    mapDefine(copy, P(100), P(1));
    EXPECT_EQ(mapApply(map, P(8)), P(&records[2]));
    EXPECT_EQ(mapIsDefined(map, P(100)), 0u);
    mapDelete(map);
    mapDelete(copy);
}

TEST_F(MapTest, DomainAndRangeSets)
{
    Map map = mapCreate(stdIntHash, stdIntEqual, 8);
    mapDefine(map, P(1), P(70));
    mapDefine(map, P(2), P(70));
    mapDefine(map, P(3), P(71));
    Set domains = mapDomainToSet(map);
    Set ranges = mapRangeToSet(map);
    EXPECT_EQ(setContents(domains), (std::set<UInt32>{1, 2, 3}));
    EXPECT_EQ(setContents(ranges), (std::set<UInt32>{70, 71}));
    EXPECT_EQ(mapSize(map), 3u);
    // Both sets take bucket count, hash and equality from the map. The ranges are thus hashed with
    // the functions meant for the domains, so these must be able to handle the ranges as well.
    for (Set s : {domains, ranges}) {
        EXPECT_EQ(s->hashMask, 7u);
        EXPECT_EQ(s->hash, map->hash);
        EXPECT_EQ(s->equal, map->equal);
        setDelete(s);
    }

    // The bucket count comes from the map's table, not from its size: 100 rounds up to 128, and
    // the empty sets get mask 127 too.
    Map empty = mapCreate(stdStringHash, stdStringEqual, 100);
    Set d = mapDomainToSet(empty);
    Set r = mapRangeToSet(empty);
    EXPECT_EQ(setSize(d), 0u);
    EXPECT_EQ(d->hashMask, 127u);
    EXPECT_EQ(r->hashMask, 127u);
    setDelete(d);
    setDelete(r);
    mapDelete(empty);
    mapDelete(map);
}

TEST_F(MapTest, RangeSetKeepsTheLastVisitedOfEqualRanges)
{
    char r1[] = "v", r2[] = "v";
    // One bucket puts both cells in one chain, so the visiting order is that of definition: r1,
    // then r2. The later equal element replaces the stored one, whereas a map keeps its first
    // domain pointer.
    Map map = mapCreate(stdStringHash, stdStringEqual, 1);
    char d1[] = "a", d2[] = "b";
    mapDefine(map, d1, r1);
    mapDefine(map, d2, r2);
    Set ranges = mapRangeToSet(map);
    ASSERT_EQ(setSize(ranges), 1u);
    EXPECT_EQ(setAnyElement(ranges), P(r2));
    setDelete(ranges);
    mapDelete(map);
}

TEST_F(MapTest, TraversalsCompose)
{
    // A set of domains removed from a map, and one map's pairs copied into another.
    Map map = mapCreate(stdIntHash, stdIntEqual, 8);
    for (UInt32 d = 1; d <= 10; d++) {
        mapDefine(map, P(d), P(d * d));
    }
    Set drop = setCreate(stdIntHash, stdIntEqual, 4);
    for (UInt32 d : {2u, 4u, 6u, 11u}) {
        setInsert(drop, P(d));
    }
    // The map travels as the data argument, which mapRemoveDomain takes as its second parameter.
    // 11 isn't defined and is passed over, so 10 - 3 = 7 domains are left.
    setTraverse(drop, reinterpret_cast<stdEltFun>(mapRemoveDomain), map);
    EXPECT_EQ(mapSize(map), 7u);
    // Another bucket count gives another traversal order, hence the comparison through contents.
    // The pair 1 to 0 put in first must be overwritten by 1 to 1, not kept beside it.
    Map other = mapCreate(stdIntHash, stdIntEqual, 2);
    mapDefine(other, P(1), P(0u));
    mapTraverse(map, reinterpret_cast<stdPairFun>(mapAddTo), other);
    EXPECT_EQ(contents(other), contents(map));
    // A traversal may undefine the domain it is given.
    mapDomainTraverse(map, reinterpret_cast<stdEltFun>(mapRemoveDomain), map);
    EXPECT_EQ(mapSize(map), 0u);
    setDelete(drop);
    mapDelete(map);
    mapDelete(other);
}

}  // namespace
}  // namespace containers
