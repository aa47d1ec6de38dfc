// The machine as a whole: boot and halt of its subsystems in rank order,
// bug reports and fault injection.
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sim/harness.h"
#include "sim_internal.h"

namespace sim {
namespace {

// Filled at static initialisation, from any translation unit: a function
// static, so it exists before the first registration.
std::vector<core::Subsystem> &subsystems()
{
    static std::vector<core::Subsystem> all;
    return all;
}

bool isBooted = false;
std::array<UInt32, 4> faultCountdown{};

}  // namespace

namespace core {

Registration::Registration(const Subsystem &subsystem)
{
    // Registrations arrive in whatever order the translation units initialise, so the list is kept
    // sorted on insertion; upper_bound puts an equal rank after those already there.
    auto &all = subsystems();
    auto at = std::upper_bound(all.begin(), all.end(), subsystem,
                               [](const Subsystem &a, const Subsystem &b) { return a.rank < b.rank; });
    all.insert(at, subsystem);
}

void bug(const char *format, ...)
{
    // A longer message is cut to 511 characters.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // Null on a host thread that has no task, as before the tasks subsystem has booted; the report
    // then leaves the task out.
    Task *task = self();
    if (task != nullptr)
        std::fprintf(stderr, "osal stand-in kernel: BUG: %s (task %d \"%s\")\n", text, taskPid(task),
                     taskRecordName(taskRecord(task)));
    else
        std::fprintf(stderr, "osal stand-in kernel: BUG: %s\n", text);
    std::fflush(stderr);
    std::abort();
}

bool faultHits(Fault kind)
{
    // Zero means disarmed. After failAfter(kind, 3) two calls count down to 2 and 1 and return
    // false, the third reaches 0 and returns true, and later calls return false until it is armed
    // again.
    UInt32 &left = faultCountdown.at(static_cast<std::size_t>(kind));
    if (left == 0)
        return false;
    return --left == 0;
}

}  // namespace core

void boot(const Options &opts)
{
    if (isBooted)
        core::bug("boot of a machine that is already up");
    // A countdown left from the previous machine must not hit during this boot.
    clearFaults();
    for (const core::Subsystem &subsystem : subsystems())
        if (subsystem.boot != nullptr)
            subsystem.boot(opts);
    isBooted = true;
}

void halt()
{
    if (!isBooted)
        return;
    // Must precede the loop: once the tasks have halted there is no running task and enter would
    // report a bug.
    core::enter("sim::halt");
    auto &all = subsystems();
    // Reverse rank order, so each subsystem halts while those booted before it are still up.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->halt != nullptr)
            it->halt();
    isBooted = false;
}

bool booted() { return isBooted; }

// Replaces any countdown in progress; n = 0 disarms the fault.
void failAfter(Fault kind, UInt32 n) { faultCountdown.at(static_cast<std::size_t>(kind)) = n; }

void clearFaults() { faultCountdown.fill(0); }

bool faultPending(Fault kind) { return faultCountdown.at(static_cast<std::size_t>(kind)) != 0; }

}  // namespace sim
