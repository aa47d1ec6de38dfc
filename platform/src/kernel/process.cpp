// User processes: each has a number, which its tasks carry as tgid, and an
// address space whose lock is a sleeping rw semaphore. An address space's
// record is the kernel's own, referenced by its process while that lives
// and by whoever took a reference on it (mm_count): an ended process's
// record stays until the last reference goes.
#include <algorithm>
#include <memory>
#include <vector>

#include "sim/harness.h"
#include "sim_internal.h"
#include "process.h"

#include <linux/rwsem.h>

namespace sim {
namespace {

std::vector<Process *> processes;
// Every address-space record not yet freed: live processes' and ended ones' still referenced.
std::vector<struct mm_struct *> addressSpaces;

void haltProcesses()
{
    for (Process *process : processes)
        delete process;
    processes.clear();
    for (struct mm_struct *mm : addressSpaces)
        delete mm;
    addressSpaces.clear();
}

const core::Registration registration({"processes", core::RankProcesses, nullptr, haltProcesses});

// Moves every task of the process out of it, as their exit does.
void leaveProcess(Process *process, Task *caller)
{
    for (Task *task : core::allTasks()) {
        if (core::taskProcess(task) != process)
            continue;
        if (task != caller && !finished(task))
            core::bug("sim::endProcess of process %d while its task %d has not ended", process->id, taskPid(task));
        core::setTaskRecordProcess(core::taskRecord(task), nullptr);
        core::setTaskProcess(task, nullptr);
    }
}

}  // namespace

namespace core {

Process *createProcess(int id)
{
    Process *process = new Process();
    process->id = id;
    struct mm_struct *mm = new mm_struct();
    mm->mmap = nullptr;
    init_rwsem(&mm->mmap_sem);
    atomic_set(&mm->mm_users, 1);
    atomic_set(&mm->mm_count, 1);
    addressSpaces.push_back(mm);
    process->mm = mm;
    processes.push_back(process);
    return process;
}

int processId(Process *process) { return process->id; }

const std::vector<Process *> &allProcesses() { return processes; }

Process *processOf(struct mm_struct *mm)
{
    for (Process *process : processes)
        if (mm != nullptr && process->mm == mm)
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
    if (process->mm == nullptr)
        core::bug("sim::enter of process %d, which has ended", process->id);
    core::setTaskRecordProcess(core::taskRecord(task), process);
    core::setTaskProcess(task, process);
}

Process *currentProcess() { return core::taskProcess(core::enter("sim::currentProcess")); }

// As the exit of the process's last task: exit_mm waits for the address
// space's lock, the tasks let go of the space, and mmput of its last user
// removes the mappings and drops the users' reference on the record.
void endProcess(Process *process)
{
    Task *caller = core::enter("sim::endProcess");
    struct mm_struct *mm = process->mm;
    if (mm == nullptr)
        core::bug("sim::endProcess of process %d, which has ended", process->id);
    down_write(&mm->mmap_sem);
    leaveProcess(process, caller);
    process->mm = nullptr;
    up_write(&mm->mmap_sem);
    mmput(mm);
}

UInt32 addressSpacesInUse()
{
    core::enter("sim::addressSpacesInUse");
    return static_cast<UInt32>(addressSpaces.size());
}

}  // namespace sim

using namespace sim;

extern "C" {

// The record goes only without users: a reference dropped too often frees
// it under its process.
void __mmdrop(struct mm_struct *mm)
{
    core::enter("__mmdrop");
    auto at = std::find(addressSpaces.begin(), addressSpaces.end(), mm);
    if (at == addressSpaces.end())
        core::bug("__mmdrop of an address space whose record was freed");
    if (atomic_read(&mm->mm_users) != 0)
        core::bug("__mmdrop of an address space with %d users", atomic_read(&mm->mm_users));
    addressSpaces.erase(at);
    delete mm;
}

// The last user's going removes the mappings and the users' reference on
// the record, wherever it goes: a module that held a user lets go in a task
// of its own.
void mmput(struct mm_struct *mm)
{
    core::enter("mmput");
    if (atomic_dec_return(&mm->mm_users) == 0) {
        core::exitMmap(mm);
        mmdrop(mm);
    }
}

}  // extern "C"
