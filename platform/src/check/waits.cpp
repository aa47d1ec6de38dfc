// What a sleeping task waits on, for the deadlock report, the desk's list
// of sleepers and the scheduler's trace: the wait describer's text in the
// terms of the code above the kernel, else the kernel call and its object.
#include <cstdio>

#include "check/hooks.h"
#include "sim/harness.h"
#include "sim_internal.h"

namespace sim {
namespace check {

std::string hex(const void *address)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%08lx", reinterpret_cast<unsigned long>(address));
    return text;
}

std::string taskLabel(Task *task) { return "\"" + std::string(taskName(task)) + "\"(" + std::to_string(taskPid(task)) + ")"; }

std::string waitText(Task *task)
{
    const core::Sleep *sleep = core::sleepOf(task);
    if (sleep == nullptr)
        return std::string();
    if (const WaitDescriber *describer = waitDescriber()) {
        std::string text = describer->wait(task);
        if (!text.empty())
            return text;
    }
    return sleep->object == nullptr ? std::string(sleep->call) : std::string(sleep->call) + " on " + hex(sleep->object);
}

std::vector<std::string> waitCycles()
{
    const WaitDescriber *describer = waitDescriber();
    return describer != nullptr ? describer->cycles() : std::vector<std::string>();
}

}  // namespace check
}  // namespace sim
