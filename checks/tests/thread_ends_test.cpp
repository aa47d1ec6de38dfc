// The desk's line for an OSAL thread that a fatal message ends: the task,
// the place of the msgReport call and the thread's error records, after
// the message's own line; nothing for a thread that ends by
// osalThreadExit or by returning, and no misuse warning.
#include <gmock/gmock.h>

#include <sim/driver_test.h>

namespace {

using ThreadEnds = sim::DriverTest;

std::vector<std::string> checkLines()
{
    std::vector<std::string> lines;
    for (const std::string &line : sim::logLines())
        if (line.rfind("osal check:", 0) == 0)
            lines.push_back(line);
    return lines;
}

TEST_F(ThreadEnds, OnlyTheThreadAFatalMessageEndedIsNamed)
{
    waitFor();
    using testing::MatchesRegex;
    EXPECT_THAT(checkLines(),
                testing::ElementsAre(
                    MatchesRegex("osal check: thread \"fatal\"\\([0-9]+\\) ended by the fatal message at "
                                 "fatal.*\\(checks/tests/thread_ends_driver.cpp:18\\)"),
                    MatchesRegex("osal check:   -> Error  7 by library Thread ends : file "
                                 "checks/tests/thread_ends_driver,.line 11.\\(raised\\)")));
    std::vector<std::string> lines = sim::logLines();
    auto message = std::find(lines.begin(), lines.end(), "fatal  : ends: gave up");
    auto named = std::find_if(lines.begin(), lines.end(),
                              [](const std::string &line) { return line.rfind("osal check:", 0) == 0; });
    EXPECT_LT(message, named) << "the desk's line follows the message's own";
    EXPECT_EQ(sim::check::warnings(), 0u);
}

}  // namespace
