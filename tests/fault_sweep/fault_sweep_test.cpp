// The fault sweep: every operation of the table runs with its 1st, 2nd, ...
// allocation failing, for each source of memory it uses, until it
// completes without reaching the failure. At every step the failure is
// the code and record of the operation (or the fatal "Memory allocation
// failure" of the containers), the pools are sound, the kernel's pages,
// kmalloc records and tasks and the pools' usage are as before the call,
// what the operation was changing holds what it held, and the same call
// without the failure succeeds.
//
// Allocations from the default pool are counted by a pool of the test's
// own that stands in for it while the operation runs: it has no free
// block and grows by exactly what each allocation needs, so that every
// allocation calls its chunk function, and the n-th call is refused. The
// kernel's calls fail through sim::failAfter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/pool.h"
#include "support/records.h"
#include "support/words.h"

#include "drivers/Linux/osal/osalKernel.h"
#include "Libraries/Runtime/zemContexts.h"
#include "osal.h"

namespace {

using support::P;
using support::PoolUsage;
using support::W;

// ------------------------------------------------------------ the pool

PoolUsage usageOf(zemMempool pool)
{
    // Takes 16 bytes and one block per chunk off the pool's figures. With 3 chunks, 1048 used
    // bytes in 10 blocks become 1000 bytes in 7, so a pool that has merely gained a chunk compares
    // equal to its earlier state.
    MempoolInfo info{};
    EXPECT_EQ(zemMempoolGetInfo(pool, &info), 0u);
    return PoolUsage{info.usedSize - 16 * info.nbChunks, info.nbUsedBlocks - info.nbChunks};
}

// A pool whose growth is counted and can be refused. The constructor fills the first chunk, so
// that later allocations must call chunk(), where the count and the refusal are. The pool keeps
// the object's address as its callback data, hence no copies, and the object has to outlive
// whatever was allocated from it.
class CountingPool {
public:
    CountingPool()
    {
        EXPECT_EQ(zemMempoolCreate(name_, 0, chunk, release, this, &pool_), 0u);
        zemMempoolChangeIncrement(pool_, 0);
        // Plugs the free space of the first chunk: a large block is taken
        // only by a request whose block is smaller (it then goes whole), a
        // small one by its own size.
        for (MempoolInfo info{}; zemMempoolGetInfo(pool_, &info) == 0 && info.nbFreeBlocks != 0;) {
            // A largest block of 1000 bytes is taken by a request for 976, one of 200 bytes by a
            // request for 184. The loop asks again after each plug, since the block taken may not
            // have been the last one free.
            UInt32 block = info.largestFreeBlock;
            plugs_.push_back(zemMempoolMalloc(pool_, block > 512 ? block - 24 : block - 16));
            if (plugs_.size() > 8) {
                ADD_FAILURE() << "the first chunk cannot be plugged";
                break;
            }
        }
        // Calls made while creating and plugging the pool are dropped, so call 1 is the first one
        // made by the operation under test.
        calls_ = 0;
    }
    ~CountingPool()
    {
        // The plugs are blocks of this pool and have to go back before the pool itself is deleted.
        for (Pointer plug : plugs_)
            zemMempoolFree(plug);
        zemMempoolDelete(pool_);
    }
    CountingPool(const CountingPool &) = delete;
    CountingPool &operator=(const CountingPool &) = delete;

    zemMempool pool() const { return pool_; }
    // Refuses the n-th call counted since construction. 0 turns refusal off, because the count is
    // raised before it is compared and so starts at 1.
    void failAt(UInt32 n) { failAt_ = n; }
    UInt32 calls() const { return calls_; }

private:
    // Stands in for the default pool's growth, which may sleep in kmalloc.
    static Pointer chunk(UInt32 *size, Pointer data)
    {
        // The yield point comes before the count is touched, so another task may run here while
        // the operation is in the middle of an allocation.
        sim::maySleepPoint("pool growth");
        auto *self = static_cast<CountingPool *>(data);
        // The refused call is counted too, which lets reached() see it as calls() >= n. Only the
        // call equal to failAt_ fails; later ones go through.
        if (++self->calls_ == self->failAt_)
            return nullptr;
        *size = (*size + 7) & ~7u;
        return std::aligned_alloc(8, *size);
    }
    static void release(Pointer chunk, Pointer) { std::free(chunk); }

    char name_[16] = "CountingPool";
    zemMempool pool_ = nullptr;
    std::vector<Pointer> plugs_;
    UInt32 calls_ = 0;
    UInt32 failAt_ = 0;
};

// ------------------------------------------------------------ the table

// What an operation works on, made by its setup in the default pool.
struct Scene {
    // The main operand, or the object made by operations that have no operand. It stays null until
    // something is stored, and many teardowns rely on that to tell whether there is anything to
    // free.
    Pointer a = nullptr;
    // A second operand for some operations. listToSet and setToList keep their result here
    // instead.
    Pointer b = nullptr;
    Pointer result = nullptr;
    // A plain number that teardown needs: the size of the area for allocPhysicalArea, the user
    // address for mirkMapPciAreaToUser.
    UInt32 address = 0;
    KmemBuffer buffer{};
};

// One bit per source, so an operation can name several. POOL | KMALLOC | PAGES | MMAP is 1 + 2 + 4
// + 16 = 23, and the sweep then handles that operation four times, with one source failing at a
// time.
enum Source : unsigned { POOL = 1, KMALLOC = 2, PAGES = 4, THREAD = 8, MMAP = 16 };
constexpr unsigned kSources[] = {POOL, KMALLOC, PAGES, THREAD, MMAP};

// One row of the table. The sweep calls setup, content, run, content again after a failure, and
// teardown. Only run has the counting pool as the default pool and an armed failure; the others
// work in the real default pool.
struct Operation {
    const char *name;
    unsigned sources;
    // The failure: a fatal message (kFatal), a null result without a record
    // (kNull; run gives 1 for it), or this code and the library of the
    // bottom record.
    const char *library;
    UInt32 code;
    // Must leave the same content each time, because it is called afresh for each failure number
    // and once more before a retry.
    void (*setup)(Scene &);
    // Runs the operation; its code (0 for a container operation that returned).
    UInt32 (*run)(Scene &);
    // What the operation changes, as text.
    std::string (*content)(Scene &);
    // Called after a success as well as after a failed run, so it has to cope with results that
    // were not made.
    void (*teardown)(Scene &);
};

void none(Scene &) {}
// For operations without an operand. The text before and after is the same by construction, so the
// counts of memory and tasks carry the check.
std::string nothing(Scene &) { return ""; }

void collectElement(Pointer element, Pointer data)
{
    // The elements are small integers carried in the pointer itself by P, and W turns them back,
    // so nothing is dereferenced.
    static_cast<std::vector<UInt32> *>(data)->push_back(W(element));
}

// Appends domain and range next to each other. mapText depends on this layout when it reads the
// words two at a time.
void collectPair(Pointer domain, Pointer range, Pointer data)
{
    auto *words = static_cast<std::vector<UInt32> *>(data);
    words->push_back(W(domain));
    words->push_back(W(range));
}

// Appends three words per run: start, length and value.
void collectRun(Pointer run, Pointer value, Pointer data)
{
    const KeyRange *range = static_cast<const KeyRange *>(run);
    auto *words = static_cast<std::vector<UInt32> *>(data);
    words->insert(words->end(), {range->start, range->length, W(value)});
}

// Takes the words by value, since sorting changes them. Sorted, {3, 1, 2} becomes "1 2 3 ".
std::string text(std::vector<UInt32> words, bool sorted)
{
    if (sorted)
        std::sort(words.begin(), words.end());
    std::string out;
    for (UInt32 w : words)
        out += std::to_string(w) + " ";
    return out;
}

// Left unsorted, because the order of a list is part of its content.
std::string listText(Pointer list)
{
    std::vector<UInt32> words;
    listTraverse(static_cast<List>(list), collectElement, &words);
    return text(words, false);
}

// Sorted, so that the text depends on the elements and not on where the hash table keeps them.
std::string setText(Pointer set)
{
    std::vector<UInt32> words;
    setTraverse(static_cast<Set>(set), collectElement, &words);
    return text(words, true);
}

// Rebuilds the pairs before sorting, as sorting the flat words would tear keys from their values.
// 2 to 20 and 1 to 10 give "1:10 2:20 ". The bag and QEL map rows use this too, and so rely on
// those handles being traversable as a Map.
std::string mapText(Pointer map)
{
    std::vector<UInt32> words;
    mapTraverse(static_cast<Map>(map), collectPair, &words);
    std::vector<std::pair<UInt32, UInt32>> pairs;
    for (std::size_t i = 0; i < words.size(); i += 2)
        pairs.emplace_back(words[i], words[i + 1]);
    std::sort(pairs.begin(), pairs.end());
    std::string out;
    for (auto &p : pairs)
        out += std::to_string(p.first) + ":" + std::to_string(p.second) + " ";
    return out;
}

// Adds the size the set reports to the elements it yields, so a size that no longer fits the
// elements shows up. The set {3, 70, 200} gives "3 70 200 size 3".
std::string bitSetText(Pointer set)
{
    std::vector<UInt32> words;
    bitSetTraverse(static_cast<BitSet *>(set), collectElement, &words);
    return text(words, false) + "size " + std::to_string(bitSetSize(static_cast<BitSet *>(set)));
}

// Shows the runs as they are stored, not only the values of the keys. A run of 64 keys from 0 with
// value 0x55 reads "0 64 85 ", so one left split by a failed call would differ.
std::string rangeMapText(Pointer map)
{
    std::vector<UInt32> words;
    rangemapTraverse(static_cast<RangeMap *>(map), collectRun, &words);
    return text(words, false);
}

std::string stringText(Pointer builder)
{
    // The buffer is a pool block owned by this function. It is freed before returning, so reading
    // the content does not change the pool's usage.
    char *buffer = stringToBuf(static_cast<StringBuilder *>(builder));
    std::string out(buffer, stringSize(static_cast<StringBuilder *>(builder)));
    zemMempoolFree(buffer);
    return out;
}

// Counts down because listCons puts its element in front: makeList(3) is 1, 2, 3. For 0 it gives
// null, the empty list.
List makeList(UInt32 n)
{
    List list = nullptr;
    for (UInt32 x = n; x >= 1; x--)
        list = listCons(P(x), list);
    return list;
}

// Holds 1 to n, so the element 100 that the setInsert row adds to a set of six is a new one.
Set makeSet(UInt32 n)
{
    Set set = setCreate(stdIntHash, stdIntEqual, 4);
    for (UInt32 x = 1; x <= n; x++)
        setInsert(set, P(x));
    return set;
}

// Maps x to 10 * x. With six pairs the keys are 1 to 6 and the values 10 to 60, all different, and
// the key 100 of the mapDefine row is new.
Map makeMap(UInt32 n)
{
    Map map = mapCreate(stdIntHash, stdIntEqual, 4);
    for (UInt32 x = 1; x <= n; x++)
        mapDefine(map, P(x), P(10 * x));
    return map;
}

BitSet *makeBits(std::initializer_list<UInt32> elements)
{
    BitSet *set = bitSetCreate();
    for (UInt32 e : elements)
        bitSetInsert(set, e);
    return set;
}

// Serves as a setup step and also as the operation itself in the two rangemapDefine rows.
void defineRun(RangeMap *map, UInt32 start, UInt32 length, UInt32 value)
{
    KeyRange range{start, length};
    rangemapDefine(map, &range, P(value));
}

// The operand sets of the bit-set cases: 5, 100 and 8000 inserted, 5 and
// 8000 removed, so that a purge moves the window.
BitSet *makeSparseBits()
{
    BitSet *set = makeBits({5, 100, 8000});
    bitSetRemove(set, 5);
    bitSetRemove(set, 8000);
    return set;
}

// There is no null test, since null is the empty list. For listCons, s.a is the longer list after
// a success and the old one after a failure, so one delete covers both.
void dropList(Scene &s)
{
    listDelete(static_cast<List>(s.a));
    listDelete(static_cast<List>(s.result));
}
void dropSetA(Scene &s) { setDelete(static_cast<Set>(s.a)); }
// The result is null if the operation failed. The operand comes from setup and is there in both
// cases.
void dropSets(Scene &s)
{
    setDelete(static_cast<Set>(s.a));
    if (s.result)
        setDelete(static_cast<Set>(s.result));
}
void dropMaps(Scene &s)
{
    mapDelete(static_cast<Map>(s.a));
    if (s.result)
        mapDelete(static_cast<Map>(s.result));
}
void dropMapAndSet(Scene &s)
{
    mapDelete(static_cast<Map>(s.a));
    if (s.result)
        setDelete(static_cast<Set>(s.result));
}
// Shared by rows with one operand, two operands or only a result, so each of the three is tested.
void dropBits(Scene &s)
{
    for (Pointer p : {s.a, s.b, s.result})
        if (p)
            bitSetDelete(static_cast<BitSet *>(p));
}
void dropRangeMap(Scene &s) { rangemapDelete(static_cast<RangeMap *>(s.a)); }
void dropStrings(Scene &s)
{
    stringDelete(static_cast<StringBuilder *>(s.a));
    if (s.result)
        stringDelete(static_cast<StringBuilder *>(s.result));
}
void dropQelMaps(Scene &s)
{
    qelMapDelete(static_cast<QelMap>(s.a));
    if (s.result)
        qelMapDelete(static_cast<QelMap>(s.result));
}

std::string aList(Scene &s) { return listText(s.a); }
std::string aSet(Scene &s) { return setText(s.a); }
std::string aMap(Scene &s) { return mapText(s.a); }
// Shows both operands, because an operation on two sets must leave either one unchanged when it
// fails.
std::string aBits(Scene &s) { return bitSetText(s.a) + " / " + (s.b ? bitSetText(s.b) : ""); }
std::string aRangeMap(Scene &s) { return rangeMapText(s.a); }
std::string aString(Scene &s) { return stringText(s.a); }

void sevenElements(Scene &s) { s.a = makeList(7); }
void sixElementSet(Scene &s) { s.a = makeSet(6); }
void sixPairMap(Scene &s) { s.a = makeMap(6); }
void sparseBits(Scene &s)
{
    s.a = makeSparseBits();
    s.b = makeBits({3, 70, 200});
}
// The sparse operand is purged here already, and b stays empty. The row for this case passes b as
// the first operand of the union.
void sparseAndEmptyBits(Scene &s)
{
    s.a = makeSparseBits();
    bitSetPurge(static_cast<BitSet *>(s.a));
    s.b = bitSetCreate();
}
// The operations that purge their operand first find it purged: what the
// sweep watches is what they make.
void purgedSparseBits(Scene &s)
{
    sparseBits(s);
    bitSetPurge(static_cast<BitSet *>(s.a));
}
// Two runs with a gap, keys 0 to 63 and 1000 to 3999. Defining key 10 alone cuts the first into 0
// to 9 and 11 to 63. Defining 2000 keys from 33 covers 33 to 2032, so it shortens the first run to
// 0 to 32, fills the gap and leaves 2033 to 3999 of the second.
void runOf0x55(Scene &s)
{
    s.a = rangemapCreate();
    defineRun(static_cast<RangeMap *>(s.a), 0, 64, 0x55);
    defineRun(static_cast<RangeMap *>(s.a), 1000, 3000, 0x66);
}
// Puts 6 characters into a builder created with 8. The 10 that the stringAddBuf row appends do not
// fit in what is left, and after a failure the text must read "abcdef" again.
void shortString(Scene &s)
{
    s.a = stringCreate(8);
    stringAddBuf(static_cast<StringBuilder *>(s.a), "abcdef");
}
// Maps 1 to 4 to themselves, so key 9 of the qelMapDefine row is new. The map is made through a
// typed local because Scene holds plain pointers.
void qelMapOfFour(Scene &s)
{
    QelMap map = nullptr;
    EXPECT_EQ(qelMapCreate(stdIntHash, stdIntEqual, 2, &map), 0u);
    for (UInt32 d = 1; d <= 4; d++)
        qelMapAddTo(P(d), P(d), map);
    s.a = map;
}

constexpr const char *kOsal = "Osal";
constexpr const char *kQel = "ZEM QEL map library";
// kFatal and kNull are told apart from a library name by comparing pointers, not text. A row
// therefore has to use these constants, not a literal that looks the same.
constexpr const char *kFatal = nullptr;
constexpr const char *kNull = "";

void idle(Pointer) {}

// A failed allocation of a kernel buffer has freed what it had: the record
// is the caller's, and nothing in it is to be freed again.
UInt32 keepBuffer(Scene &s, UInt32 code)
{
    // The cleared record has no kernel address, which is what makes the teardown of the buffer
    // rows skip the free.
    if (code != 0)
        s.buffer = KmemBuffer{};
    return code;
}

// Container rows store the result and then return 0 through the comma operator. A fatal message
// ends the call before the store, so the scene keeps its old pointer, and the failure is known
// from the message alone. Rows of services return the code they got, or 1 in place of a null
// result.
const Operation operations[] = {
    // Containers: every create, and the operations that grow or build one.
    {"listCons", POOL, kFatal, 0, sevenElements,
     [](Scene &s) { return s.a = listCons(P(0u), static_cast<List>(s.a)), 0u; }, aList, dropList},
    {"listCopy", POOL, kFatal, 0, sevenElements,
     [](Scene &s) { return s.result = listCopy(static_cast<List>(s.a)), 0u; }, aList, dropList},
    {"listToSet", POOL, kFatal, 0, sevenElements,
     [](Scene &s) { return s.b = listToSet(static_cast<List>(s.a), stdIntHash, stdIntEqual), 0u; }, aList,
     [](Scene &s) {
         listDelete(static_cast<List>(s.a));
         if (s.b)
             setDelete(static_cast<Set>(s.b));
     }},
    {"setCreate", POOL, kFatal, 0, none, [](Scene &s) { return s.a = setCreate(stdIntHash, stdIntEqual, 64), 0u; },
     nothing, [](Scene &s) {
         if (s.a)
             setDelete(static_cast<Set>(s.a));
     }},
    {"setInsert", POOL, kFatal, 0, sixElementSet,
     [](Scene &s) { return setInsert(static_cast<Set>(s.a), P(100)), 0u; }, aSet, dropSetA},
    {"setCopy", POOL, kFatal, 0, sixElementSet,
     [](Scene &s) { return s.result = setCopy(static_cast<Set>(s.a)), 0u; }, aSet, dropSets},
    {"setUnion", POOL, kFatal, 0, sixElementSet,
     [](Scene &s) { return s.result = setUnion(static_cast<Set>(s.a), static_cast<Set>(s.a)), 0u; }, aSet,
     dropSets},
    {"setInPlaceUnion", POOL, kFatal, 0,
     [](Scene &s) {
         // The sets 1 to 6 and 4 to 12 share 4, 5 and 6, so the union has to add six elements, 7
         // to 12. A failure part of the way through must leave a at 1 to 6.
         s.a = makeSet(6);
         s.b = setCreate(stdIntHash, stdIntEqual, 8);
         for (UInt32 x = 4; x <= 12; x++)
             setInsert(static_cast<Set>(s.b), P(x));
     },
     [](Scene &s) { return setInPlaceUnion(static_cast<Set>(s.a), static_cast<Set>(s.b)), 0u; }, aSet,
     [](Scene &s) {
         setDelete(static_cast<Set>(s.a));
         setDelete(static_cast<Set>(s.b));
     }},
    {"setIntersection", POOL, kFatal, 0, sixElementSet,
     [](Scene &s) { return s.result = setIntersection(static_cast<Set>(s.a), static_cast<Set>(s.a)), 0u; }, aSet,
     dropSets},
    {"setToList", POOL, kFatal, 0, sixElementSet,
     [](Scene &s) { return s.b = setToList(static_cast<Set>(s.a)), 0u; }, aSet,
     [](Scene &s) {
         setDelete(static_cast<Set>(s.a));
         listDelete(static_cast<List>(s.b));
     }},
    {"mapCreate", POOL, kFatal, 0, none, [](Scene &s) { return s.a = mapCreate(stdIntHash, stdIntEqual, 8), 0u; },
     nothing, [](Scene &s) {
         if (s.a)
             mapDelete(static_cast<Map>(s.a));
     }},
    {"mapDefine", POOL, kFatal, 0, sixPairMap,
     [](Scene &s) { return mapDefine(static_cast<Map>(s.a), P(100), P(1)), 0u; }, aMap, dropMaps},
    {"mapCopy", POOL, kFatal, 0, sixPairMap,
     [](Scene &s) { return s.result = mapCopy(static_cast<Map>(s.a)), 0u; }, aMap, dropMaps},
    {"mapDomainToSet", POOL, kFatal, 0, sixPairMap,
     [](Scene &s) { return s.result = mapDomainToSet(static_cast<Map>(s.a)), 0u; }, aMap, dropMapAndSet},
    {"mapRangeToSet", POOL, kFatal, 0, sixPairMap,
     [](Scene &s) { return s.result = mapRangeToSet(static_cast<Map>(s.a)), 0u; }, aMap, dropMapAndSet},
    {"bagCreate", POOL, kFatal, 0, none, [](Scene &s) { return s.a = bagCreate(stdIntHash, stdIntEqual, 4), 0u; },
     nothing, [](Scene &s) {
         if (s.a)
             bagDelete(static_cast<Bag>(s.a));
     }},
    {"bagAddManyTo", POOL, kFatal, 0, sixPairMap,
     [](Scene &s) { return bagAddManyTo(P(70u), 3, static_cast<Bag>(s.a)), 0u; }, aMap, dropMaps},
    {"bagCopy", POOL, kFatal, 0, sixPairMap,
     [](Scene &s) { return s.result = bagCopy(static_cast<Bag>(s.a)), 0u; }, aMap, dropMaps},
    {"qelMapCreate", POOL, kQel, QELMAP_NO_MEMORY, none,
     [](Scene &s) {
         QelMap map = nullptr;
         UInt32 code = qelMapCreate(stdIntHash, stdIntEqual, 4, &map);
         s.a = map;
         return code;
     },
     nothing, [](Scene &s) {
         if (s.a)
             qelMapDelete(static_cast<QelMap>(s.a));
     }},
    {"qelMapDefine", POOL, kQel, QELMAP_NO_MEMORY, qelMapOfFour,
     [](Scene &s) {
         // Receives the previous value, which this row does not look at.
         Pointer old;
         return qelMapDefine(static_cast<QelMap>(s.a), P(9), P(9), &old);
     },
     aMap, dropQelMaps},
    {"qelMapCopy", POOL, kQel, QELMAP_NO_MEMORY, qelMapOfFour,
     [](Scene &s) {
         QelMap copy = nullptr;
         UInt32 code = qelMapCopy(static_cast<QelMap>(s.a), &copy);
         s.result = copy;
         return code;
     },
     aMap, dropQelMaps},
    {"stringCreate", POOL, kFatal, 0, none, [](Scene &s) { return s.a = stringCreate(16), 0u; }, nothing,
     [](Scene &s) {
         if (s.a)
             stringDelete(static_cast<StringBuilder *>(s.a));
     }},
    {"stringAddBuf past the bucket", POOL, kFatal, 0, shortString,
     [](Scene &s) { return stringAddBuf(static_cast<StringBuilder *>(s.a), "ghijklmnop"), 0u; }, aString,
     dropStrings},
    {"stringCopy", POOL, kFatal, 0, shortString,
     [](Scene &s) { return s.result = stringCopy(static_cast<StringBuilder *>(s.a)), 0u; }, aString, dropStrings},
    {"bitSetSingleton", POOL, kFatal, 0, none, [](Scene &s) { return s.a = bitSetSingleton(77), 0u; }, nothing,
     dropBits},
    {"bitSetRange", POOL, kFatal, 0, none, [](Scene &s) { return s.a = bitSetRange(10, 300), 0u; }, nothing,
     dropBits},
    {"bitSetInsert widening", POOL, kFatal, 0, sparseBits,
     [](Scene &s) { return bitSetInsert(static_cast<BitSet *>(s.a), 9000), 0u; }, aBits, dropBits},
    {"bitSetPurge", POOL, kFatal, 0, sparseBits,
     [](Scene &s) { return bitSetPurge(static_cast<BitSet *>(s.a)), 0u; }, aBits, dropBits},
    {"bitSetCopy", POOL, kFatal, 0, purgedSparseBits,
     [](Scene &s) { return s.result = bitSetCopy(static_cast<BitSet *>(s.a)), 0u; }, aBits, dropBits},
    {"bitSetUnion", POOL, kFatal, 0, sparseBits,
     [](Scene &s) { return s.result = bitSetUnion(static_cast<BitSet *>(s.a), static_cast<BitSet *>(s.b)), 0u; },
     aBits, dropBits},
    {"bitSetUnion with an empty operand", POOL, kFatal, 0, sparseAndEmptyBits,
     [](Scene &s) { return s.result = bitSetUnion(static_cast<BitSet *>(s.b), static_cast<BitSet *>(s.a)), 0u; },
     aBits, dropBits},
    {"bitSetIntersection", POOL, kFatal, 0, sparseBits,
     [](Scene &s) {
         // The operands {100} and {3, 70, 200} have nothing in common, so this sweeps the making
         // of an empty result.
         return s.result = bitSetIntersection(static_cast<BitSet *>(s.a), static_cast<BitSet *>(s.b)), 0u;
     },
     aBits, dropBits},
    {"bitSetDifference", POOL, kFatal, 0, purgedSparseBits,
     [](Scene &s) {
         // Nothing of {100} is in the other set, so the result holds 100 and needs storage for it.
         return s.result = bitSetDifference(static_cast<BitSet *>(s.a), static_cast<BitSet *>(s.b)), 0u;
     },
     aBits, dropBits},
    {"bitSetInPlaceUnion", POOL, kFatal, 0, sparseBits,
     [](Scene &s) { return bitSetInPlaceUnion(static_cast<BitSet *>(s.b), static_cast<BitSet *>(s.a)), 0u; },
     aBits, dropBits},
    {"rangemapCreate", POOL, kFatal, 0, none, [](Scene &s) { return s.a = rangemapCreate(), 0u; }, nothing,
     [](Scene &s) {
         if (s.a)
             rangemapDelete(static_cast<RangeMap *>(s.a));
     }},
    {"rangemapDefine inside a run", POOL, kFatal, 0, runOf0x55,
     [](Scene &s) { return defineRun(static_cast<RangeMap *>(s.a), 10, 1, 0x77), 0u; }, aRangeMap, dropRangeMap},
    {"rangemapDefine across runs", POOL, kFatal, 0, runOf0x55,
     [](Scene &s) { return defineRun(static_cast<RangeMap *>(s.a), 33, 2000, 0x77), 0u; }, aRangeMap,
     dropRangeMap},
    {"rangemapUndefine inside a run", POOL, kFatal, 0, runOf0x55,
     [](Scene &s) {
         // Removes keys 1500 to 1506 from the middle of the second run. Two pieces have to remain,
         // 1000 to 1499 and 1507 to 3999, so removing needs an allocation as well.
         KeyRange range{1500, 7};
         rangemapUndefine(static_cast<RangeMap *>(s.a), &range);
         return 0u;
     },
     aRangeMap, dropRangeMap},

    // Services.
    {"osalSemCreate", POOL, kOsal, OSAL_NO_MEMORY, none,
     [](Scene &s) { return osalSemCreate(2, reinterpret_cast<OsalSemaphore *>(&s.a)); }, nothing,
     [](Scene &s) {
         if (s.a)
             osalSemDelete(static_cast<OsalSemaphore>(s.a));
     }},
    {"osalMutexCreate", POOL, kOsal, OSAL_NO_MEMORY, none,
     [](Scene &s) { return osalMutexCreate(reinterpret_cast<OsalMutex *>(&s.a)); }, nothing,
     [](Scene &s) {
         if (s.a)
             osalMutexDelete(static_cast<OsalMutex>(s.a));
     }},
    {"osalQueueCreate", POOL, kOsal, OSAL_NO_MEMORY, none,
     [](Scene &s) { return osalQueueCreate(16, reinterpret_cast<OsalQueue *>(&s.a)); }, nothing,
     [](Scene &s) {
         if (s.a)
             osalQueueDelete(static_cast<OsalQueue>(s.a));
     }},
    {"osalCondCreate", POOL, kOsal, OSAL_NO_MEMORY, none,
     [](Scene &s) { return osalCondCreate(reinterpret_cast<OsalCondition *>(&s.a)); }, nothing,
     [](Scene &s) {
         if (s.a)
             osalCondDelete(static_cast<OsalCondition>(s.a));
     }},
    {"osalThreadCreateWithName", POOL | THREAD, kOsal, OSAL_NO_MEMORY, none,
     [](Scene &s) {
         UInt32 code = osalThreadCreateWithName("swept", idle, nullptr, 0, 0, reinterpret_cast<OsalThread *>(&s.a));
         // Lets the new thread run to its end while the counting pool is still the default pool.
         // Nothing of it is then left for teardown, and the task count is back where it was.
         sim::run();
         return code;
     },
     nothing, none},
    {"context refill", POOL, kNull, 0, none,
     [](Scene &) {
         // Below the refill mark the next context comes with a refill; a
         // refill that gets fewer contexts (or none) is no failure.
         std::vector<ThreadContext *> taken;
         ThreadContext *context = nullptr;
         // Takes contexts until the count is below the mark, so that the next request is the one
         // that comes with a refill. They are kept in a vector meanwhile, as giving one back would
         // raise the count again.
         while (threadContextCount >= CONTEXT_REFILL_BELOW && mirkNewContext(1, &context) == 0)
             taken.push_back(context);
         // This must succeed even if the refill was refused. The row therefore returns 0 with the
         // failure reached, which the sweep accepts as an operation that coped.
         EXPECT_EQ(mirkNewContext(0, &context), 0);
         taken.push_back(context);
         for (ThreadContext *c : taken)
             mirkDeleteContext(0, c);
         return 0u;
     },
     nothing,
     // The contexts of the refill stay on the free list: give them back to
     // their pool, and the free list is the 32 static contexts again.
     [](Scene &) {
         // Teardown runs while the CountingPool still exists. Contexts left on the free list
         // beyond that point would lie in chunks the pool's destructor has given back.
         mirkCleanup();
         mirkInit();
     }},
    {"pool growth", POOL, kNull, 0, none,
     [](Scene &s) {
         // While this runs, zemDefaultMemPool is the counting pool, so the request has to make it
         // grow.
         s.a = zemMempoolMalloc(zemDefaultMemPool, 3000);
         return s.a ? 0u : 1u;
     },
     nothing, [](Scene &s) { zemMempoolFree(s.a); }},
    {"zemExtMempoolCreate", POOL, "ExtMem", EXTMEM_NO_MEMORY, none,
     [](Scene &s) {
         return zemExtMempoolCreate(0x100000, 0x100000, 3, 6, 12, reinterpret_cast<zemExtMempool *>(&s.a));
     },
     nothing, [](Scene &s) { zemExtMempoolDelete(static_cast<zemExtMempool>(s.a)); }},
    {"allocPhysicalArea", PAGES, kNull, 0, none,
     [](Scene &s) {
         // The size is passed by address and read back after the call. It is kept in s.address
         // because teardown has to free the area with that figure, not necessarily with 20000.
         UInt32 size = 20000;
         s.a = allocPhysicalArea(&size, 0);
         s.address = size;
         return s.a ? 0u : 1u;
     },
     nothing, [](Scene &s) {
         if (s.a)
             freePhysicalArea(s.a, s.address);
     }},
    {"kmemAllocBuffer", POOL | KMALLOC | PAGES | MMAP, "Kernel Memory Buffers", KMEM_NO_BUFFER, none,
     [](Scene &s) { return keepBuffer(s, kmemAllocBuffer(10000, 0, &s.buffer)); }, nothing,
     [](Scene &s) {
         if (s.buffer.kernelAddress)
             kmemFreeBuffer(&s.buffer);
     }},
    {"kmemAllocBuffer mapped to the user", POOL | KMALLOC | PAGES | MMAP, "Kernel Memory Buffers", 1, none,
     [](Scene &s) { return keepBuffer(s, kmemAllocBuffer(10000, 1, &s.buffer)); }, nothing,
     [](Scene &s) {
         if (s.buffer.kernelAddress)
             kmemFreeBuffer(&s.buffer);
     }},
    {"mirkMapPciAreaToKernel", POOL | KMALLOC | PAGES, kNull, 0, none,
     [](Scene &s) {
         s.a = mirkMapPciAreaToKernel(sim::boardBusAddress() + 0x3000, 0x2000);
         return s.a ? 0u : 1u;
     },
     nothing, [](Scene &s) {
         if (s.a)
             mirkUnmapPciAreaFromKernel(s.a);
     }},
    {"mirkMapPciAreaToUser", POOL | KMALLOC | MMAP, kNull, 0, none,
     [](Scene &s) {
         // The bus address is deliberately not on a page boundary, 0x1234 being 0x234 past a
         // multiple of 0x1000. A result of 0 means failure.
         s.address = mirkMapPciAreaToUser(sim::boardBusAddress() + 0x1234, 0x100);
         return s.address ? 0u : 1u;
     },
     nothing, [](Scene &s) {
         if (s.address)
             mirkUnmapPciAreaFromUser(s.address, 0x100);
     }},
};

// Whether the failure set for this run was reached.
bool reached(unsigned source, const CountingPool &counting, UInt32 n)
{
    switch (source) {
    // The pool has no pending flag, so its count decides: with n = 3, two calls mean the operation
    // finished before the failure. For the kernel's calls, a fault that is no longer pending has
    // been used up.
    case POOL: return counting.calls() >= n;
    case KMALLOC: return !sim::faultPending(sim::Fault::Kmalloc);
    case PAGES: return !sim::faultPending(sim::Fault::Pages);
    case THREAD: return !sim::faultPending(sim::Fault::KernelThread);
    default: return !sim::faultPending(sim::Fault::Mmap);
    }
}

// Sets exactly one source to fail. It has to be called after setup and the first counts, or their
// allocations would use up the failure.
void arm(unsigned source, CountingPool &counting, UInt32 n)
{
    switch (source) {
    case POOL: counting.failAt(n); break;
    case KMALLOC: sim::failAfter(sim::Fault::Kmalloc, n); break;
    case PAGES: sim::failAfter(sim::Fault::Pages, n); break;
    case THREAD: sim::failAfter(sim::Fault::KernelThread, n); break;
    default: sim::failAfter(sim::Fault::Mmap, n); break;
    }
}

// Carries the arguments and the code through the single void pointer of a guarded call. The code
// starts at 0 and stays 0 if a fatal message cuts the run short.
struct Call {
    const Operation *operation;
    Scene *scene;
    UInt32 code;
};

void callBody(void *data)
{
    Call *call = static_cast<Call *>(data);
    call->code = call->operation->run(*call->scene);
}

// A guarded call of another task with an error stack of its own.
void bystanderBody(Pointer)
{
    // Raises and clears an error of its own in the middle of the operation. If tasks shared one
    // error stack, this would wipe out the record the sweep looks for.
    errRaise("Bystander", 9, "(raised)");
    errClear();
}

// Runs the operation with the counting pool as the default pool; true when
// it failed (a code, or the fatal message of a container). A bystander is
// ready meanwhile: it runs when an allocation of the operation yields, or
// else behind the operation.
bool perform(const Operation &op, Scene &scene, CountingPool &counting, UInt32 *code)
{
    sim::spawn("bystander", [] { return driverCallGuard(GUARD_LOAD, bystanderBody, nullptr); });
    zemMempool pool = zemDefaultMemPool;
    // The swap covers the operation alone. The old pool is put back before the remaining tasks run
    // and before anything is counted or checked.
    zemDefaultMemPool = counting.pool();
    Call call{&op, &scene, 0};
    // Container rows run under support::raises, which reports whether the fatal message came.
    // Other rows are called directly, and the comma operator makes the result false, so that only
    // their code counts.
    bool raised = op.library == kFatal ? support::raises(callBody, &call) : (callBody(&call), false);
    zemDefaultMemPool = pool;
    // Finishes the bystander if the operation did not yield to it. Without this it would still be
    // alive when tasks are counted.
    sim::run();
    *code = call.code;
    return raised || call.code != 0;
}

// What must be equal before and after a failed call. The pages, kmalloc records and tasks are
// totals of the simulated kernel; the two usages cover the default pool and the counting pool.
struct Counts {
    UInt32 pages;
    UInt32 kmalloc;
    UInt32 tasks;
    PoolUsage pool;
    PoolUsage counting;
    bool operator==(const Counts &o) const
    {
        return pages == o.pages && kmalloc == o.kmalloc && tasks == o.tasks && pool == o.pool &&
               counting == o.counting;
    }
};

std::ostream &operator<<(std::ostream &out, const Counts &c)
{
    return out << "pages " << c.pages << ", kmalloc " << c.kmalloc << ", tasks " << c.tasks << ", pool " << c.pool
               << ", stand-in pool " << c.counting;
}

Counts counts(const CountingPool &counting)
{
    // Tasks alive are those created minus those ended, so the finished bystander cancels out.
    sim::Stats stats = sim::stats();
    return Counts{sim::pagesInUse(), sim::kmallocInUse(), stats.tasksCreated - stats.tasksEnded,
                  usageOf(zemDefaultMemPool), usageOf(counting.pool())};
}

// The stand-in yields in the calls that may sleep: OSAL_YIELD_SEED, or 1.
void yieldInAllocations()
{
    if (sim::yieldSeed() == 0)
        sim::yieldInMaySleep(1);
}

// Switches yielding on for the sweep, so the bystander gets turns inside an operation and not
// merely after it.
class FaultSweep : public support::PooledTest {
protected:
    void SetUp() override
    {
        support::PooledTest::SetUp();
        yieldInAllocations();
    }
};

TEST_F(FaultSweep, EveryFailedStepLeavesEverythingAsBefore)
{
    UInt32 swept = 0;
    UInt32 injected = 0;
    for (const Operation &op : operations) {
        for (unsigned source : kSources) {
            if (!(op.sources & source))
                continue;
            swept++;
            // The loop has no end condition of its own. An operation with 3 allocations runs with
            // n = 1, 2 and 3 failing, and completes at n = 4 without reaching the failure, which
            // ends the sweep of this source.
            for (UInt32 n = 1;; n++) {
                SCOPED_TRACE(std::string(op.name) + ", source " + std::to_string(source) + ", failure " +
                             std::to_string(n));
                ASSERT_LT(n, 200u) << "the operation never completes";
                Scene scene;
                op.setup(scene);
                // Made anew for each failure number, so its count starts at 0 and no free block is
                // left from an earlier run. It comes after setup, which allocates from the default
                // pool.
                CountingPool counting;
                const std::string before = op.content(scene);
                // Taken after the setup, the plugging and the reading of the content, so a
                // difference later on can only come from the operation.
                const Counts countsBefore = counts(counting);
                // The log and the error stack are emptied so that the message or record found
                // below belongs to this call.
                sim::clearLog();
                errClear();
                arm(source, counting, n);
                UInt32 code = 0;
                bool failed = perform(op, scene, counting, &code);
                // Must be asked before the faults are cleared, since a cleared fault is not
                // pending either and would look like one that was reached.
                bool hit = reached(source, counting, n);
                // Disarms both kinds of failure, so that the checks and the retry below run
                // without one.
                counting.failAt(0);
                sim::clearFaults();
                if (!hit) {
                    EXPECT_FALSE(failed) << "failed without an injected failure, code " << code;
                    op.teardown(scene);
                    break;
                }
                injected++;
                // An operation may reach the failure and still succeed, as the context refill
                // does. The checks of a failed call are then skipped, and teardown and the pool
                // check below still apply.
                if (failed) {
                    if (op.library == kFatal) {
                        // The code is still the initial 0, because the run was cut short before it
                        // could return one.
                        EXPECT_EQ(code, 0u);
                        EXPECT_NE(sim::log().find("fatal  : Memory allocation failure\n"), std::string::npos)
                            << sim::log();
                    } else if (op.library == kNull) {
                        EXPECT_EQ(support::errors().count, 0u) << "a null result leaves no record";
                    } else {
                        EXPECT_EQ(code, op.code);
                        const ErrorStack &errors = support::errors();
                        // An assertion that stops the test, because the next lines read the bottom
                        // record. Records above it are not looked at.
                        ASSERT_GT(errors.count, 0u);
                        EXPECT_STREQ(errors.records[0].library, op.library);
                        EXPECT_EQ(errors.records[0].code, op.code);
                    }
                    // Compared before the content is read again, so nothing but the operation has
                    // touched the pools since the first counts.
                    EXPECT_EQ(counts(counting), countsBefore);
                    EXPECT_EQ(op.content(scene), before);
                    EXPECT_EQ(zemMempoolCheck(zemDefaultMemPool), 0u);
                    EXPECT_EQ(zemMempoolCheck(counting.pool()), 0u);
                    // The same call without the failure.
                    op.teardown(scene);
                    // Clears the pointers that teardown has just freed. The retry then starts from
                    // a fresh setup, with the same counting pool but no refusal.
                    scene = Scene();
                    op.setup(scene);
                    EXPECT_FALSE(perform(op, scene, counting, &code)) << "the retry failed, code " << code;
                }
                op.teardown(scene);
                // The last look at the counting pool before its destructor gives its chunks back,
                // after a retry as well as after an operation that coped.
                EXPECT_EQ(zemMempoolCheck(counting.pool()), 0u);
            }
        }
    }
    std::printf("fault sweep: %u operation and source pairs over %zu operations, %u failures injected\n", swept,
                sizeof operations / sizeof operations[0], injected);
}

// The module's load, with each of its kernel calls refused in turn: the
// load fails with -33 and leaves nothing, or completes.
TEST(FaultSweepLoad, EveryFailedLoadLeavesNothing)
{
    sim::boot();
    yieldInAllocations();
    // Measured after the boot and before the first load, so both a failed load and a load followed
    // by an unload have to return to these figures.
    const UInt32 pages = sim::pagesInUse();
    const UInt32 records = sim::kmallocInUse();
    UInt32 injected = 0;
    for (sim::Fault fault : {sim::Fault::Kmalloc, sim::Fault::Pages}) {
        for (UInt32 n = 1;; n++) {
            SCOPED_TRACE("fault " + std::to_string(static_cast<int>(fault)) + ", failure " + std::to_string(n));
            sim::failAfter(fault, n);
            int result = sim::insmod();
            // Read before the faults are cleared, for the same reason as in the sweep above.
            bool hit = !sim::faultPending(fault);
            sim::clearFaults();
            // Stricter than the sweep of operations: a load that succeeds although its n-th call
            // was refused is an error here.
            if (result == 0) {
                EXPECT_FALSE(hit) << "the load ignored a failure";
                sim::rmmod();
            } else {
                EXPECT_EQ(result, -33);
            }
            // Checked in both cases. The branch above has already unloaded the module if the load
            // went through.
            EXPECT_EQ(sim::pagesInUse(), pages);
            EXPECT_EQ(sim::kmallocInUse(), records);
            if (!hit)
                break;
            injected++;
        }
    }
    std::printf("fault sweep of the load: %u failures injected\n", injected);
    sim::halt();
}

}  // namespace

// /proc paths, with each kmalloc of the walk refused in turn: the walk
// gives null, the directories it made before stay (they are the kernel's,
// and a retry finds them), and nothing else is kept: no name buffer.
TEST(FaultSweepProc, FailedWalksKeepTheirDirectoriesAndNothingElse)
{
    sim::boot();
    yieldInAllocations();
    ASSERT_EQ(sim::insmod(), 0);
    for (UInt32 n = 1;; n++) {
        SCOPED_TRACE("failure " + std::to_string(n));
        ASSERT_LT(n, 50u);
        // Each round has its own first directory, such as sweep3/a/b, so the directories kept by
        // earlier rounds cannot spare this walk an allocation.
        std::string path = "sweep" + std::to_string(n) + "/a/b";
        const UInt32 records = sim::kmallocInUse();
        const std::size_t entries = sim::procTree().size();
        sim::failAfter(sim::Fault::Kmalloc, n);
        struct proc_dir_entry *entry = get_proc_dir_entry(&path[0]);
        bool hit = !sim::faultPending(sim::Fault::Kmalloc);
        sim::clearFaults();
        // The walk ended before its n-th kmalloc, so it must have succeeded. The refusals that
        // were reached number n - 1.
        if (!hit) {
            EXPECT_NE(entry, nullptr);
            std::printf("fault sweep of /proc paths: %u failures injected\n", n - 1);
            break;
        }
        EXPECT_EQ(entry, nullptr);
        // Each directory kept accounts for one kmalloc record. If two were made before the
        // refusal, both differences are 2; a name buffer left behind would make the first one 3.
        EXPECT_EQ(sim::kmallocInUse() - records, sim::procTree().size() - entries) << "only directories are kept";
        EXPECT_NE(get_proc_dir_entry(&path[0]), nullptr) << "the retry failed";
    }
    sim::rmmod();
    sim::halt();
}

// Walks of three tasks whose paths share their first directories, with
// the stand-in yielding in their allocations (each seed another schedule)
// and the n-th kmalloc refused: every directory is made once, a walk gives
// null only where the refusal hit it, and what a walk gave is what a later
// walk of the same path finds.
TEST(FaultSweepProc, WalksThatMeetInTheirAllocationsMakeEachDirectoryOnce)
{
    struct Walk {
        std::string path;
        struct proc_dir_entry *entry;
    };
    for (sim::UInt32 seed = 1; seed <= 12; seed++) {
        // 0 stands for a round without a refusal. Each round boots and loads afresh, so the walks
        // start without any of their directories.
        for (UInt32 n = 0; n <= 8; n++) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", failure " + std::to_string(n));
            sim::boot();
            ASSERT_EQ(sim::insmod(), 0);
            sim::yieldInMaySleep(seed);
            // Filled completely before the tasks are spawned, because they hold references to its
            // elements and a growing vector would move them. Together the paths need five
            // directories: meet, meet/a, meet/a/b, meet/a/c and meet/d.
            std::vector<Walk> walks = {{"meet/a/b", nullptr}, {"meet/a/c", nullptr}, {"meet/d", nullptr}};
            for (Walk &walk : walks) {
                sim::spawn("walker", [&walk] {
                    walk.entry = get_proc_dir_entry(&walk.path[0]);
                    return 0;
                });
            }
            // Armed once the tasks exist and before they run. Which walk meets the n-th kmalloc
            // depends on the schedule the seed gives.
            sim::failAfter(sim::Fault::Kmalloc, n);
            sim::run();
            // Without a refusal armed no fault is pending, so n = 0 has to be excluded or it would
            // count as a hit.
            bool hit = n != 0 && !sim::faultPending(sim::Fault::Kmalloc);
            sim::clearFaults();
            std::vector<std::string> tree = sim::procTree();
            // Sorting puts equal paths next to each other, which is what adjacent_find needs to
            // detect a directory made twice.
            std::sort(tree.begin(), tree.end());
            EXPECT_EQ(std::adjacent_find(tree.begin(), tree.end()), tree.end()) << "a directory was made twice";
            UInt32 failed = 0;
            for (Walk &walk : walks) {
                if (walk.entry == nullptr)
                    failed++;
                else
                    EXPECT_EQ(get_proc_dir_entry(&walk.path[0]), walk.entry) << walk.path;
            }
            // One refusal can cost at most one walk its result. A walk that fails without a
            // refusal, or a second one failing along with the first, breaks the limit.
            EXPECT_LE(failed, hit ? 1u : 0u);
            sim::rmmod();
            sim::halt();
        }
    }
}
