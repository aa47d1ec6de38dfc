// Integer functions and the bit-field fit test.
#include <gtest/gtest.h>

#include <cstdint>

#include "osal/stdfun.h"

namespace {

// Checks the integer helpers against tables of inputs with known results, each table a local array
// that its test walks row by row. The checks are EXPECT macros that print the row's inputs, so one
// wrong row neither stops the loop nor hides later ones. A second test of zemLOG2 checks the
// property that table sizing relies on instead of fixed values. The tests share no state and can
// run in any order.
TEST(Log2, TableOfValues)
{
    // The logarithm rounds up: 5 gives 3, as 8 is the first power of two not below it. Zero has no
    // logarithm and gives all ones.
    struct Case {
        UInt32 v, log2;
    } cases[] = {
        {0, 0xFFFFFFFFu}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4},
        {1000, 10}, {1024, 10}, {1025, 11}, {0x80000000u, 31}, {0x80000001u, 32}, {0xFFFFFFFFu, 32},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zemLOG2(c.v), c.log2) << "v = " << c.v;
    }
}

// The containers size their tables by 1 << zemLOG2(n): the smallest power
// of two not below n, for every n from 1 to 2^31.
TEST(Log2, GivesTheSmallestPowerOfTwoNotBelow)
{
    // Rounding can only go wrong next to a power, so each one is tried with both neighbours: k = 3
    // tries 7, 8 and 9, which must give 8, 8 and 16.
    for (UInt32 k = 0; k < 32; k++) {
        UInt32 power = 1u << k;
        for (UInt32 n : {power - 1, power, power + 1}) {
            // Zero gives 0xFFFFFFFF and values above 2^31 give 32; shifting a 32-bit 1 that far is
            // undefined.
            if (n == 0 || n > 0x80000000u) {
                continue;
            }
            UInt32 bucketCount = 1u << zemLOG2(n);
            EXPECT_GE(bucketCount, n) << "n = " << n;
            // Half the size must be too small, which proves the power is the smallest: for 9, 16
            // holds it and 8 does not.
            EXPECT_LT(bucketCount / 2, n) << "n = " << n;
        }
    }
}

TEST(GcdLcm, TableOfValues)
{
    // The pair of 0xFFFFFFFF rules out a 32-bit product taken before the division: it would wrap
    // to 1 and give 0, not 0xFFFFFFFF.
    struct Case {
        UInt32 a, b, gcd, lcm;
    } cases[] = {
        {12, 18, 6, 36},
        {18, 12, 6, 36},
        {4, 6, 2, 12},
        {7, 0, 7, 0},
        {0, 7, 7, 0},
        {5, 0, 5, 0},
        {0, 0, 0, 0},
        {1, 1, 1, 1},
        {17, 13, 1, 221},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {1071, 462, 21, 23562},
        // The product wraps: 0x10000 * 0x10001 = 0x100010000.
        {0x10000u, 0x10001u, 1, 0x10000u},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zemGCD(c.a, c.b), c.gcd) << c.a << ", " << c.b;
        EXPECT_EQ(zemLCM(c.a, c.b), c.lcm) << c.a << ", " << c.b;
    }
}

TEST(NrofBits, TableOfValues)
{
    struct Case {
        UInt32 x, bits;
    } cases[] = {
        {0, 0}, {1, 1}, {0x80000000u, 1}, {0x80000001u, 2}, {0xFFFFFFFFu, 32}, {0xAAAAAAAAu, 16}, {0x0F0F00F0u, 12},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zemNrofBits(c.x), c.bits) << std::hex << c.x;
    }
}

TEST(InRange, TableOfValues)
{
    const Int64 min64 = INT64_MIN;
    const Int64 max64 = INT64_MAX;
    struct Case {
        Int64 value;
        UInt32 nbits, isSigned, fits;
    } cases[] = {
        // unsigned: 0 <= value <= 2^nbits - 1
        {7, 3, 0, 1},
        {8, 3, 0, 0},
        {0, 0, 0, 1},
        {1, 0, 0, 0},
        {-1, 8, 0, 0},
        {-1, 63, 0, 0},
        {0xFFFFFFFFll, 32, 0, 1},
        {0x100000000ll, 32, 0, 0},
        {0x10000000000ll, 41, 0, 1},
        {0x10000000000ll, 40, 0, 0},
        {max64, 63, 0, 1},
        // signed: -2^(nbits-1) <= value <= 2^(nbits-1) - 1
        {-4, 3, 1, 1},
        {-5, 3, 1, 0},
        {3, 3, 1, 1},
        {4, 3, 1, 0},
        {0, 1, 1, 1},
        {-1, 1, 1, 1},
        {1, 1, 1, 0},
        {-0x80000000ll, 32, 1, 1},
        {-0x80000001ll, 32, 1, 0},
        {0x7FFFFFFFll, 32, 1, 1},
        {0x80000000ll, 32, 1, 0},
        {-0x100000000ll, 33, 1, 1},
        {-0x100000001ll, 33, 1, 0},
        {min64, 63, 1, 0},
        {max64, 63, 1, 0},
        // any non-zero flag means signed
        {-4, 3, 0x100, 1},
        // width 64 takes every value in both modes
        {min64, 64, 0, 1},
        {-1, 64, 0, 1},
        {max64, 64, 0, 1},
        {min64, 64, 1, 1},
        {max64, 64, 1, 1},
        // chosen outside the callers' limits: above 64 acts as 64, a signed width 0 holds nothing
        {min64, 100, 0, 1},
        {min64, 100, 1, 1},
        {0, 0, 1, 0},
        {-1, 0, 1, 0},
    };
    for (const Case &c : cases) {
        // Compared for equality, so the result must be exactly 0 or 1, even when the signed flag
        // is 0x100.
        EXPECT_EQ(inRange(c.value, c.nbits, c.isSigned), c.fits)
            << "value " << c.value << ", " << c.nbits << " bits, signed " << c.isSigned;
    }
}

} // namespace
