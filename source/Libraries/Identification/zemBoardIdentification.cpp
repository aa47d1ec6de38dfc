/* Names of the boards and daughter boards, by identifier. */
#include "osal/identification.h"

namespace {

// Turns board and daughter board numbers into constant strings, with a fallback text for unlisted
// numbers. Board numbers have gaps, so each is stored with its name and searched for; daughter
// board numbers index their table directly.
struct BoardName {
    UInt32 board;
    const char *name;
};

const BoardName boardNames[] = {
    {0, "Undefined CPU board"},
    {1, "Zembla Technologies Inc. Alder"},
    {2, "Zembla Technologies Inc. Birch"},
    {3, "Zembla Technologies Inc. Cedar"},
    {4, "Zembla Simulator"},
    {5, "Zembla Technologies Inc. Cedar PICMG"},
    {6, "Zembla Technologies Inc. Cedar II"},
    {7, "Zembla Technologies Inc. Alder II"},
    {8, "Zembla Technologies Inc. Elm"},
    {9, "Zembla Technologies Inc. Fir"},
    {10, "Zembla Technologies Inc. Hazel"},
    {20, "Zembla Technologies Inc. Juniper"},
    {21, "Zembla Technologies Inc. FirII"},
    {1026, "Orvane Media Panel"},
    {1100, "Tessaro set-top box"},
    {1101, "Brevik  Media box"},
};

// The position is the identifier: append new names, since inserting one earlier would shift those
// behind it.
const char *const daughterBoardNames[] = {
    "Undefined daughter board",
    "Early composite AV module",
    "Early S-video AV module",
    "Secure AV module",
    "S-video AV module",
    "Velmar AV module",
};

const UInt32 lastDaughterBoard = sizeof daughterBoardNames / sizeof daughterBoardNames[0] - 1;

} // namespace

extern "C" {

const char *brdGetBoardName(UInt32 board)
{
    for (const BoardName &entry : boardNames) {
        if (entry.board == board) {
            return entry.name;
        }
    }
    return "Unknown CPU board";
}

const char *brdGetDaughterBoardName(UInt32 daughterBoard)
{
    // Being unsigned, the number needs no lower test: 5 still reads the last of the six names, 6
    // gets the fallback instead of reading past the table.
    if (daughterBoard > lastDaughterBoard) {
        return "Unknown daughter board";
    }
    return daughterBoardNames[daughterBoard];
}

} // extern "C"
