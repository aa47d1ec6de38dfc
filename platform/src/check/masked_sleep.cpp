// A call that may sleep, made while local interrupts are masked, reported
// as Linux's might_sleep does: at the call, whether or not it sleeps, in
// the kernel log, and the task goes on. The report names the call, the
// task, the OSAL call it is inside (the wait describer's text), where the
// interrupts were masked and the backtrace from the first frame outside
// the system (the driver's) on. Reports are kept until the next boot, for
// osalsim's summary and the driver-test fixture.
#include <string>
#include <vector>

#include "check/hooks.h"
#include "check/masked_sleep.h"
#include "sim/check.h"
#include "sim/harness.h"
#include "sim_internal.h"

namespace sim {
namespace check {
namespace {

std::vector<std::string> reports;

void bootReports(const Options &) { reports.clear(); }

const core::Registration registration({"masked sleeps", core::RankInterrupts + 1, bootReports, nullptr});

}  // namespace

void reportMaskedSleep(const char *call, const void *maskedAt)
{
    Frames frames = backtrace(1);
    Task *task = current();
    std::vector<std::string> lines;
    lines.push_back("BUG: " + std::string(call) + " may sleep, but local interrupts are masked, in task " +
                    (task != nullptr ? taskLabel(task) : std::string("?")));
    if (task != nullptr && waitDescriber() != nullptr) {
        std::string inside = waitDescriber()->wait(task);
        if (!inside.empty())
            lines.push_back("  in " + inside);
    }
    lines.push_back("  local interrupts masked at " + symbolize(maskedAt));
    lines.push_back("  backtrace:");
    const void *site = siteOf(frames);
    std::size_t first = 0;
    while (first < frames.size() && frames[first] != site)
        first++;
    for (std::size_t i = first; i < frames.size(); i++)
        lines.push_back("    #" + std::to_string(i - first) + " " + symbolize(frames[i]));
    std::string text;
    for (const std::string &line : lines) {
        logLine(line);
        text += line + "\n";
    }
    reports.push_back(text);
}

std::vector<std::string> maskedSleeps() { return reports; }

void mightSleep(const char *call) { core::mightSleep(call); }

}  // namespace check
}  // namespace sim
