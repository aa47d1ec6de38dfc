// Range maps: the worked cases with their runs and dumps, the structure's
// invariants, and what a call does when the pool is full. The model-based
// sequences are in the range map's fuzz harness.
#include <string>
#include <tuple>
#include <vector>

#include "support/pool.h"
#include "support/words.h"

#include "osal/rangemap.h"
#include "rangemap/calls.h"

namespace {

using support::P;
using support::PooledTest;
using support::W;

using RangeMapTest = PooledTest;

// Runs range map calls on small and extreme key ranges and compares three views of the result: the
// value at single keys, the runs a traversal reports and the text dump. The helpers let a case be
// written as plain numbers, with values carried in pointers. A recursive walk checks the tree
// itself: a block has eight slots of 1 << shift keys, and a slot holds a value, a child block or
// nothing. The last test fills the pool, runs one guarded call and compares pool and map with
// their state before it.
struct Run {
    UInt32 start;
    UInt32 length;
    UInt32 value;
    bool operator==(const Run &other) const
    {
        return std::tie(start, length, value) == std::tie(other.start, other.length, other.value);
    }
};
using Runs = std::vector<Run>;
using Lines = std::vector<std::string>;

// Lets a failed comparison print its runs. It has to stand in the namespace of Run, where
// argument-dependent lookup finds it. The stream goes back to decimal because std::hex stays set
// after the call.
std::ostream &operator<<(std::ostream &out, const Run &run)
{
    return out << std::hex << "(0x" << run.start << ", 0x" << run.length << ", 0x" << run.value << ")"
               << std::dec;
}

// Traversal callback: data is the Runs vector that runs() passes in. The range is copied field by
// field, so the result does not depend on how long the map keeps the KeyRange behind the pointer.
void collectRun(Pointer run, Pointer value, Pointer data)
{
    auto *range = static_cast<KeyRange *>(run);
    static_cast<Runs *>(data)->push_back({range->start, range->length, W(value)});
}

// Gives the runs in the order in which the traversal reports them, and the comparisons below
// depend on that order being ascending by key.
Runs runs(RangeMap *map)
{
    Runs result;
    rangemapTraverse(map, collectRun, &result);
    return result;
}

void define(RangeMap *map, UInt32 start, UInt32 length, UInt32 value)
{
    KeyRange range = {start, length};
    rangemapDefine(map, &range, P(value));
}

void undefine(RangeMap *map, UInt32 start, UInt32 length)
{
    KeyRange range = {start, length};
    rangemapUndefine(map, &range);
}

// Clears the log first so that only the dump's lines are returned. Whatever a test still wants to
// read from the log must therefore be checked before it calls this.
Lines dump(RangeMap *map)
{
    sim::clearLog();
    rangemapDump(map);
    Lines lines = sim::logLines();
    // Each line counts with its line break. If the last line lacked one, the log would be one
    // character shorter than this sum. EXPECT is used because an ASSERT cannot return from a
    // function with a result.
    EXPECT_EQ(sim::log().size(), [&] {
        size_t size = 0;
        for (const std::string &line : lines)
            size += line.size() + 1;
        return size;
    }()) << "the dump ends with a complete line";
    return lines;
}

UInt32 slotFirstKey(const RangeBlock *block, UInt32 i)
{
    return block->base + (i << block->shift);
}

// For base 0, shift 9 and slot 1 this gives 0x200 + 0x1ff = 0x3ff. In a level-30 block slot 3 ends
// at 0xC0000000 + 0x3FFFFFFF = 0xFFFFFFFF; a higher slot would be shifted out of 32 bits.
UInt32 slotLastKey(const RangeBlock *block, UInt32 i)
{
    return slotFirstKey(block, i) + ((1u << block->shift) - 1);
}

// Checks the invariants of the block and those below it, for maps that
// were never given the value 0. lo..hi is the span of the parent slot.
void expectBlock(RangeMap *map, const RangeBlock *block, bool isRoot, UInt32 lo, UInt32 hi)
{
    // Each level resolves three bits of the key, so the shift runs 0, 3, 6 and so on up to 30.
    ASSERT_TRUE(block->shift >= 0 && block->shift <= 30 && block->shift % 3 == 0) << "level " << block->shift;
    // At this level the span, 8 << 30, is 0 in 32 bits, so the remainder below would divide by
    // zero. Only two key bits are left here, which is why slots 4 to 7 can never be reached and
    // must stay empty.
    if (block->shift == 30) {
        ASSERT_TRUE(isRoot) << "only the root can be of level 30";
        ASSERT_EQ(block->base, 0u);
        for (UInt32 i = 4; i < 8; i++) {
            ASSERT_EQ(block->isValue[i], 0);
            ASSERT_EQ(block->slots[i].value, nullptr);
        }
    } else {
        UInt32 span = 8u << block->shift;
        ASSERT_EQ(block->base % span, 0u) << "base 0x" << std::hex << block->base;
        // The block must lie within its parent slot but may be far smaller, since levels can be
        // skipped: a level-0 block for key 1000 hangs directly under a level-9 root.
        ASSERT_GE(block->base, lo);
        ASSERT_LE(block->base + (span - 1), hi);
    }
    UInt32 values = 0;
    UInt32 children = 0;
    UInt32 onlyChildSlot = 0;
    bool allEqual = true;
    for (UInt32 i = 0; i < 8; i++) {
        ASSERT_LE(block->isValue[i], 1);
        if (block->slots[i].value != block->slots[0].value)
            allEqual = false;
        if (block->isValue[i]) {
            ASSERT_NE(block->slots[i].value, nullptr) << "a value 0 in a map never given 0";
            values++;
        } else if (block->slots[i].child != nullptr) {
            const RangeBlock *child = block->slots[i].child;
            ASSERT_LT(child->shift, block->shift) << "a child is of a lower level";
            children++;
            onlyChildSlot = i;
            // An ASSERT returns only from the function it stands in, so a failure further down has
            // to be passed on at each level to stop the walk.
            ASSERT_NO_FATAL_FAILURE(
                expectBlock(map, child, false, slotFirstKey(block, i), slotLastKey(block, i)));
        }
    }
    ASSERT_GT(values + children, 0u) << "an empty block";
    // Eight equal slots say no more than one value in the parent slot would. The root is exempt
    // because it has no parent slot to fold into.
    if (!isRoot) {
        ASSERT_FALSE(allEqual) << "a foldable block at base 0x" << std::hex << block->base;
    }
    // A block that only leads to one child is accepted just where the last key of that child's
    // slot has a value. Key 7 alone shows it: a level-3 root with one child in slot 0..7, whose
    // last key is 7.
    if (values == 0 && children == 1) {
        ASSERT_NE(rangemapApply(map, slotLastKey(block, onlyChildSlot)), nullptr)
            << "a block without values and one child whose slot's last key has no value, base 0x" << std::hex
            << block->base << " level " << std::dec << block->shift;
    }
}

// The root has no parent slot, so it is checked against the whole key space. Emptiness means that
// there is no root block, not that no key has a value.
void expectSound(RangeMap *map)
{
    if (map->root != nullptr) {
        ASSERT_NO_FATAL_FAILURE(expectBlock(map, map->root, true, 0, 0xFFFFFFFF));
    }
    ASSERT_EQ(rangemapIsEmpty(map), map->root == nullptr ? 1u : 0u);
}

// A key without a value and a key given 0 both come back as 0 here.
UInt32 value(RangeMap *map, UInt32 key)
{
    return W(rangemapApply(map, key));
}

TEST_F(RangeMapTest, NewMapIsEmpty)
{
    RangeMap *map = rangemapCreate();
    EXPECT_EQ(rangemapIsEmpty(map), 1u);
    // The keys include both ends of the key space, and an undefinition on the empty map must leave
    // it without a root.
    for (UInt32 key : {0u, 5u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(rangemapApply(map, key), nullptr);
    EXPECT_TRUE(runs(map).empty());
    EXPECT_TRUE(dump(map).empty());
    undefine(map, 0, 100);
    EXPECT_EQ(rangemapIsEmpty(map), 1u);
    rangemapDelete(map);
}

TEST_F(RangeMapTest, SingleKeysGetTheLevelTheyNeed)
{
    // Key 7 is the odd one: its range ends, exclusively, at 8, which lies outside the block 0..7,
    // and the expected root is one level higher. Key 5 ends at 6 and stays in a level-0 block. A
    // root need not start at 0, as 0x12345 shows with base 0x12340.
    struct Case {
        UInt32 key;
        Int32 rootLevel;
        UInt32 rootBase;
        Lines dump;
    } cases[] = {
        {5, 0, 0, {"\t[", "\t    5-   5: 0xa", "\t]"}},
        {7, 3, 0, {"\t[", "\t    0-   7: *", "\t\t[", "\t\t    7-   7: 0xa", "\t\t]", "\t]"}},
        {0x12345, 0, 0x12340, {"\t[", "\t 12345-12345: 0xa", "\t]"}},
        {0xFFFFFFFE, 0, 0xFFFFFFF8, {"\t[", "\t fffffffe-fffffffe: 0xa", "\t]"}},
    };
    for (const Case &c : cases) {
        RangeMap *map = rangemapCreate();
        define(map, c.key, 1, 0xa);
        ASSERT_NE(map->root, nullptr);
        EXPECT_EQ(map->root->shift, c.rootLevel) << c.key;
        EXPECT_EQ(map->root->base, c.rootBase) << c.key;
        EXPECT_EQ(value(map, c.key), 0xau);
        // The neighbours share the block or lie next to it, so a value spilling over by one key
        // would show here.
        EXPECT_EQ(value(map, c.key - 1), 0u);
        EXPECT_EQ(value(map, c.key + 1), 0u);
        EXPECT_EQ(runs(map), (Runs{{c.key, 1, 0xa}}));
        EXPECT_EQ(dump(map), c.dump) << c.key;
        ASSERT_NO_FATAL_FAILURE(expectSound(map));
        rangemapDelete(map);
    }
}

TEST_F(RangeMapTest, FarKeyPutsANewRootAbove)
{
    RangeMap *map = rangemapCreate();
    define(map, 5, 1, 0xa);
    define(map, 1000, 1, 0xb);
    // A level-6 block from 0 ends at 511, so level 9 is the lowest that holds both 5 and 1000. Key
    // 1000 is 0x3e8 and falls into slot 1, 0x200..0x3ff.
    EXPECT_EQ(map->root->shift, 9);
    EXPECT_EQ(dump(map), (Lines{
                             "\t[",
                             "\t    0- 1ff: *",
                             "\t\t[",
                             "\t\t    5-   5: 0xa",
                             "\t\t]",
                             "\t  200- 3ff: *",
                             "\t\t[",
                             "\t\t  3e8- 3e8: 0xb",
                             "\t\t]",
                             "\t]",
                         }));
    EXPECT_EQ(runs(map), (Runs{{5, 1, 0xa}, {1000, 1, 0xb}}));
    ASSERT_NO_FATAL_FAILURE(expectSound(map));

    // The top bit of the key forces the root up to level 30. Key 1 then goes into the existing
    // block 0..7, and the earlier values must still be reachable through the new root.
    define(map, 0x80000000, 1, 0xc);
    define(map, 1, 1, 0xd);
    EXPECT_EQ(map->root->shift, 30);
    EXPECT_EQ(value(map, 1), 0xdu);
    EXPECT_EQ(value(map, 0x80000000), 0xcu);
    EXPECT_EQ(value(map, 1000), 0xbu);
    EXPECT_EQ(runs(map), (Runs{{1, 1, 0xd}, {5, 1, 0xa}, {1000, 1, 0xb}, {0x80000000, 1, 0xc}}));
    ASSERT_NO_FATAL_FAILURE(expectSound(map));
    rangemapDelete(map);
}

enum Op { Define, Undefine };
// An Undefine step carries a value only to fill the field; apply() does not pass it on.
struct Step {
    Op op;
    UInt32 start, length, value;
};

void apply(RangeMap *map, const Step &s)
{
    if (s.op == Define)
        define(map, s.start, s.length, s.value);
    else
        undefine(map, s.start, s.length);
}

// Sequences of definitions and undefinitions with the runs they leave.
TEST_F(RangeMapTest, RunsAreMaximalAndNeverJoinedAcrossGaps)
{
    // In "touching", 243..279 meets 280..283 and gives one run of 13 + 28 = 41 keys. In "gap" the
    // first range ends at 255, so equal values stay two runs. In "nearly everything" the
    // definition ends at 0xFFFFFFFE, and the second run left is 0x7FFFFFFF keys long.
    struct Case {
        const char *name;
        std::vector<Step> steps;
        Runs runs;
    } cases[] = {
        {"six slots one run", {{Define, 0x10, 0x30, 0x77}}, {{0x10, 0x30, 0x77}}},
        {"overwrite inside", {{Define, 10, 20, 0xA}, {Define, 15, 5, 0xB}}, {{10, 5, 0xA}, {15, 5, 0xB}, {20, 10, 0xA}}},
        {"overwrite back", {{Define, 10, 20, 0xA}, {Define, 15, 5, 0xB}, {Define, 15, 5, 0xA}}, {{10, 20, 0xA}}},
        {"gap", {{Define, 280, 4, 0xC}, {Define, 243, 13, 0xC}}, {{243, 13, 0xC}, {280, 4, 0xC}}},
        {"touching", {{Define, 280, 4, 0xC}, {Define, 243, 37, 0xC}}, {{243, 41, 0xC}}},
        {"hole", {{Define, 0, 1000, 0xA}, {Undefine, 500, 1, 0}}, {{0, 500, 0xA}, {501, 499, 0xA}}},
        {"hole filled", {{Define, 0, 1000, 0xA}, {Undefine, 500, 1, 0}, {Define, 500, 1, 0xA}}, {{0, 1000, 0xA}}},
        {"zero length", {{Define, 7, 0, 0xA}, {Define, 3, 2, 0xB}, {Undefine, 3, 0, 0}}, {{3, 2, 0xB}}},
        {"all undefined", {{Define, 0, 1, 0xA}, {Define, 700, 3000, 0xB}, {Undefine, 0, 5000, 0}}, {}},
        {"across the halves", {{Define, 0x7FFFFFF0, 0x20, 0xA}}, {{0x7FFFFFF0, 0x20, 0xA}}},
        {"to the last definable key", {{Define, 0xFFFFFF00, 0xFF, 0xA}}, {{0xFFFFFF00, 0xFF, 0xA}}},
        {"nearly everything", {{Define, 0, 0xFFFFFFFF, 0xA}, {Undefine, 0x40000000, 0x40000000, 0}},
         {{0, 0x40000000, 0xA}, {0x80000000, 0x7FFFFFFF, 0xA}}},
    };
    for (const Case &c : cases) {
        RangeMap *map = rangemapCreate();
        for (const Step &s : c.steps) {
            apply(map, s);
            // The structure is checked after every step, so a failure points at the step that
            // broke it and not at a later one.
            ASSERT_NO_FATAL_FAILURE(expectSound(map)) << c.name;
        }
        EXPECT_EQ(runs(map), c.runs) << c.name;
        EXPECT_EQ(rangemapIsEmpty(map), c.runs.empty() ? 1u : 0u) << c.name;
        rangemapDelete(map);
    }
}

TEST_F(RangeMapTest, UniformBlockFoldsIntoAValue)
{
    RangeMap *map = rangemapCreate();
    // Keys 10..29 get A and 15..19 then get B. Slot 2 of the root, 16..23, so holds B in 16..19
    // and A in 20..23 and needs a child block.
    define(map, 10, 20, 0xA);
    define(map, 15, 5, 0xB);
    ASSERT_EQ(map->root->shift, 3);
    EXPECT_EQ(map->root->isValue[2], 0) << "slot 16..23 holds a child with B and A";
    define(map, 15, 5, 0xA);
    EXPECT_EQ(map->root->isValue[2], 1) << "the child folded into a value";
    EXPECT_EQ(map->root->slots[2].value, P(0xA));
    EXPECT_EQ(map->root->isValue[1], 0) << "slot 8..15 keeps its child: keys 8 and 9 have no value";
    ASSERT_NO_FATAL_FAILURE(expectSound(map));
    rangemapDelete(map);
}

TEST_F(RangeMapTest, UndefinitionShrinksEveryLevel)
{
    RangeMap *map = rangemapCreate();
    define(map, 0, 1, 0xA);
    // Keys 7 and 8 lie in different level-0 blocks, so the root must be of level 3. Once key 8 is
    // gone, one block holds everything that is left.
    define(map, 7, 2, 0xB);
    ASSERT_EQ(map->root->shift, 3);
    undefine(map, 8, 1);
    ASSERT_NE(map->root, nullptr);
    EXPECT_EQ(map->root->shift, 0) << "the root shrank to the level-0 block";
    EXPECT_EQ(runs(map), (Runs{{0, 1, 0xA}, {7, 1, 0xB}}));
    EXPECT_EQ(dump(map), (Lines{"\t[", "\t    0-   0: 0xa", "\t    7-   7: 0xb", "\t]"}));
    ASSERT_NO_FATAL_FAILURE(expectSound(map));
    undefine(map, 0, 8);
    EXPECT_EQ(rangemapIsEmpty(map), 1u);
    rangemapDelete(map);
}

// A range whose end passes 2^32 - 1 is refused: the map does not change.
TEST_F(RangeMapTest, RangesPastTheKeySpaceAreRefused)
{
    // The sum of start and length wraps to 0 in the first four cases. In the last it wraps to
    // 0xFFFFFFFE, so a test for a zero sum alone would miss it. Key 0xFFFFFFFF can therefore never
    // be given a value.
    struct Case {
        UInt32 start, length;
    } cases[] = {
        {0xFFFFFFFF, 1}, {0xFFFFFF00, 0x100}, {1, 0xFFFFFFFF}, {0x80000000, 0x80000000}, {0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        RangeMap *map = rangemapCreate();
        // These keys lie inside several of the refused ranges, so a call that clipped its range
        // instead of refusing it would change them.
        define(map, 0xFFFFFFF0, 8, 0xA);
        Lines before = dump(map);
        define(map, c.start, c.length, 0xB);
        EXPECT_EQ(dump(map), before) << c.start << "+" << c.length;
        undefine(map, c.start, c.length);
        EXPECT_EQ(dump(map), before) << c.start << "+" << c.length;
        EXPECT_EQ(runs(map), (Runs{{0xFFFFFFF0, 8, 0xA}}));
        EXPECT_EQ(value(map, 0xFFFFFFFF), 0u);
        rangemapDelete(map);
    }
}

// The value 0 is stored but reads as no value; a definition over part of
// a slot holding 0 treats the slot as empty.
TEST_F(RangeMapTest, ValueZeroReadsAsNoValue)
{
    RangeMap *map = rangemapCreate();
    define(map, 0, 64, 0);
    // The zeros occupy a root block, so the map counts as not empty although it has no runs and
    // its dump is only a pair of brackets. expectSound() is not used in this test because it
    // rejects stored zeros.
    EXPECT_EQ(rangemapIsEmpty(map), 0u);
    EXPECT_TRUE(runs(map).empty());
    EXPECT_EQ(value(map, 3), 0u);
    EXPECT_EQ(dump(map), (Lines{"\t[", "\t]"}));
    define(map, 9, 2, 0xE);
    EXPECT_EQ(runs(map), (Runs{{9, 2, 0xE}}));
    EXPECT_EQ(value(map, 8), 0u);
    define(map, 0, 8, 0xF);
    // A zero in the middle of a run splits it just as an undefinition would: 0..7 becomes 0..3 and
    // 5..7.
    define(map, 4, 1, 0);
    EXPECT_EQ(runs(map), (Runs{{0, 4, 0xF}, {5, 3, 0xF}, {9, 2, 0xE}}));
    rangemapDelete(map);
}

using rangemaptest::Call;
using rangemaptest::callBody;

// With the default pool full and unable to grow, a call that needs no new
// block completes and takes nothing; a call that needs one ends with the
// fatal message and leaves the map exactly as it was.
TEST_F(RangeMapTest, ACallTakesItsBlocksBeforeItChangesAnything)
{
    // In "both ends in value slots" key 990 lies in 984..991, filled with A, and key 2009 in
    // 2008..2015, filled with C. Both slots have to be split. Rows that need blocks leave the runs
    // empty, as those are compared only for a call that completes.
    struct Case {
        const char *name;
        std::vector<Step> before;
        Step call;
        bool needsBlocks;
        Runs after;  // when the call completes
    } cases[] = {
        {"a whole slot redefined", {{Define, 0, 64, 0xA}}, {Define, 0, 64, 0xB}, false, {{0, 64, 0xB}}},
        {"a slot's own value again", {{Define, 0, 1000, 0xA}}, {Define, 10, 11, 0xA}, false, {{0, 1000, 0xA}}},
        {"whole slots in place", {{Define, 5, 1, 0xA}, {Define, 1000, 1, 0xB}}, {Define, 6, 1, 0xC}, false,
         {{5, 1, 0xA}, {6, 1, 0xC}, {1000, 1, 0xB}}},
        {"0 over part of an empty slot", {{Define, 0, 1, 0xA}}, {Define, 2, 3, 0}, false, {{0, 1, 0xA}}},
        {"whole slots undefined", {{Define, 0, 64, 0xA}, {Define, 100, 1, 0xB}}, {Undefine, 0, 64, 0}, false,
         {{100, 1, 0xB}}},
        {"a new root above", {{Define, 5, 1, 0xA}}, {Define, 1000, 1, 0xB}, true, {}},
        {"a new value inside a value slot", {{Define, 0, 1000, 0xA}}, {Define, 10, 11, 0xB}, true, {}},
        {"a hole in a value slot", {{Define, 0, 1000, 0xA}}, {Undefine, 500, 1, 0}, true, {}},
        {"both ends in value slots", {{Define, 0, 1000, 0xA}, {Define, 2000, 1000, 0xC}}, {Define, 990, 1020, 0xB},
         true, {}},
        {"a first definition", {}, {Define, 12345, 678, 0xB}, true, {}},
    };
    for (const Case &c : cases) {
        RangeMap *map = rangemapCreate();
        for (const Step &s : c.before)
            apply(map, s);
        Lines dumped = dump(map);
        Runs held = runs(map);
        // The dump above has written to the log, and the failed call's log is compared as a whole
        // further down.
        sim::clearLog();
        Call call{map, c.call.op == Define, {c.call.start, c.call.length}, c.call.value};
        // The pool is filled only after the map is built, since building takes blocks too. The
        // usage is read between filling and the call, so it is the baseline for that call alone.
        support::PoolFill fill;
        fill.fill();
        support::PoolUsage full = support::poolUsage();
        sim::failAfter(sim::Fault::Pages, 1);
        bool raised = support::raises(callBody, &call);
        support::PoolUsage after = support::poolUsage();
        // Less is allowed, because a completed call may give blocks back, as an undefinition does.
        // A failed call has to match the baseline exactly.
        EXPECT_LE(after.blocks, full.blocks) << c.name << ": the call kept blocks of the pool";
        if (raised) {
            EXPECT_EQ(after, full) << c.name << ": the failed call kept or gave back blocks";
        }
        // The blocks and the page fault are released before the map is dumped, checked and
        // deleted, so those steps run with a working pool.
        fill.release();
        sim::clearFaults();
        EXPECT_EQ(raised, c.needsBlocks) << c.name;
        if (raised) {
            // This comes before dump(), which clears the log.
            EXPECT_EQ(sim::log(), "fatal  : Memory allocation failure\n") << c.name;
            EXPECT_EQ(dump(map), dumped) << c.name << ": the map changed";
            EXPECT_EQ(runs(map), held) << c.name;
        } else {
            EXPECT_EQ(runs(map), c.after) << c.name;
        }
        // A call that stored 0 is left out, since the walk fails on a value slot that holds 0.
        if (c.call.op == Undefine || c.call.value != 0) {
            EXPECT_NO_FATAL_FAILURE(expectSound(map)) << c.name;
        }
        rangemapDelete(map);
    }
}

}  // namespace
