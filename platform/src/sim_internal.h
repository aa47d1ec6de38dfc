// Where the stand-in kernel's two sides meet.
//
// The kernel side (src/kernel/) implements the kernel interface against the
// kernel headers; the host side (src/host/) works with host threads, memfd
// and mmap. Neither sees the other's types: tasks and processes cross as
// opaque pointers, the kernel's task record as void *. This header holds no
// host or kernel types, so a kernel-side file may include it before or after
// the kernel headers (host headers always go before them: <linux/sched.h>
// defines `current`).
#ifndef SIM_INTERNAL_H
#define SIM_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The tick counter, defined on the kernel side and moved by the scheduler.
extern "C" volatile unsigned long jiffies;

namespace sim {

struct Options;
struct Task;
struct Process;
enum class Fault;

namespace core {

using UInt32 = std::uint32_t;

// ---------------------------------------------------------------- machine
// host/machine.cpp

// A part of the machine that is told of boot and halt. Parts boot in rising
// rank and halt in falling rank; the ranks below fix the order of the parts
// that exist, other parts pick a rank between them.
struct Subsystem {
    const char *name;
    int rank;
    void (*boot)(const Options &options);  // may be null
    void (*halt)();                        // may be null
};

enum Rank {
    RankLog = 10,        // the kernel log (kept readable after halt)
    RankRam = 20,        // simulated RAM
    RankPages = 30,      // mem_map and the page allocator
    RankHeap = 31,       // kmalloc
    RankInterrupts = 32,  // the interrupt mask
    RankProcesses = 40,  // processes and their address-space records
    RankTasks = 50,      // tasks and the CPU; halt ends every other task here
    RankDevices = 60,    // board, user mappings, /proc: boot after the tasks, halt before
    RankModules = 90,    // module images; reset last at boot
};

// Registers a subsystem at static initialisation:
//   static const sim::core::Registration reg({"ram", RankRam, bootRam, haltRam});
struct Registration {
    explicit Registration(const Subsystem &subsystem);
};

// Prints "osal stand-in kernel: BUG: <text>" with the running task to
// standard error and aborts: a contract of the kernel was broken.
[[noreturn]] void bug(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Whether this call of that kind must fail: counts down the number given
// to sim::failAfter and says yes once, when it reaches the call.
bool faultHits(Fault kind);

// ---------------------------------------------------------------- tasks
// host/scheduler.cpp

// The task that holds the CPU, after checking that the machine is booted
// and that the calling host thread is that task (a bug otherwise; call
// names the kernel function entered).
Task *enter(const char *call);
// The calling host thread's task, or null (no check).
Task *self();
// The task that holds the CPU, or null when the machine is down.
Task *running();

// A new task, runnable at the back of the run queue: entry(argument) runs
// on a host thread of its own when the task first gets the CPU, and its
// result is the task's exit code. name seeds the task's name; process is
// the process it belongs to, or null for a kernel thread of its own.
Task *createTask(const char *name, int (*entry)(void *), void *argument, Process *process);

// Names the calling host thread after its task, cut to the 15 characters
// that the host keeps, so that a debugger's thread list names the tasks.
void nameHostThread(const char *name);

void *taskRecord(Task *task);  // the kernel's task record (struct task_struct)
Process *taskProcess(Task *task);
void setTaskProcess(Task *task, Process *process);

// A number from the machine's pid space (tasks and processes share it).
int newPid();

// How a sleep ended.
enum class Wake { Woken, TimedOut, Signalled };

struct Sleep {
    const char *call;          // the kernel function that sleeps, for reports
    const void *object;        // what it waits on, for reports (may be null)
    bool interruptible;        // a pending signal ends it
    bool timed;                // ticks bounds it
    UInt32 ticks;
};

struct Woken {
    Wake how;
    UInt32 ticksLeft;          // of a timed sleep: ticks not slept (0 on a timeout)
};

// The running task gives up the CPU until wake(), its timeout, or (when
// interruptible) a signal. An interruptible sleep entered with a signal
// pending returns at once. Sleeping with local interrupts masked is a bug.
Woken sleep(const Sleep &how);
// A point where a kernel call may sleep (an allocation that may wait):
// checks that it may (mightSleep) and, when the stand-in yields in calls
// that may sleep, lets the ready tasks run first at the points its seed
// draws.
void maySleep(const char *call);
// Makes a sleeping task runnable (back of the run queue); false when it was
// not sleeping (running, already woken, or ended).
bool wake(Task *task);
// Ends the running task at once with that exit code (not init: a bug).
[[noreturn]] void exitTask(const char *call, int code);
// The sleep in progress of a sleeping task, or null when it does not sleep.
const Sleep *sleepOf(Task *task);
// Every task of the machine, by pid.
std::vector<Task *> allTasks();
// The task of a kernel task record, or null.
Task *taskOfRecord(const void *record);

// ------------------------------------------------------- kernel records
// kernel/sched.cpp, kernel/process.cpp

// The kernel's record of a new task: pid, its process's number as tgid (its
// own pid without a process) and that process's address space.
void *newTaskRecord(Task *task, int pid, const char *name, Process *process);
void freeTaskRecord(void *record);
void setTaskSignal(void *record, bool pending);
bool taskSignal(void *record);
const char *taskRecordName(void *record);
// Moves the record into process (or out of every process: null).
void setTaskRecordProcess(void *record, Process *process);
// The tick counter, jiffies being the low word of the 64-bit count that
// get_jiffies_64 gives: boot starts the count at ticks; time passing moves
// it on, across the wrap too; a set of the counter keeps the high word.
void startJiffies(UInt32 ticks);
void advanceJiffies(UInt32 ticks);
void setJiffiesLow(UInt32 value);

// Every process of the running machine, oldest first.
const std::vector<Process *> &allProcesses();
// A process with that number and an empty address space; freed at halt.
Process *createProcess(int id);
int processId(Process *process);

// ------------------------------------------------------------ interrupts
// kernel/irq.cpp

bool interruptsMasked();
// Reports, when local interrupts are masked, that call may sleep (once per
// stretch of masked interrupts); the caller goes on.
void mightSleep(const char *call);
// The running task gives up the CPU: interrupts are enabled, as schedule()
// enables them.
void unmaskToSwitch();

// --------------------------------------------------------------- modules
// kernel/module.cpp

// The value of the entry named name in the export table [begin, end) of
// kernel_symbol entries, or null.
void *findExport(const void *begin, const void *end, const char *name);

// host/kernel_symbols.cpp (generated): the kernel's own exports (the kernel
// interface), and the prefixes of the names that the checking build's
// sanitizer runtime offers to kernel code; both null-terminated.
extern const char *const kernelSymbols[];
extern const char *const runtimePrefixes[];

// ---------------------------------------------------------------- memory
// host/ram.cpp

// Simulated RAM: ramBytes() bytes at kernel address 0xC0000000, physical 0,
// backed by the memfd ramFd() (for mappings of the same pages elsewhere).
unsigned char *ramBase();
UInt32 ramBytes();
int ramFd();

// ----------------------------------------------------------------- pages
// kernel/page_alloc.cpp

enum class PageState { Kernel, Free, Allocated };
// What the RAM page frame is: the kernel's own image, free, or part of an
// allocated block (its first frame and its number of pages).
PageState pageState(UInt32 frame, UInt32 *first, UInt32 *pages);

// ------------------------------------------------------- host mappings
// host/mappings.cpp

// Host address ranges held by inaccessible mappings, and views of memory
// placed inside them. Addresses and lengths are multiples of 4096.

// Holds [at, at + bytes); false (nothing held) when the host uses part of it.
bool holdRange(UInt32 at, UInt32 bytes);
// Gives a held range back to the host.
void releaseRange(UInt32 at, UInt32 bytes);
// Fresh zeroed private read-write memory over part of a held range.
void mapPrivateMemory(UInt32 at, UInt32 bytes);
// A shared read-write view of the file fd from offset on over part of a held range.
void mapSharedView(UInt32 at, UInt32 bytes, int fd, UInt32 offset);
// Makes part of a held range inaccessible again.
void holdAgain(UInt32 at, UInt32 bytes);

// ---------------------------------------------------------------- board
// host/board.cpp

// The memfd and its offset behind the bus range [bus, bus + bytes): the RAM
// from bus address 0 on, the board's window from 0x80000000 on; false for
// an empty range or one that is not inside one of them.
bool busBacking(std::uint64_t bus, std::uint64_t bytes, int *fd, UInt32 *offset);

// kernel/board.cpp: calls f with the kernel address and length of the part
// of every ioremap view that shows bus range [bus, bus + bytes).
void forEachView(std::uint64_t bus, UInt32 bytes, const std::function<void(UInt32 at, UInt32 bytes)> &f);

// ------------------------------------------------------------------- log
// host/log.cpp

// Appends text to the kernel log; complete lines go to the echo and the
// line observer.
void logWrite(const char *text, std::size_t length);

}  // namespace core
}  // namespace sim

#endif
