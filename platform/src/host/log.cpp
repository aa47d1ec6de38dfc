// The kernel log: the raw text of every printk, split into lines for the
// harness. A piece without a newline is continued by the next piece; a line
// is complete at its newline and then goes to the echo (standard error) and
// to the line observer, stamped with the tick at which its first piece came.
#include <cstdio>
#include <string>
#include <vector>

#include "sim/harness.h"
#include "sim_internal.h"

namespace sim {
namespace {

struct Log {
    std::string raw;
    std::vector<std::string> lines;  // complete lines, without their newline
    std::string partial;             // the line being written
    UInt32 partialJiffies = 0;
    bool echo = false;
};

Log theLog;
LogObserver observer;

void bootLog(const Options &options)
{
    theLog = Log();
    theLog.echo = options.echoLog;
}

const core::Registration registration({"log", core::RankLog, bootLog, nullptr});

}  // namespace

namespace core {

void logWrite(const char *text, std::size_t length)
{
    theLog.raw.append(text, length);
    for (std::size_t i = 0; i < length; i++) {
        if (theLog.partial.empty())
            theLog.partialJiffies = static_cast<UInt32>(::jiffies);
        if (text[i] != '\n') {
            theLog.partial.push_back(text[i]);
            continue;
        }
        if (theLog.echo) {
            std::fprintf(stderr, "%s\n", theLog.partial.c_str());
            std::fflush(stderr);
        }
        if (observer)
            observer(theLog.partialJiffies, theLog.partial);
        theLog.lines.push_back(std::move(theLog.partial));
        theLog.partial.clear();
    }
}

}  // namespace core

std::string log() { return theLog.raw; }

std::vector<std::string> logLines() { return theLog.lines; }

void clearLog()
{
    theLog.raw.clear();
    theLog.lines.clear();
    theLog.partial.clear();
}

void setLogObserver(LogObserver lineObserver) { observer = std::move(lineObserver); }

}  // namespace sim
