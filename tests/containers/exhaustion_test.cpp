// Exhaustion of the default pool. The plain containers end the guarded
// call with the fatal "Memory allocation failure" (result -33) and leave
// what they already held intact; the qel map returns code 2 instead.
//
// The pool is filled until it would have to grow, and its growth is made
// to fail; the operation under test then finds no memory. Guarded bodies
// are plain functions without C++ objects, as a long jump leaves them.
#include "containers.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "drivers/Linux/osal/osalKernel.h"
#include "osal/errors.h"
#include "osal/runtime.h"

namespace containers {
namespace {

// The next growth of the pool fails.
void failNextGrowth()
{
    // Pages and Kmalloc are armed together, so the growth fails whichever of the two it asks for.
    // An armed failure is used up by the attempt it hits, so each operation under test needs its
    // own call right before it.
    sim::failAfter(sim::Fault::Pages, 1);
    sim::failAfter(sim::Fault::Kmalloc, 1);
}

// Holds the filler that keeps the pool full. A test calls exhaustPool, arms failNextGrowth again,
// runs the operation and then gives the blocks back with releasePool; TearDown repeats the release
// for tests that stop early or leave it out.
class ExhaustionTest : public ContainerTest {
protected:
    // Takes every block the pool can give without growing.
    void exhaustPool()
    {
        // The filling comes first and the fault second: the one-byte request below then finds
        // neither a free block nor a way to grow, which proves the pool is full. That request uses
        // up the armed failure, and the faults are cleared afterwards, so callers have to arm them
        // anew.
        filler_.fill();
        failNextGrowth();
        // A failing ASSERT only returns from this helper, not from the test, which is why callers
        // wrap exhaustPool in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(zemMempoolMalloc(zemDefaultMemPool, 1), nullptr) << "the pool is not exhausted";
        sim::clearFaults();
    }
    void releasePool()
    {
        // Runs a second time from TearDown after tests that already called it, so it has to work
        // with no fault armed and no block held.
        sim::clearFaults();
        filler_.release();
    }
    void TearDown() override
    {
        // The filler's blocks must go back before the base fixture compares the pool with its
        // usage after load; in the other order they would count as leaked.
        releasePool();
        ContainerTest::TearDown();
    }

private:
    support::PoolFill filler_;
};

// What the guarded bodies work on.
struct Held {
    // Holds plain handles and an int only, so a jump out of the guarded call skips no destructor.
    // The made field has two uses: it carries the Case into guardedBody and the new container out
    // of it.
    List list;
    Set set;
    Map map;
    Bag bag;
    QelMap qel;
    Pointer made;
    int completed;
};

// The body is a bare function pointer, so the lambdas in the tables can't capture; all they work
// on comes through Held.
struct Case {
    const char *operation;
    void (*body)(Held *);
};

// Unpacks the case, runs it and records that it came back. If the operation ends the guarded call,
// control never reaches the last line and completed keeps its 0.
void guardedBody(Pointer argument)
{
    Held *held = static_cast<Held *>(argument);
    Case *c = static_cast<Case *>(held->made);
    // Cleared after the case is read and before the body runs: a non-null made after the call can
    // then only be a result of the operation, not the case pointer left over.
    held->made = nullptr;
    c->body(held);
    held->completed = 1;
}

// Each entry has to need at least one block. The inserting ones use 1000, which is not among the 1
// to 6 put in by the test, so they can't get by with updating an existing cell.
const Case fatalCases[] = {
    {"listCons", [](Held *h) { h->made = listCons(P(1), h->list); }},
    {"listAddTo", [](Held *h) { listAddTo(P(1), &h->list); }},
    {"listCopy", [](Held *h) { h->made = listCopy(h->list); }},
    {"listToSet", [](Held *h) { h->made = listToSet(h->list, stdIntHash, stdIntEqual); }},
    {"setCreate", [](Held *h) { h->made = setCreate(stdIntHash, stdIntEqual, 4); }},
    {"setInsert", [](Held *h) { setInsert(h->set, P(1000)); }},
    {"setAddTo", [](Held *h) { setAddTo(P(1000), h->set); }},
    {"setCopy", [](Held *h) { h->made = setCopy(h->set); }},
    {"setUnion", [](Held *h) { h->made = setUnion(h->set, h->set); }},
    {"setToList", [](Held *h) { h->made = setToList(h->set); }},
    {"mapCreate", [](Held *h) { h->made = mapCreate(stdPointerHash, stdPointerEqual, 2); }},
    {"mapDefine", [](Held *h) { mapDefine(h->map, P(1000), P(1)); }},
    {"mapAddTo", [](Held *h) { mapAddTo(P(1000), P(1), h->map); }},
    {"mapCopy", [](Held *h) { h->made = mapCopy(h->map); }},
    {"mapDomainToSet", [](Held *h) { h->made = mapDomainToSet(h->map); }},
    {"mapRangeToSet", [](Held *h) { h->made = mapRangeToSet(h->map); }},
    {"bagCreate", [](Held *h) { h->made = bagCreate(stdIntHash, stdIntEqual, 2); }},
    {"bagInsert", [](Held *h) { bagInsert(h->bag, P(1000)); }},
    {"bagAddManyTo", [](Held *h) { bagAddManyTo(P(1000), 3, h->bag); }},
    {"qelMapDomainToSet", [](Held *h) {
         // A qel map operation among the fatal cases: here the guarded call is expected to end
         // with -33 rather than return code 2. The local set has no initial value and is read only
         // if the call returns.
         Set set;
         qelMapDomainToSet(h->qel, &set);
         h->made = set;
     }},
};

TEST_F(ExhaustionTest, PlainContainersEndTheCallWithTheFatalMessage)
{
    // Every case gets fresh containers, so a failure in one operation can't disturb the checks of
    // the next.
    for (const Case &c : fatalCases) {
        Held held{};
        held.list = makeList({1, 2, 3});
        held.set = setCreate(stdIntHash, stdIntEqual, 4);
        held.map = mapCreate(stdIntHash, stdIntEqual, 4);
        held.bag = bagCreate(stdIntHash, stdIntEqual, 4);
        ASSERT_EQ(qelMapCreate(stdIntHash, stdIntEqual, 4, &held.qel), 0u);
        // Six elements in four buckets make chains: with mask 3, 1 and 5 share bucket 1, and 2 and
        // 6 share bucket 2. Damage to a chain would therefore show in the comparisons below.
        for (UInt32 x = 1; x <= 6; x++) {
            setInsert(held.set, P(x));
            mapDefine(held.map, P(x), P(x * 10));
            bagAddManyTo(P(x), x, held.bag);
            qelMapAddTo(P(x), P(x), held.qel);
        }
        // Snapshots in traversal order, so a changed chain order counts as damage too. A bag and a
        // qel map can be passed where a Map is expected, which lets mapPairs read the bag.
        Words setBefore = setWords(held.set);
        Pairs mapBefore = mapPairs(held.map);
        Pairs bagBefore = mapPairs(held.bag);

        // Filling has to wait until the containers are built, as they need pool memory themselves.
        // The log is emptied after it, so the message looked for below can only come from the
        // guarded call.
        ASSERT_NO_FATAL_FAILURE(exhaustPool());
        sim::clearLog();
        held.made = const_cast<Case *>(&c);
        // Armed again because exhaustPool cleared the faults after its own probe.
        failNextGrowth();
        int result = driverCallGuard(GUARD_LOAD, guardedBody, &held);
        releasePool();

        EXPECT_EQ(result, -33) << c.operation;
        EXPECT_EQ(held.completed, 0) << c.operation << " returned";
        // With no block to be had, the first allocation of an operation already fails, so no
        // half-built container exists that would have to be deleted here.
        EXPECT_EQ(held.made, nullptr) << c.operation;
        std::vector<std::string> lines = sim::logLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "fatal  : Memory allocation failure"), lines.end())
            << c.operation << ": " << sim::log();

        EXPECT_EQ(listWords(held.list), (Words{1, 2, 3})) << c.operation;
        EXPECT_EQ(setWords(held.set), setBefore) << c.operation;
        EXPECT_EQ(mapPairs(held.map), mapBefore) << c.operation;
        EXPECT_EQ(mapPairs(held.bag), bagBefore) << c.operation;
        expectSetInvariants(held.set);
        expectMapInvariants(held.map);
        EXPECT_EQ(zemMempoolCheck(zemDefaultMemPool), 0u) << c.operation;

        // Everything still works once memory is back.
        setInsert(held.set, P(1000));
        mapDefine(held.map, P(1000), P(1));
        EXPECT_EQ(setContains(held.set, P(1000)), 1u);
        listDelete(held.list);
        setDelete(held.set);
        mapDelete(held.map);
        bagDelete(held.bag);
        qelMapDelete(held.qel);
    }
}

TEST_F(ExhaustionTest, TablesTooLargeForThePoolAreExhaustion)
{
    // Hints whose tables cannot be represented or had: the same fatal end.
    const Case cases[] = {
        {"setCreate 2^31", [](Held *h) { h->made = setCreate(stdIntHash, stdIntEqual, 0x80000000u); }},
        {"setCreate above 2^31", [](Held *h) { h->made = setCreate(stdIntHash, stdIntEqual, 0xFFFFFFFFu); }},
        {"setCreate 2^28", [](Held *h) { h->made = setCreate(stdIntHash, stdIntEqual, 0x10000000u); }},
        {"mapCreate above 2^31", [](Held *h) { h->made = mapCreate(stdIntHash, stdIntEqual, 0x80000001u); }},
    };
    // No filler and no armed fault: the size alone must make the request fail. 0x80000001 rounds
    // up to 2^32, which 32 bits can't hold, and 2^28 bucket pointers take at least 1 GiB at four
    // bytes each.
    for (const Case &c : cases) {
        Held held{};
        held.made = const_cast<Case *>(&c);
        EXPECT_EQ(driverCallGuard(GUARD_LOAD, guardedBody, &held), -33) << c.operation;
        EXPECT_EQ(held.completed, 0) << c.operation;
    }
}

TEST_F(ExhaustionTest, QelMapCreateReportsCodeTwo)
{
    ASSERT_NO_FATAL_FAILURE(exhaustPool());
    failNextGrowth();
    // Starts as a non-null pattern, so the null found afterwards proves that the failing call
    // wrote it. No guard is needed, as the qel map returns its error instead of jumping out.
    QelMap map = reinterpret_cast<QelMap>(P(0xDEADu));
    EXPECT_EQ(qelMapCreate(stdIntHash, stdIntEqual, 4, &map), QELMAP_NO_MEMORY);
    EXPECT_EQ(map, nullptr);
    EXPECT_TRUE(support::isOnlyRecord(kQelLibrary, QELMAP_NO_MEMORY, kQelUnit, "(failed: result != 0)"));
}

TEST_F(ExhaustionTest, QelMapDefineOfANewDomainReportsCodeTwo)
{
    QelMap map = nullptr;
    ASSERT_EQ(qelMapCreate(stdIntHash, stdIntEqual, 4, &map), 0u);
    Pointer old;
    qelMapDefine(map, P(1), P(10), &old);
    ASSERT_NO_FATAL_FAILURE(exhaustPool());
    failNextGrowth();
    // The earlier define left null here, so a pattern is set; otherwise the check for null would
    // pass even if the call wrote nothing.
    old = P(0xDEADu);
    EXPECT_EQ(qelMapDefine(map, P(2), P(20), &old), QELMAP_NO_MEMORY);
    EXPECT_EQ(old, nullptr);
    EXPECT_TRUE(support::isOnlyRecord(kQelLibrary, QELMAP_NO_MEMORY, kQelUnit, "(failed: cell != 0)"));
    EXPECT_EQ(mapPairs(map), (Pairs{{1, 10}})) << "nothing changed";
    expectMapInvariants(map);

    // Redefining needs no memory.
    EXPECT_EQ(qelMapDefine(map, P(1), P(11), &old), 0u);
    EXPECT_EQ(W(old), 10u);
    releasePool();
    qelMapDelete(map);
}

TEST_F(ExhaustionTest, QelMapCopyPassesTheFailureOnAndFreesThePartialCopy)
{
    QelMap map = nullptr;
    // A hint of 2 gives two buckets, the number the size of the reserve below depends on.
    ASSERT_EQ(qelMapCreate(stdIntHash, stdIntEqual, 2, &map), 0u);
    for (UInt32 d = 1; d <= 4; d++) {
        qelMapAddTo(P(d), P(d), map);
    }
    ErrorStack &errors = support::errors();

    // No memory for the record of the copy.
    ASSERT_NO_FATAL_FAILURE(exhaustPool());
    failNextGrowth();
    QelMap copy = reinterpret_cast<QelMap>(P(0xDEADu));
    EXPECT_EQ(qelMapCopy(map, &copy), QELMAP_NO_MEMORY);
    EXPECT_EQ(copy, nullptr);
    // The cause lies at the bottom: first the record of the failed create, then the one qelMapCopy
    // adds when it passes the code on.
    ASSERT_EQ(errors.count, 2u);
    EXPECT_TRUE(support::isRecord(errors.records[0], kQelLibrary, QELMAP_NO_MEMORY, kQelUnit, "(failed: result != 0)"));
    EXPECT_TRUE(support::isRecord(errors.records[1], kQelLibrary, QELMAP_NO_MEMORY, kQelUnit,
                                  "(failed: qelMapCreate(map->hash, map->equal, map->hashMask + 1, &new))"));
    releasePool();

    // Memory for the record only (an exact fit kept aside), none for the cells.
    Pointer reserve = zemMempoolMalloc(zemDefaultMemPool, sizeof(MapRecord) + 2 * sizeof(MapCell *));
    ASSERT_NO_FATAL_FAILURE(exhaustPool());
    zemMempoolFree(reserve);
    failNextGrowth();
    copy = reinterpret_cast<QelMap>(P(0xDEADu));
    EXPECT_EQ(qelMapCopy(map, &copy), QELMAP_NO_MEMORY);
    EXPECT_EQ(copy, nullptr);
    // The two records of the first attempt are gone, as the new failure starts the stack afresh.
    // Then one level each adds its own: the define without a cell, qelMapAddTo, and qelMapCopy;
    // the traversal between them adds none.
    ASSERT_EQ(errors.count, 3u);
    EXPECT_TRUE(support::isRecord(errors.records[0], kQelLibrary, QELMAP_NO_MEMORY, kQelUnit, "(failed: cell != 0)"));
    EXPECT_TRUE(support::isRecord(errors.records[1], kQelLibrary, QELMAP_NO_MEMORY, kQelUnit,
                                  "(failed: qelMapDefine(map, dom, ran, &oldRan))"));
    EXPECT_TRUE(support::isRecord(errors.records[2], kQelLibrary, QELMAP_NO_MEMORY, kQelUnit,
                                  "(failed: qelMapTraverse(map, (stdPairFun)qelMapAddTo, new))"));
    // After this the copy's record must be back in the pool as well; the fixture's usage check at
    // the end would notice it if the failed copy had kept it.
    releasePool();
    expectMapInvariants(map);
    EXPECT_EQ(mapSize(map), 4u);
    qelMapDelete(map);
}

}  // namespace
}  // namespace containers
