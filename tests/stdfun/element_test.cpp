// The standard element functions of the containers.
#include <gtest/gtest.h>

#include "support/words.h"

#include "osal/stdfun.h"

namespace {

using support::P;

// Pins the results of the hash, equality and less-or-equal functions for integer, pointer and
// string elements. Tables pair operands with exact results, and P turns each word or text into the
// argument type the functions take. Equality and order must return exactly 0 or 1, because the
// results are compared with those numbers and not just tested for nonzero. The tests share no
// state and need no fixture.
TEST(StringHash, TableOfValues)
{
    // The short rows fit h = h * 13 ^ byte, starting from 0: for "ab", 97 * 13 = 1261 and 1261 ^
    // 98 = 1167. Their hashes stay below 65536, so folding shows only in the two long texts.
    struct Case {
        const char *s;
        UInt32 hash;
    } cases[] = {
        {"", 0},
        {"a", 97},
        {"ab", 1167},
        {"abc", 15136},
        {"\x80", 128},  // bytes enter as 0 to 255, not sign-extended
        {"a\xff", 1042},
        {"abcdefghij", 710824366},  // wraps and folds the high half in
        {"The quick brown fox", 923668752},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stdStringHash(P(c.s)), c.hash) << '"' << c.s << '"';
    }
}

TEST(PointerHash, RotatesRightByFive)
{
    // The low five bits come back at the top: 0x12345678 >> 5 is 0x0091A2B3, and the low bits 0x18
    // moved up by 27 add 0xC0000000.
    struct Case {
        UInt32 x, hash;
    } cases[] = {
        {0x12345678u, 0xC091A2B3u}, {0x1000u, 0x80u}, {0x20u, 0x1u}, {0x1Fu, 0xF8000000u}, {0, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stdPointerHash(P(c.x)), c.hash) << std::hex << c.x;
    }
}

// Records aligned to 32 bytes fill every bucket of a power-of-two table.
TEST(PointerHash, SpreadsAlignedRecordsOverAllBuckets)
{
    const UInt32 buckets = 64;
    unsigned hits[buckets] = {};
    for (UInt32 i = 0; i < buckets; i++) {
        // Rotation turns 0xC0100000 + 32 * i into 0x06008000 + i, whose low six bits are i, so
        // record i lands in bucket i. Masking the raw address would reach just buckets 0 and 32.
        hits[stdPointerHash(P(0xC0100000u + 32 * i)) & (buckets - 1)]++;
    }
    for (UInt32 b = 0; b < buckets; b++) {
        EXPECT_EQ(hits[b], 1u) << "bucket " << b;
    }
}

TEST(IntElements, HashEqualAndSignedOrder)
{
    EXPECT_EQ(stdIntHash(P(0xDEADBEEFu)), 0xDEADBEEFu);
    // As signed words 0xFFFFFFFF is -1 and 0x80000000 is the smallest integer, so both order
    // before the larger-looking or smaller-looking word beside them.
    struct Case {
        UInt32 a, b, equal, lessEq;
    } cases[] = {
        {5, 5, 1, 1}, {4, 5, 0, 1}, {5, 4, 0, 0}, {0xFFFFFFFFu, 0, 0, 1}, {0, 0xFFFFFFFFu, 0, 0}, {0x80000000u, 0x7FFFFFFFu, 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stdIntEqual(P(c.a), P(c.b)), c.equal) << std::hex << c.a << ", " << c.b;
        EXPECT_EQ(stdIntLessEq(P(c.a), P(c.b)), c.lessEq) << std::hex << c.a << ", " << c.b;
    }
}

TEST(PointerElements, EqualAndUnsignedOrder)
{
    // The operands are those of the integer table: equality agrees row by row, while the order of
    // the last three rows is reversed.
    struct Case {
        UInt32 a, b, equal, lessEq;
    } cases[] = {
        {5, 5, 1, 1}, {4, 5, 0, 1}, {5, 4, 0, 0}, {0xFFFFFFFFu, 0, 0, 0}, {0, 0xFFFFFFFFu, 0, 1}, {0x80000000u, 0x7FFFFFFFu, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stdPointerEqual(P(c.a), P(c.b)), c.equal) << std::hex << c.a << ", " << c.b;
        EXPECT_EQ(stdPointerLessEq(P(c.a), P(c.b)), c.lessEq) << std::hex << c.a << ", " << c.b;
    }
}

TEST(StringElements, CompareContentsNotAddresses)
{
    // Two arrays guarantee two addresses; equal string literals may share one, and the pointer
    // comparison below would then fail.
    char first[] = "alder";
    char second[] = "alder";
    EXPECT_EQ(stdStringEqual(first, second), 1u);
    EXPECT_EQ(stdPointerEqual(first, second), 0u);
    EXPECT_EQ(stdStringHash(first), stdStringHash(second));

    struct Case {
        const char *a, *b;
        UInt32 equal, lessEq;
    } cases[] = {
        {"birch", "birch", 1, 1}, {"birch", "cedar", 0, 1}, {"cedar", "birch", 0, 0},
        {"fir", "firII", 0, 1},   {"firII", "fir", 0, 0},   {"", "", 1, 1},
        {"", "a", 0, 1},          {"a", "", 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(stdStringEqual(P(c.a), P(c.b)), c.equal) << '"' << c.a << "\", \"" << c.b << '"';
        EXPECT_EQ(stdStringLessEq(P(c.a), P(c.b)), c.lessEq) << '"' << c.a << "\", \"" << c.b << '"';
    }
}

// The hash containers tell the integer and the pointer pairs apart by address.
TEST(ElementFunctions, HaveDistinctAddresses)
{
    // Integer and pointer equality give the same results in the tables above, so a linker that
    // folds identical functions could merge them; calls alone would not reveal it.
    stdHashFun hashes[] = {stdIntHash, stdPointerHash, stdStringHash};
    stdEqualFun equals[] = {stdIntEqual, stdPointerEqual, stdStringEqual};
    EXPECT_NE(hashes[0], hashes[1]);
    EXPECT_NE(hashes[0], hashes[2]);
    EXPECT_NE(hashes[1], hashes[2]);
    EXPECT_NE(equals[0], equals[1]);
    EXPECT_NE(equals[0], equals[2]);
    EXPECT_NE(equals[1], equals[2]);
}

} // namespace
