// The registrations of the floors above the stand-in, and the few kernel
// services that those floors use.
#include "check/hooks.h"
#include "sim_internal.h"

namespace sim {
namespace check {
namespace {

struct Hooks {
    std::vector<WrapperTable> wrapperTables;
    std::vector<AddressDescriber> describers;
    WaitDescriber wait{};
    BlockTracker tracker{};
    std::vector<void (*)()> boots;
};

// Built at its first use: registrations run in other objects' static
// initialisation, in an order of their own.
Hooks &hooks()
{
    static Hooks registered;
    return registered;
}

void bootFloors(const Options &)
{
    for (void (*boot)() : hooks().boots)
        boot();
}

const core::Registration registration({"checks", core::RankLog + 1, bootFloors, nullptr});

}  // namespace

void addBootHook(void (*boot)()) { hooks().boots.push_back(boot); }

void logLine(const std::string &text)
{
    std::string line = text + "\n";
    core::logWrite(line.c_str(), line.size());
}

std::vector<Task *> tasks() { return core::allTasks(); }

bool sleeping(Task *task) { return core::sleepOf(task) != nullptr; }

Task *taskOfRecord(const void *record) { return core::taskOfRecord(record); }

void addImportWrappers(const ImportWrapper *table, bool (*applies)(const char *file))
{
    hooks().wrapperTables.push_back({table, applies});
}

void addAddressDescriber(AddressDescriber describer) { hooks().describers.push_back(describer); }

void setWaitDescriber(const WaitDescriber &describer) { hooks().wait = describer; }

void setBlockTracker(const BlockTracker &tracker) { hooks().tracker = tracker; }

const std::vector<WrapperTable> &wrapperTables() { return hooks().wrapperTables; }

const std::vector<AddressDescriber> &addressDescribers() { return hooks().describers; }

const WaitDescriber *waitDescriber() { return hooks().wait.wait != nullptr ? &hooks().wait : nullptr; }

const BlockTracker *blockTracker() { return hooks().tracker.taken != nullptr ? &hooks().tracker : nullptr; }

}  // namespace check
}  // namespace sim
