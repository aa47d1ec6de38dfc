// Shared pieces of the container suites: word conversions, collectors for
// traversals, invariant checks of the hash records, and a fixture that
// checks that every test gives back every pool block it took.
#ifndef TESTS_CONTAINERS_CONTAINERS_H
#define TESTS_CONTAINERS_CONTAINERS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/machine.h"

#include "osal/bag.h"
#include "osal/list.h"
#include "osal/map.h"
#include "osal/mempool.h"
#include "osal/qelmap.h"
#include "osal/set.h"
#include "osal/stdfun.h"

namespace containers {

inline Pointer P(UInt32 word) { return reinterpret_cast<Pointer>(static_cast<std::uintptr_t>(word)); }
inline UInt32 W(Pointer p) { return static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(p)); }
inline Pointer P(const void *p) { return const_cast<void *>(p); }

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

// Bytes and blocks in use in the default pool, chunk end blocks left out
// (the pool may grow by chunks during a test).
struct PoolUsage {
    UInt32 bytes;
    UInt32 blocks;
    bool operator==(const PoolUsage &other) const { return bytes == other.bytes && blocks == other.blocks; }
};
std::ostream &operator<<(std::ostream &out, const PoolUsage &usage);
PoolUsage poolUsage();

// The module loaded; at the end every container of the test must have been
// deleted: the default pool is back at its usage after load, and sound.
class ContainerTest : public LoadedModule {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    PoolUsage baseline_{};
};

// Small deterministic generator for the model-based tests.
class Random {
public:
    explicit Random(UInt32 seed) : state_(seed * 2654435761u + 1) {}
    UInt32 next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // 0 .. bound - 1
    UInt32 below(UInt32 bound) { return next() % bound; }

private:
    UInt32 state_;
};

// A hash that sends many words to the same few buckets, with word
// equality: a general (called) set or map with long chains.
UInt32 collidingHash(Pointer element);
UInt32 wordEqual(Pointer stored, Pointer probe);

}  // namespace containers

#endif
