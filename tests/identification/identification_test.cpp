// Board, daughter-board and processor names, and the processor speeds.
#include <gtest/gtest.h>

#include <climits>

#include "osal/identification.h"

namespace {

TEST(BoardName, TheRunsTheirEndsAndTheGaps)
{
    // Each run of named boards by its first and last entry (and the
    // simulator inside the first), every gap by its edges, and the bounds.
    struct Case {
        UInt32 board;
        const char *name;
    } cases[] = {
        {0, "Undefined CPU board"},
        {1, "Zembla Technologies Inc. Alder"},
        {4, "Zembla Simulator"},
        {10, "Zembla Technologies Inc. Hazel"},
        {11, "Unknown CPU board"},
        {19, "Unknown CPU board"},
        {20, "Zembla Technologies Inc. Juniper"},
        {21, "Zembla Technologies Inc. FirII"},
        {22, "Unknown CPU board"},
        {1025, "Unknown CPU board"},
        {1026, "Orvane Media Panel"},
        {1027, "Unknown CPU board"},
        {1099, "Unknown CPU board"},
        {1100, "Tessaro set-top box"},
        {1101, "Brevik  Media box"},
        {1102, "Unknown CPU board"},
        {0x80000000u, "Unknown CPU board"},
        {0xFFFFFFFFu, "Unknown CPU board"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(brdGetBoardName(c.board), c.name) << "board " << c.board;
    }
}

TEST(DaughterBoardName, DenseTableAndBound)
{
    // The first and last names of the table, then the bound.
    struct Case {
        UInt32 daughterBoard;
        const char *name;
    } cases[] = {
        {0, "Undefined daughter board"},
        {1, "Early composite AV module"},
        {5, "Velmar AV module"},
        {6, "Unknown daughter board"},
        {0x80000000u, "Unknown daughter board"},
        {0xFFFFFFFFu, "Unknown daughter board"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(brdGetDaughterBoardName(c.daughterBoard), c.name) << "daughter board " << c.daughterBoard;
    }
}

// Processor numbers are signed and the names start at 1, so the lookup needs a bound on both
// sides: 0, -1 and INT_MIN lie below it, 4 above.
TEST(ProcessorName, KnownAndUnknown)
{
    struct Case {
        Int32 processor;
        const char *name;
    } cases[] = {
        {1, "Zembla Technologies Inc. Tarn"},
        {2, "Zembla Technologies Inc. QEL15"},
        {3, "Zembla Technologies Inc. QEL16"},
        {0, "Unknown"},
        {4, "Unknown"},
        {-1, "Unknown"},
        {INT_MIN, "Unknown"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(procGetProcessorName(c.processor), c.name) << "processor " << c.processor;
    }
}

// The rows follow speed1 = 27 * m / (p * d) and speed2 = 27 * m / (q * d), with products kept to
// 32 bits. For p 2, q 4, m 20, d 1 that is 540 / 2 = 270 and 540 / 4 = 135. A product p * d of
// 65536 * 65536 wraps to 0 and must give speed 0 instead of a division trap.
TEST(ProcessorSpeed, TableOfSettings)
{
    struct Case {
        Int32 p, q, m, d;
        Int32 speed1, speed2;
    } cases[] = {
        {2, 4, 20, 1, 270, 135},
        {2, 5, 1, 2, 6, 2},          // 27 / 4 and 27 / 10, truncated
        {2, 5, -1, 2, -6, -2},       // truncated toward zero, not down
        {-2, 5, 1, 2, -6, 2},
        {1, 1, 100, 1, 2700, 2700},
        {65537, 1, 100000, 65536, 41, 41},  // p * d wraps to 65536
        // 27 * m wraps in 32 bits: 27 * 0x10000000 = 0xB0000000
        {1, 1, 0x10000000, 1, (Int32)0xB0000000u, (Int32)0xB0000000u},
        // chosen for products the callers never pass: 0 gives speed 0, -1 negates without a trap
        {0, 1, 20, 1, 0, 540},
        {1, 0, 20, 1, 540, 0},
        {1, 1, 20, 0, 0, 0},
        {65536, 1, 20, 65536, 0, 0},
        {-1, 1, 1, 1, -27, 27},
        {-1, 1, INT_MIN, 1, INT_MIN, INT_MIN},
    };
    for (const Case &c : cases) {
        // The fill value is no row's expected speed, so an output that is never written shows up
        // even where 0 is expected.
        Int32 speed1 = 0x5A5A5A5A;
        Int32 speed2 = 0x5A5A5A5A;
        Int32 result = procGetSpeed(c.p, c.q, c.m, c.d, &speed1, &speed2);
        EXPECT_EQ(speed1, c.speed1) << "p " << c.p << ", q " << c.q << ", m " << c.m << ", d " << c.d;
        EXPECT_EQ(speed2, c.speed2) << "p " << c.p << ", q " << c.q << ", m " << c.m << ", d " << c.d;
        // The return value repeats the first speed, not the second.
        EXPECT_EQ(result, c.speed1);
    }
}

} // namespace
