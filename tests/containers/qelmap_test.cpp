// The qel map: argument tests and their error records, the worked cases,
// and the same behaviour as a plain map under random operations.
#include "containers.h"

#include <cstring>
#include <functional>
#include <string>

#include "osal/errors.h"
#include "osal/runtime.h"

namespace containers {
namespace {

using QelMapTest = ContainerTest;

using support::errors;

// A record of the qel map library whose text ends in "(failed: condition)".
void expectRecord(const ErrorRecord &record, UInt32 code, const std::string &condition)
{
    // Compares the condition as text, so renaming a variable or parameter inside a check of the
    // library breaks the tests that quote it.
    EXPECT_TRUE(support::isRecord(record, kQelLibrary, code, kQelUnit, "(failed: " + condition + ")"));
}

// Leaves one record on the stack, so that a test can tell whether an
// operation cleared it, pushed on top or left it alone.
void pushMarker()
{
    // Cleared first, so that the marker is the only record. Afterwards a count of 1 means replaced
    // or left alone, depending on whose record it is, and 2 means pushed on top.
    errClear();
    errPush("marker", 99, "marker");
}

// Callbacks that do nothing: they give the traversal cases a valid function, so that the null map
// is what gets refused.
void collect(Pointer, Pointer, Pointer) {}
void collectOne(Pointer, Pointer) {}

TEST_F(QelMapTest, NullArgumentsAreRefusedWithOneRecord)
{
    QelMap map = nullptr;
    ASSERT_EQ(qelMapCreate(stdIntHash, stdIntEqual, 4, &map), 0u);
    // The outputs start with recognisable patterns, so that any write by a refused call shows up
    // at the end of the test.
    Pointer word = P(0xDEADu);
    UInt32 size = 0xDEADu;
    UInt8 flag = 0xAA;
    QelMap copy = reinterpret_cast<QelMap>(P(0xDEADu));
    Set set = reinterpret_cast<Set>(P(0xDEADu));
    // Pairs a call with the text of the check that has to refuse it. In the second define case, 2
    // is a new domain: if the check came after the insertion, the map would no longer hold just
    // the pair 1 to 10.
    struct Case {
        const char *operation;
        std::function<UInt32()> call;
        const char *condition;
    } cases[] = {
        {"create", [] { return qelMapCreate(stdIntHash, stdIntEqual, 4, nullptr); }, "map != 0"},
        {"delete", [] { return qelMapDelete(nullptr); }, "map != 0"},
        {"traverse", [] { return qelMapTraverse(nullptr, collect, nullptr); }, "map != 0"},
        {"domain traverse", [] { return qelMapDomainTraverse(nullptr, collectOne, nullptr); }, "map != 0"},
        {"range traverse", [] { return qelMapRangeTraverse(nullptr, collectOne, nullptr); }, "map != 0"},
        {"define", [&] { return qelMapDefine(nullptr, P(1), P(2), &word); }, "map != 0"},
        {"define", [&] { return qelMapDefine(map, P(2), P(2), nullptr); }, "oldRan != 0"},
        {"undefine", [&] { return qelMapUndefine(nullptr, P(1), &word); }, "map != 0"},
        {"undefine", [&] { return qelMapUndefine(map, P(1), nullptr); }, "ran != 0"},
        {"apply", [&] { return qelMapApply(nullptr, P(1), &word); }, "map != 0"},
        {"apply", [&] { return qelMapApply(map, P(1), nullptr); }, "ran != 0"},
        {"any domain", [&] { return qelMapAnyDomain(nullptr, &word); }, "map != 0"},
        {"any domain", [&] { return qelMapAnyDomain(map, nullptr); }, "dom != 0"},
        {"domain", [&] { return qelMapDomain(nullptr, P(1), &word); }, "map != 0"},
        {"domain", [&] { return qelMapDomain(map, P(1), nullptr); }, "x != 0"},
        {"is defined", [&] { return qelMapIsDefined(nullptr, P(1), &flag); }, "map != 0"},
        {"is defined", [&] { return qelMapIsDefined(map, P(1), nullptr); }, "isDefined != 0"},
        {"size", [&] { return qelMapSize(nullptr, &size); }, "map != 0"},
        {"size", [&] { return qelMapSize(map, nullptr); }, "size != 0"},
        {"copy", [&] { return qelMapCopy(nullptr, &copy); }, "map != 0"},
        {"copy", [&] { return qelMapCopy(map, nullptr); }, "copy != 0"},
        {"domain to set", [&] { return qelMapDomainToSet(nullptr, &set); }, "map != 0"},
        {"domain to set", [&] { return qelMapDomainToSet(map, nullptr); }, "set != 0"},
        {"range to set", [&] { return qelMapRangeToSet(nullptr, &set); }, "map != 0"},
        {"range to set", [&] { return qelMapRangeToSet(map, nullptr); }, "set != 0"},
    };
    // The lambdas capture by reference, so they see the map and the word as they stand after these
    // two lines. The define overwrites word with the old range, so the pattern has to be set anew
    // after it.
    ASSERT_EQ(qelMapDefine(map, P(1), P(10), &word), 0u);
    word = P(0xBEEFu);
    for (const Case &c : cases) {
        pushMarker();
        PoolUsage before = poolUsage();
        EXPECT_EQ(c.call(), 1u) << c.operation;
        EXPECT_EQ(poolUsage(), before) << c.operation << ": nothing allocated";
        // The marker was pushed just before the call, so a count of 1 together with the library's
        // own record means that the marker was thrown away.
        ASSERT_EQ(errors().count, 1u) << c.operation << ": the stack is cleared first";
        expectRecord(errors().records[0], QELMAP_NULL_ARGUMENT, c.condition);
    }
    // A refused call leaves its output as it was. Running out of memory is different: there create
    // and copy set the output to null.
    EXPECT_EQ(W(word), 0xBEEFu);
    EXPECT_EQ(size, 0xDEADu);
    EXPECT_EQ(flag, 0xAA);
    EXPECT_EQ(W(copy), 0xDEADu);
    EXPECT_EQ(W(set), 0xDEADu);
    EXPECT_EQ(mapPairs(map), (Pairs{{1, 10}})) << "the failing calls changed nothing";
    qelMapDelete(map);
}

TEST_F(QelMapTest, AddToPassesTheFailureOn)
{
    pushMarker();
    EXPECT_EQ(qelMapAddTo(P(1), P(2), nullptr), QELMAP_NULL_ARGUMENT);
    // The define inside clears the marker and pushes its own record; qelMapAddTo then adds one
    // without clearing. The cause thus stays at the bottom and the caller's view lies on top.
    ASSERT_EQ(errors().count, 2u);
    expectRecord(errors().records[0], QELMAP_NULL_ARGUMENT, "map != 0");
    expectRecord(errors().records[1], QELMAP_NULL_ARGUMENT, "qelMapDefine(map, dom, ran, &oldRan)");
}

TEST_F(QelMapTest, ChecksSitOnTheirOwnLines)
{
    // Each test has the line of its own check: the records of two
    // different operations differ in their texts.
    QelMap map = nullptr;
    qelMapCreate(stdIntHash, stdIntEqual, 1, &map);
    // Both arguments are null, yet only the check of the map reports, as it comes first. The next
    // call passes a real map and so reaches the second check.
    qelMapApply(nullptr, P(1), nullptr);
    // Copied into a string, because the next failing call clears the stack and puts its own record
    // in the same place.
    std::string applyMap = errors().records[0].text;
    qelMapApply(map, P(1), nullptr);
    std::string applyRan = errors().records[0].text;
    qelMapSize(nullptr, nullptr);
    std::string sizeMap = errors().records[0].text;
    // Both texts quote the same condition, map != 0, so the difference has to come from the part
    // that says where the check stands.
    EXPECT_NE(applyMap, sizeMap);
    // Cut off before the tab and bracket that introduce the condition; the conditions differ
    // anyway and would make the comparison pass without the places being different.
    EXPECT_NE(applyMap.substr(0, applyMap.find("\t(")), applyRan.substr(0, applyRan.find("\t(")));
    qelMapDelete(map);
}

TEST_F(QelMapTest, CreateSizesBucketsAndRecognisesTheStandardFunctions)
{
    struct Case {
        stdHashFun hash;
        stdEqualFun equal;
        UInt32 hint, hashMask, kind;
    } cases[] = {
        {stdIntHash, stdIntEqual, 0, 0, HASH_KIND_INTEGER},
        {stdIntHash, stdIntEqual, 5, 7, HASH_KIND_INTEGER},
        {stdPointerHash, stdPointerEqual, 1000, 1023, HASH_KIND_POINTER},
        {stdStringHash, stdStringEqual, 3, 3, HASH_KIND_GENERAL},
    };
    for (const Case &c : cases) {
        // A success must neither clear the stack nor push on it, so the marker is still the one
        // record after the create.
        pushMarker();
        QelMap map = nullptr;
        ASSERT_EQ(qelMapCreate(c.hash, c.equal, c.hint, &map), 0u);
        EXPECT_EQ(errors().count, 1u) << "success leaves the stack alone";
        EXPECT_EQ(map->hashMask, c.hashMask);
        EXPECT_EQ(map->hashKind, c.kind);
        // Starts at 99 so that the 0 expected of an empty map has to be written by the call.
        UInt32 size = 99;
        EXPECT_EQ(qelMapSize(map, &size), 0u);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(qelMapDelete(map), 0u);
    }
}

TEST_F(QelMapTest, CreateRefusesTablesNoPoolCanHold)
{
    // The pool isn't filled here, so the size alone has to be refused. 0x80000001 and 0xFFFFFFFF
    // can't be rounded up to a power of two within 32 bits, and the other two are powers of two
    // already.
    for (UInt32 hint : {0x80000000u, 0x80000001u, 0xFFFFFFFFu, 0x10000000u}) {
        QelMap map = reinterpret_cast<QelMap>(P(0xDEADu));
        EXPECT_EQ(qelMapCreate(stdIntHash, stdIntEqual, hint, &map), QELMAP_NO_MEMORY) << hint;
        EXPECT_EQ(map, nullptr);
        // Stays 1 in every round: the failure clears the record of the round before.
        ASSERT_EQ(errors().count, 1u);
        expectRecord(errors().records[0], QELMAP_NO_MEMORY, "result != 0");
    }
}

TEST_F(QelMapTest, DefineApplyUndefine)
{
    QelMap map = nullptr;
    ASSERT_EQ(qelMapCreate(stdIntHash, stdIntEqual, 4, &map), 0u);
    Pointer out = P(0xDEADu);
    EXPECT_EQ(qelMapDefine(map, P(7), P(70), &out), 0u);
    // The old range of a new domain is null. The pattern set above shows that the call wrote it.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(qelMapDefine(map, P(7), P(71), &out), 0u);
    EXPECT_EQ(W(out), 70u);
    EXPECT_EQ(qelMapAddTo(P(3), P(30), map), 0u);

    out = P(0xDEADu);
    // An undefined domain is no error: the code is 0 and the output is set to null. Callers who
    // store ranges of 0 need qelMapIsDefined to tell the two apart.
    EXPECT_EQ(qelMapApply(map, P(5), &out), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(qelMapApply(map, P(7), &out), 0u);
    EXPECT_EQ(W(out), 71u);

    // The flag is written to the middle byte, so a store wider than one byte would change a
    // neighbour and fail the checks of bytes 0 and 2.
    UInt8 bytes[3] = {0xAA, 0xAA, 0xAA};
    EXPECT_EQ(qelMapIsDefined(map, P(5), &bytes[1]), 0u);
    EXPECT_EQ(bytes[0], 0xAA);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 0xAA);
    EXPECT_EQ(qelMapIsDefined(map, P(7), &bytes[1]), 0u);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[2], 0xAA);

    out = P(0xDEADu);
    EXPECT_EQ(qelMapDomain(map, P(5), &out), 0u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(qelMapDomain(map, P(3), &out), 0u);
    EXPECT_EQ(W(out), 3u);
    // With mask 3, both 7 and 3 fall in bucket 3, where the traversal begins; 7 was defined
    // earlier and heads the chain.
    EXPECT_EQ(qelMapAnyDomain(map, &out), 0u);
    EXPECT_EQ(W(out), 7u) << "7 and 3 share the highest bucket, 7 first";

    EXPECT_EQ(qelMapUndefine(map, P(7), &out), 0u);
    EXPECT_EQ(W(out), 71u);
    UInt32 size = 0;
    qelMapSize(map, &size);
    EXPECT_EQ(size, 1u);
    out = P(0xDEADu);
    // A second undefine of the same domain succeeds as well, gives null and must not lower the
    // size again.
    EXPECT_EQ(qelMapUndefine(map, P(7), &out), 0u);
    EXPECT_EQ(out, nullptr);
    qelMapSize(map, &size);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(qelMapUndefine(map, P(3), &out), 0u);
    out = P(0xDEADu);
    // An empty map still returns 0 here and reports the absence through a null output only.
    EXPECT_EQ(qelMapAnyDomain(map, &out), 0u);
    EXPECT_EQ(out, nullptr);
    qelMapDelete(map);
}

TEST_F(QelMapTest, StringDomainsKeepTheStoredPointer)
{
    char first[] = "k", second[] = "k";
    QelMap map = nullptr;
    qelMapCreate(stdStringHash, stdStringEqual, 2, &map);
    Pointer out;
    qelMapDefine(map, first, P(1), &out);
    // The lookup goes by text, so this redefines the one cell and hands back its range 1. The cell
    // keeps the address of first, as qelMapDomain shows below.
    qelMapDefine(map, second, P(2), &out);
    EXPECT_EQ(W(out), 1u);
    qelMapDomain(map, second, &out);
    EXPECT_EQ(out, P(first));
    qelMapDelete(map);
}

TEST_F(QelMapTest, CopyAndSets)
{
    QelMap map = nullptr;
    qelMapCreate(collidingHash, wordEqual, 2, &map);
    // Five domains over two buckets at most force shared chains, so the copy has to keep the order
    // within a chain and not just the set of pairs.
    for (UInt32 d : {4u, 9u, 2u, 7u, 12u}) {
        qelMapAddTo(P(d), P(d % 5), map);
    }
    QelMap copy = nullptr;
    ASSERT_EQ(qelMapCopy(map, &copy), 0u);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->hashMask, map->hashMask);
    // Equal lists in traversal order, not merely equal contents: domains, ranges and their places
    // in the chains must all agree.
    EXPECT_EQ(mapPairs(copy), mapPairs(map));

    Set domains = nullptr, ranges = nullptr;
    ASSERT_EQ(qelMapDomainToSet(map, &domains), 0u);
    ASSERT_EQ(qelMapRangeToSet(map, &ranges), 0u);
    EXPECT_EQ(setSize(domains), 5u);
    EXPECT_EQ(setSize(ranges), 2u) << "ranges 4, 4, 2, 2, 2";
    EXPECT_EQ(domains->hashMask, map->hashMask);
    EXPECT_EQ(ranges->hash, map->hash);
    // The results are plain sets that belong to the caller and are deleted apart from the map. The
    // variable domains can then be used again below.
    setDelete(domains);
    setDelete(ranges);

    QelMap empty = nullptr;
    // 50 rounds up to 64 buckets, and the set of the empty map takes over that mask of 63.
    qelMapCreate(stdIntHash, stdIntEqual, 50, &empty);
    ASSERT_EQ(qelMapDomainToSet(empty, &domains), 0u);
    EXPECT_EQ(setSize(domains), 0u);
    EXPECT_EQ(domains->hashMask, 63u);
    setDelete(domains);
    qelMapDelete(empty);
    qelMapDelete(copy);
    qelMapDelete(map);
}

TEST_F(QelMapTest, TraversalsVisitEveryCellInMapOrder)
{
    QelMap map = nullptr;
    qelMapCreate(stdIntHash, stdIntEqual, 4, &map);
    Pairs seen;
    Words domains, ranges;
    // Without captures the lambdas convert to the plain function pointers the traversals take; the
    // vector to fill comes in through the data argument.
    auto pair = [](Pointer d, Pointer r, Pointer data) { static_cast<Pairs *>(data)->emplace_back(W(d), W(r)); };
    auto one = [](Pointer e, Pointer data) { static_cast<Words *>(data)->push_back(W(e)); };
    // On an empty map the traversal succeeds without calling the function once, so seen stays
    // empty and can be reused for the filled map.
    EXPECT_EQ(qelMapTraverse(map, pair, &seen), 0u);
    EXPECT_TRUE(seen.empty());
    for (UInt32 d : {1u, 2u, 3u, 4u}) {
        qelMapAddTo(P(d), P(d + 100), map);
    }
    EXPECT_EQ(qelMapTraverse(map, pair, &seen), 0u);
    EXPECT_EQ(qelMapDomainTraverse(map, one, &domains), 0u);
    EXPECT_EQ(qelMapRangeTraverse(map, one, &ranges), 0u);
    // Buckets 3, 2, 1 and then 0, where 4 lies: the order a plain map with four buckets gives for
    // the same domains.
    EXPECT_EQ(seen, (Pairs{{3, 103}, {2, 102}, {1, 101}, {4, 104}}));
    EXPECT_EQ(domains, (Words{3, 2, 1, 4}));
    EXPECT_EQ(ranges, (Words{103, 102, 101, 104}));
    qelMapDelete(map);
}

// The same operations on a map and a qel map give the same results and
// leave the same pairs in the same order.
TEST_F(QelMapTest, BehavesLikeThePlainMap)
{
    // Hash and equality of the same index belong together, so the three rounds cover integer,
    // pointer and general lookup.
    stdHashFun hashes[] = {stdIntHash, stdPointerHash, collidingHash};
    stdEqualFun equals[] = {stdIntEqual, stdPointerEqual, wordEqual};
    for (int kind = 0; kind < 3; kind++) {
        // A fixed seed for each kind makes a failing step come up again in the next run. Both maps
        // get the same hint, as the comparison of their orders needs equal bucket counts.
        Random random(40 + kind);
        UInt32 hint = random.below(16);
        Map plain = mapCreate(hashes[kind], equals[kind], hint);
        QelMap qel = nullptr;
        ASSERT_EQ(qelMapCreate(hashes[kind], equals[kind], hint, &qel), 0u);
        for (int step = 0; step < 2000; step++) {
            // Few domains, so that redefinitions, removals and hits come up often. The shift makes
            // them multiples of 8, which crowds them: with up to 8 buckets the integer lookup puts
            // them all in bucket 0, and the pointer hash gives 0, 8, 16 and 24 the same value.
            Pointer d = P(random.below(40) << 3), r = P(random.below(100));
            Pointer out = P(0xDEADu);
            switch (random.below(5)) {
            case 0:
            case 1:
                ASSERT_EQ(qelMapDefine(qel, d, r, &out), 0u);
                ASSERT_EQ(out, mapDefine(plain, d, r));
                break;
            case 2:
                ASSERT_EQ(qelMapUndefine(qel, d, &out), 0u);
                ASSERT_EQ(out, mapUndefine(plain, d));
                break;
            case 3: {
                ASSERT_EQ(qelMapApply(qel, d, &out), 0u);
                ASSERT_EQ(out, mapApply(plain, d));
                // Neither 0 nor 1, so a flag that wasn't written can't agree with the plain map.
                // The test is needed beside apply because a range may be 0 and then looks like a
                // missing domain.
                UInt8 flag = 9;
                ASSERT_EQ(qelMapIsDefined(qel, d, &flag), 0u);
                ASSERT_EQ(flag, mapIsDefined(plain, d));
                break;
            }
            default: {
                QelMap copy = nullptr;
                ASSERT_EQ(qelMapCopy(qel, &copy), 0u);
                ASSERT_EQ(mapPairs(copy), mapPairs(qel));
                // The copy takes the place of the original, so all later steps run on it. A copy
                // that looks right but has a wrong kind or broken chains would soon drift away
                // from the plain map.
                qelMapDelete(qel);
                qel = copy;
                break;
            }
            }
            // Checked after every step, so a difference is reported at the operation that caused
            // it rather than at the end of the 2000.
            ASSERT_EQ(mapPairs(qel), mapPairs(plain)) << "step " << step;
            ASSERT_NO_FATAL_FAILURE(expectMapInvariants(qel));
        }
        mapDelete(plain);
        qelMapDelete(qel);
    }
}

}  // namespace
}  // namespace containers
