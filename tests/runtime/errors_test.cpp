// The error stack of the calling thread and the log output.
#include <cstring>

#include "runtime_fixture.h"

#define OSAL_SOURCE "tests/runtime/errors"
#include "Libraries/Runtime/zemErrorConvention.h"

namespace {

using ErrorStackTest = RuntimeMachine;

// The names have 4, 6 and 19 characters, so they fall on both sides of the ten-character column in
// the backtrace.
const char *const libraries[] = {"Osal", "ExtMem", "Memory Pool manager"};
// Ten texts are one more than the stack counts, which makes 10 the largest argument for
// pushRecords.
const char *const texts[] = {"first", "second", "third", "4", "5", "6", "7", "8", "9", "10"};

// Clearing first puts record i in slot i, with code 20 + i and the libraries in rotation: record 3
// is "Osal", 23, "4".
void pushRecords(int n)
{
    errClear();
    for (int i = 0; i < n; i++)
        errPush(libraries[i % 3], 20 + i, texts[i]);
}

TEST_F(ErrorStackTest, ThreadWithoutContextUsesTheGlobalContext)
{
    ASSERT_EQ(zemGetThreadContext(), &zemGlobalContext);
    pushRecords(2);
    EXPECT_EQ(zemGlobalContext.errors.count, 2u);
    EXPECT_STREQ(zemGlobalContext.errors.records[1].text, "second");
}

TEST_F(ErrorStackTest, BacktraceLinesOldestFirst)
{
    pushRecords(3);
    // A null argument selects the stack of the calling thread, here the one in zemGlobalContext.
    errPrintBacktrace(nullptr);
    EXPECT_EQ(sim::logLines(), (std::vector<std::string>{
                                   "-> Error 20 by library Osal       : first",
                                   "-> Error 21 by library ExtMem     : second",
                                   "-> Error 22 by library Memory Pool manager : third",
                               }));
}

// The code is right-aligned in two columns and the library left-aligned in ten. Longer values such
// as 123 or the 18 characters of "ZEM QEL map library" widen the line and are not cut; an empty
// name gives ten blanks.
TEST_F(ErrorStackTest, BacktraceFieldWidths)
{
    struct Case {
        const char *library;
        UInt32 code;
        const char *line;
    } cases[] = {
        {"Osal", 3, "-> Error  3 by library Osal       : t"},
        {"Osal", 0, "-> Error  0 by library Osal       : t"},
        {"ZEM QEL map library", 123, "-> Error 123 by library ZEM QEL map library : t"},
        {"abcdefghij", 10, "-> Error 10 by library abcdefghij : t"},
        {"", 7, "-> Error  7 by library            : t"},
    };
    for (const Case &c : cases) {
        ErrorStack stack = {};
        stack.records[0] = {c.library, c.code, "t"};
        stack.count = 1;
        sim::clearLog();
        errPrintBacktrace(&stack);
        EXPECT_EQ(sim::log(), std::string(c.line) + "\n") << c.library;
    }
}

TEST_F(ErrorStackTest, TenthPushMarksOverflowAndIsDropped)
{
    ErrorStack &stack = zemGlobalContext.errors;
    // Slot 9 gets known contents first, so that the checks can tell which of its fields the tenth
    // push writes.
    stack.records[9] = {"sentinel", 77, "untouched"};
    pushRecords(10);
    EXPECT_EQ(stack.count, 9u);
    for (int i = 0; i < 9; i++) {
        EXPECT_STREQ(stack.records[i].text, texts[i]);
        EXPECT_EQ(stack.records[i].code, UInt32(20 + i));
    }
    // Only the text of slot 9 changes. The count stays at 9, so the marker is in memory but
    // outside the counted records.
    EXPECT_STREQ(stack.records[9].text, "-- Error Stack Overflow --");
    EXPECT_STREQ(stack.records[9].library, "sentinel");
    EXPECT_EQ(stack.records[9].code, 77u);

    errPush("Osal", 1, "eleventh");
    EXPECT_EQ(stack.count, 9u);
    errPrintBacktrace(nullptr);
    // Nine lines are printed, not ten: the backtrace goes by the count and leaves out the overflow
    // marker.
    EXPECT_EQ(sim::logLines().size(), 9u);
}

TEST_F(ErrorStackTest, ClearHidesRecordsButKeepsSlots)
{
    pushRecords(3);
    errClear();
    errPrintBacktrace(nullptr);
    EXPECT_EQ(sim::log(), "");
    // Clearing resets the count alone. The old record can still be read from its slot, and the
    // driver-call guard tests depend on this.
    EXPECT_STREQ(zemGlobalContext.errors.records[0].text, "first");
}

struct Reported {
    int isLast;
    const char *library;
    UInt32 code;
    const char *text;
};

// The data pointer arrives as it was given to errReportBacktrace, so it must be the address of a
// std::vector<Reported>.
void collect(int isLast, const char *library, UInt32 code, const char *text, Pointer data)
{
    static_cast<std::vector<Reported> *>(data)->push_back({isLast, library, code, text});
}

TEST_F(ErrorStackTest, ReportGoesNewestFirstAndMarksTheLast)
{
    pushRecords(3);
    std::vector<Reported> seen;
    errReportBacktrace(nullptr, collect, &seen);
    ASSERT_EQ(seen.size(), 3u);
    const char *const expected[] = {"third", "second", "first"};
    for (int i = 0; i < 3; i++) {
        // Reporting runs against the push order: step 0 is "third" with code 22, and step 2 is
        // "first" with code 20, the only one with isLast set.
        EXPECT_EQ(seen[i].isLast, i == 2);
        EXPECT_STREQ(seen[i].text, expected[i]);
        EXPECT_EQ(seen[i].code, UInt32(22 - i));
        EXPECT_STREQ(seen[i].library, libraries[2 - i]);
    }
}

TEST_F(ErrorStackTest, EmptyStackReportsAndPrintsNothing)
{
    ErrorStack stack = {};
    // A filled slot under a count of 0 shows that both functions go by the count and not by the
    // slot contents.
    stack.records[0] = {"Osal", 3, "stale"};
    std::vector<Reported> seen;
    errReportBacktrace(&stack, collect, &seen);
    errPrintBacktrace(&stack);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(sim::log(), "");
}

TEST_F(ErrorStackTest, NoCopyWithoutTheDefaultPool)
{
    pushRecords(2);
    EXPECT_EQ(errCopyBacktrace(nullptr), nullptr);
    // Deleting accepts the null that a failed copy returns, so a caller need not check for it.
    errDeleteBacktrace(nullptr);
}

TEST_F(ErrorStackTest, RaiseClearsAndPassStacks)
{
    // Four older records are there so that a final count of 2 proves that the raise cleared the
    // stack and the pass added to it. Each macro shares its line with the __LINE__ constant it is
    // compared with, so the formatter must not split them.
    pushRecords(4);
    // clang-format off
    UInt32 raised = OSAL_RAISE("Osal", 3, "(raised)"); const int raiseLine = __LINE__;
    UInt32 passed = OSAL_PASS("Osal", 9, "(failed: osalSemP (queue->get))"); const int passLine = __LINE__;
    // clang-format on
    EXPECT_EQ(raised, 3u);
    EXPECT_EQ(passed, 9u);
    ErrorStack &stack = zemGlobalContext.errors;
    ASSERT_EQ(stack.count, 2u);
    // The text is the OSAL_SOURCE string, the line number and the message, with a tab on either
    // side of the line part.
    EXPECT_EQ(std::string(stack.records[0].text),
              "file tests/runtime/errors,\tline " + std::to_string(raiseLine) + "\t(raised)");
    EXPECT_EQ(std::string(stack.records[1].text), "file tests/runtime/errors,\tline " +
                                                      std::to_string(passLine) +
                                                      "\t(failed: osalSemP (queue->get))");
    EXPECT_EQ(stack.records[1].code, 9u);
}

TEST_F(ErrorStackTest, LogPieceIsCutAt299Characters)
{
    // 298, 299 and 300 surround the limit. The letters cycle through the alphabet, so the
    // comparison also shows that the beginning is kept and the tail dropped.
    for (size_t length : {0u, 1u, 298u, 299u, 300u, 400u}) {
        std::string text(length, 'x');
        for (size_t i = 0; i < length; i++)
            text[i] = char('a' + i % 26);
        sim::clearLog();
        __SYSLOG("%s", text.c_str());
        EXPECT_EQ(sim::log(), text.substr(0, 299)) << length;
    }
}

// No newline is added to a piece, so the three calls build one line and only the last one ends it.
TEST_F(ErrorStackTest, PiecesContinueOneLine)
{
    __SYSLOG("a %d", 1);
    __SYSLOG("%s", ", b");
    __SYSLOG("\n");
    EXPECT_EQ(sim::logLines(), std::vector<std::string>{"a 1, b"});
}

}  // namespace
