// Task records, the current task, kernel threads and the tick counter.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "sim/harness.h"
#include "sim_internal.h"
#include "process.h"

#include <linux/errno.h>
#include <linux/sched.h>

extern "C" {
// Keeps the kernel-side record of a task and the tick count, and builds the thread calls of the
// kernel interface on the scheduler's core functions. A Task and its task_struct lead to each
// other, through recordOf one way and the sim field the other. The tick count is split over two
// words, so a change to jiffies that may wrap has to go through advanceJiffies.
volatile unsigned long jiffies;
}

namespace {

// The high word of the 64-bit tick count; jiffies is its low word.
std::uint32_t jiffiesHigh;

}  // namespace

namespace sim {
namespace {

task_struct *recordOf(Task *task) { return static_cast<task_struct *>(core::taskRecord(task)); }

}  // namespace

namespace core {

void *newTaskRecord(Task *task, int pid, const char *name, Process *process)
{
    task_struct *record = new task_struct();
    record->state = TASK_RUNNING;
    record->pid = pid;
    record->sim = task;
    std::snprintf(record->comm, sizeof record->comm, "%s", name);
    // Comes after pid is set, because without a process the tgid is copied from pid.
    setTaskRecordProcess(record, process);
    return record;
}

void freeTaskRecord(void *record) { delete static_cast<task_struct *>(record); }

void setTaskSignal(void *record, bool pending) { static_cast<task_struct *>(record)->sigpending = pending; }

bool taskSignal(void *record) { return static_cast<task_struct *>(record)->sigpending != 0; }

const char *taskRecordName(void *record) { return static_cast<task_struct *>(record)->comm; }

void startJiffies(UInt32 ticks)
{
    jiffiesHigh = 0;
    ::jiffies = ticks;
}

void advanceJiffies(UInt32 ticks)
{
    UInt32 from = static_cast<UInt32>(::jiffies);
    ::jiffies = from + ticks;
    // An unsigned sum smaller than its start has wrapped, at most once since ticks has 32 bits:
    // 0xFFFFFFFE plus 5 gives 3, so the high word takes the carry.
    if (static_cast<UInt32>(::jiffies) < from)
        jiffiesHigh++;
}

// Setting a lower value is not taken for a wrap, as no carry is made here.
void setJiffiesLow(UInt32 value) { ::jiffies = value; }

void setTaskRecordProcess(void *record, Process *process)
{
    task_struct *task = static_cast<task_struct *>(record);
    task->mm = process != nullptr ? process->mm : nullptr;
    task->tgid = process != nullptr ? process->id : task->pid;
}

}  // namespace core
}  // namespace sim

using namespace sim;

extern "C" {

struct task_struct *get_current(void) { return recordOf(core::enter("get_current")); }

u64 get_jiffies_64(void)
{
    core::enter("get_jiffies_64");
    return static_cast<u64>(jiffiesHigh) << 32 | static_cast<UInt32>(::jiffies);
}

int kernel_thread(int (*fn)(void *), void *arg, unsigned long flags)
{
    (void)flags;
    Task *parent = core::enter("kernel_thread");
    core::mightSleep("kernel_thread");
    if (core::faultHits(Fault::KernelThread))
        return -ENOMEM;
    // The child takes the parent's current name and, with a null process, has no mm and its own
    // pid as tgid.
    return taskPid(core::createTask(recordOf(parent)->comm, fn, arg, nullptr));
}

void do_exit(long code) { core::exitTask("do_exit", static_cast<int>(code)); }

// It gives up the task's address space, which may sleep.
void daemonize(const char *format, ...)
{
    Task *task = core::enter("daemonize");
    core::mightSleep("daemonize");
    task_struct *record = recordOf(task);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(record->comm, sizeof record->comm, format, arguments);
    va_end(arguments);
    core::nameHostThread(record->comm);
    // The process is held in both the record and the Task, so both are cleared together.
    core::setTaskRecordProcess(record, nullptr);
    core::setTaskProcess(task, nullptr);
}

}  // extern "C"
