// User processes: each has a number, which its tasks carry as tgid, and an
// address space whose lock is a sleeping rw semaphore.
#include <memory>
#include <vector>

#include "sim/harness.h"
#include "sim_internal.h"
#include "process.h"

#include <linux/rwsem.h>

namespace sim {
namespace {

std::vector<Process *> processes;

void haltProcesses()
{
    for (Process *process : processes)
        delete process;
    processes.clear();
}

const core::Registration registration({"processes", core::RankProcesses, nullptr, haltProcesses});

}  // namespace

namespace core {

Process *createProcess(int id)
{
    Process *process = new Process();
    process->id = id;
    process->mm.mmap = nullptr;
    init_rwsem(&process->mm.mmap_sem);
    processes.push_back(process);
    return process;
}

int processId(Process *process) { return process->id; }

const std::vector<Process *> &allProcesses() { return processes; }

Process *processOf(struct mm_struct *mm)
{
    for (Process *process : processes)
        if (&process->mm == mm)
            return process;
    return nullptr;
}

}  // namespace core

Process *newProcess()
{
    core::enter("sim::newProcess");
    return core::createProcess(core::newPid());
}

void enter(Process *process)
{
    Task *task = core::enter("sim::enter");
    core::setTaskRecordProcess(core::taskRecord(task), process);
    core::setTaskProcess(task, process);
}

Process *currentProcess() { return core::taskProcess(core::enter("sim::currentProcess")); }

}  // namespace sim
