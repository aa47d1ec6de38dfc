// The harness of the stand-in kernel: boots the simulated machine, loads
// the module, makes tasks, processes and signals, and looks inside.
//
// Host-side C++: tests, tools and benchmarks include this header, never the
// kernel headers beside it.
#ifndef SIM_HARNESS_H
#define SIM_HARNESS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

using UInt32 = std::uint32_t;

struct Task;
struct Process;

// Where the board's kernel starts the tick counter (INITIAL_JIFFIES): 300 s
// of 250 ticks before the 32-bit wrap. osalsim and DriverTest boot there.
constexpr UInt32 boardStartJiffies = static_cast<UInt32>(-300 * 250);

struct Options {
    UInt32 ramBytes = 64u << 20;  // simulated RAM at kernel address 0xC0000000
    UInt32 startJiffies = 0;      // the tick counter at boot
    bool echoLog = false;         // copy every log line to standard error as it is written
    // Not 0: the calls that may sleep on a real kernel (kmalloc and
    // __get_free_pages with __GFP_WAIT) let the other ready tasks run at
    // points drawn from this seed; see yieldInMaySleep. 0 takes the seed
    // from the environment variable OSAL_YIELD_SEED, when it is set.
    UInt32 yieldSeed = 0;
};

// Starts the machine; the calling host thread becomes the running task
// "init" of a new user process. The module's static data is pristine.
void boot(const Options &opts = Options());
// Ends every other task (wherever it sleeps; its thread is joined) and
// frees the machine; boot may follow again. Only init may halt; halting a
// machine that is down does nothing.
void halt();
// Whether the machine is booted.
bool booted();

// Runs init_module / cleanup_module of the module in the calling task.
// A module whose init_module fails is not loaded. Unloading or a failed
// load puts the module's static data back as it was before its first load.
int insmod();
void rmmod();
// The same for another module (a driver): a shared object opened by file
// name, with init_module, cleanup_module and its own export table. A
// module that imports what neither a loaded module nor the kernel exports
// is refused (<sim/module_file.h>): -ENOENT, and "<name>: Unknown symbol
// <import>" in the log for each, before its file is opened.
int insmod(const char *library);
void rmmod(const char *library);
// Address of a symbol of the loaded module's export table, or null.
void *symbol(const char *name);

// A new kernel task (no user address space), runnable; it first runs when
// the caller sleeps or yields, and fn's result is its exit code. Tasks
// live until halt.
Task *spawn(const char *name, std::function<int()> fn);
// The calling task.
Task *current();
// The caller yields until no other task can run without time passing.
void run();
// The caller sleeps that many ticks (signals do not end it); virtual time
// advances. 0 lets the runnable tasks run without time passing.
void sleep(UInt32 ticks);
// From now on (until halt), the calls that may sleep on a real kernel
// (kmalloc, kmem_cache_alloc and __get_free_pages with __GFP_WAIT) yield at
// random points drawn from seed: the caller goes to the back of the run
// queue and the ready tasks run first, FIFO, without time passing (tasks
// yielding in sim::run stay where they are). The same seed gives the same
// schedule. 0 ends the mode: such calls never give up the CPU. Calls with
// GFP_ATOMIC never yield.
void yieldInMaySleep(UInt32 seed);
// The seed of that mode, 0 when it is off.
UInt32 yieldSeed();
// A point where the calling task may sleep as an allocation that may wait
// does, for code that stands in for one (a test's chunk function): in the
// yielding mode, the ready tasks may run first; call names the point in
// the trace.
void maySleepPoint(const char *call);
bool finished(Task *task);
int exitCode(Task *task);
const char *taskName(Task *task);

// Makes a signal pending for the task now (0, or a tick not after now) or
// when jiffies reaches atJiffies; a later call replaces a signal still set
// for a tick. An interruptible sleeper wakes.
void signal(Task *task, UInt32 atJiffies = 0);
// Drops a pending signal and one set for a tick.
void clearSignal(Task *task);

// Whether a timed sleep or a signal set for a tick is pending: whether time
// can pass.
bool timersPending();

UInt32 jiffies();
// Sets the tick counter; timed sleeps keep the ticks they have left,
// signals set for a tick stay set for that tick. The high word of
// get_jiffies_64 stays: only time passing carries across the wrap.
void setJiffies(UInt32 value);

// The kernel log: raw text, and the complete lines without their newline.
std::string log();
std::vector<std::string> logLines();
void clearLog();

enum class Fault { Kmalloc, Pages, KernelThread, Mmap };
// The n-th next call of that kind fails (n = 1: the next one), once; 0
// cancels. Boot clears every fault.
void failAfter(Fault kind, UInt32 n);
void clearFaults();
// Whether the failure that failAfter set for that kind is still to come.
bool faultPending(Fault kind);

// User processes: a new one, and moving the calling task into one.
Process *newProcess();
void enter(Process *process);
Process *currentProcess();
// Whether the user address is mapped in the process; mapped addresses are
// host mappings that test code may read and write.
bool mapped(Process *process, UInt32 address);
// Ends the process as the exit of its last task does: every task of it
// (each ended but perhaps the caller) leaves it, once its address-space
// lock is free; its mappings go, its address space has no users, and the
// space's record is freed when no reference (mm_count) is held on it any
// more. The process is not entered again; mapped() is false for it.
void endProcess(Process *process);
// Address-space records not yet freed: those of live processes, and of
// ended ones on which references are still held.
UInt32 addressSpacesInUse();

// Host view of the board's memory window, and its bus address.
unsigned char *boardMemory();
UInt32 boardBusAddress();

// Every entry under /proc, depth first, each list of children in the
// kernel's order (newest first): its path from /proc on, with '/' behind a
// directory and " (inode 0)" behind an entry being removed.
std::vector<std::string> procTree();
// Gives the entry at path ("a/b") inode number 0, as the kernel does while
// removing it; false when there is no such entry.
bool procMarkRemoving(const std::string &path);
// Reads the file at path ("a/b") as cat does, in the calling task (the
// file's read_proc may sleep): read(2)s of a page until one gives nothing.
// 0 and the text; -ENOENT, -EISDIR, -ENOMEM (no page for the read), the
// read_proc's negative result, or -EFBIG past 1 MiB of text. A file
// without read_proc reads as empty, as in the kernel.
int procRead(const std::string &path, std::string &text);
// Writes text to the file at path as one write(2) in the calling task: the
// write_proc's result (the bytes it took, or a negative error; its file is
// null, its buffer the text's); -ENOENT, -EISDIR, or -EIO without write_proc.
int procWrite(const std::string &path, const std::string &text);

// Pages and kmalloc records currently allocated, for leak checks.
UInt32 pagesInUse();
UInt32 kmallocInUse();

// Counts since boot, for tools. init counts as created.
struct Stats {
    UInt32 tasksCreated = 0;
    UInt32 tasksEnded = 0;
    UInt32 switches = 0;  // hand-overs of the CPU from one task to another
};
Stats stats();

// Called at every hand-over of the CPU, while the scheduler holds it (the
// callback must not enter the kernel): the tick, the task that gave the CPU
// up, why (the call it sleeps in, "exit", "sim::run", ...), and the task
// that gets it. An empty function ends the trace; boot keeps the trace.
using Trace = std::function<void(UInt32 jiffies, Task *from, const char *why, Task *to)>;
void setTrace(Trace trace);

// Called when a signal becomes pending for a task (at once, or when the
// tick it was set for comes), while the scheduler holds the CPU (the
// callback must not enter the kernel). An empty function ends it.
using SignalObserver = std::function<void(UInt32 jiffies, Task *task)>;
void setSignalObserver(SignalObserver observer);

// Called for each complete log line as it is written, with the tick at
// which the line's first piece came. An empty function ends it.
using LogObserver = std::function<void(UInt32 jiffies, const std::string &line)>;
void setLogObserver(LogObserver observer);

// The task's number (its pid), for reports.
int taskPid(Task *task);

}  // namespace sim

#endif
