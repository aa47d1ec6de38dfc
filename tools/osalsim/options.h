// The command line of osalsim.
#ifndef OSALSIM_OPTIONS_H
#define OSALSIM_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/harness.h"

namespace osalsim {

// Exit statuses.
enum Status {
    StatusOk = 0,
    StatusFailed = 1,  // a driver refused or not loaded, stuck, misused the OSAL, a user program that failed
    StatusUsage = 2,
    StatusRaised = 3,  // with --check-raises: some guarded call ended with -33 or -512
    StatusLeak = 4,    // the drivers or the module left something allocated, and nothing worse
    // 5: memory misuse caught at the access, in the checking build (platform/src/kasan)
    StatusMaskedSleep = 6,  // a call that may sleep made with local interrupts masked, whatever else
};

constexpr std::uint32_t ticksPerSecond = 250;

struct Options {
    enum class Command { Demo, Run, Help };
    Command command = Command::Help;
    std::vector<std::string> drivers;  // shared objects, in load order
    std::string user;                  // the user program played after the loads, or empty
    std::vector<std::string> userArguments;
    std::string module = OSALSIM_MODULE;
    std::uint32_t ramBytes = 64u << 20;
    std::uint32_t startJiffies = sim::boardStartJiffies;  // as the board's kernel: 300 s before the wrap
    bool untilGiven = false;
    std::uint32_t untilTicks = 0;      // the end of the run phase, in ticks since boot
    bool echo = false;
    bool quiet = false;
    bool trace = false;
    bool checkRaises = false;
    bool checkLocks = false;
    std::uint32_t quarantineBytes = 0;  // --quarantine, OSAL_QUARANTINE: freed blocks held back (checking build)
    std::string traceOut;              // --trace-out: the run in the Trace Event Format
    std::string timeline;              // --timeline: the run as an SVG picture
    std::vector<std::string> procFiles;  // --proc: /proc files read at the end of the run
};

// Fills options from argv; false with a message in error for a command
// line that cannot be used.
bool parseOptions(int argc, char **argv, Options &options, std::string &error);

// The text of --help.
const char *helpText();

}  // namespace osalsim

#endif
