// The stand-in kernel's debugging seen from tools, tests and the checks
// floor above it: backtraces, symbols of code addresses, what an address
// is, what a sleeping task waits on, and the hooks through which the code
// above the kernel (checks/) tells these in its own terms.
//
// Host-side C++, like sim/harness.h. The stand-in never reads a module's
// records: the checks floor registers describers, wrapper tables and a
// block tracker here, as a kernel's debugging facilities are fed by hooks.
#ifndef SIM_CHECK_H
#define SIM_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct Task;

namespace check {

// Return addresses, innermost first.
using Frames = std::vector<const void *>;

// The calling thread's return addresses, from its caller on (skip more).
Frames backtrace(unsigned skip = 0);
// "symbol+0xoff" of a code address, then " (file:line)" where the object
// has debug information; "object+0xoff" without a symbol; "?" outside
// every object. A return address is looked up at its call. Cached.
std::string symbolize(const void *address, bool returnAddress = true);
// The first frame that lies outside the system (the stand-in kernel and
// the objects given to countAsSystem: the driver's or the test's code), or
// the first frame at all.
const void *siteOf(const Frames &frames);
// symbolize(siteOf(frames)), or "an unknown place" for no frames.
std::string placeText(const Frames &frames);
// "0x%08lx" of an address.
std::string hex(const void *address);
// A task's name and pid: "\"name\"(pid)".
std::string taskLabel(Task *task);

// What the address is, for reports: the first registered describer's
// answer, else a free or used RAM page, the board's window, a user mapping
// of which process, or nothing.
std::string describeAddress(const void *address);

// What the sleeping task waits on: the wait describer's text, else the
// kernel call that sleeps and its object; empty for a task that does not
// sleep. The deadlock report prints it for every sleeper.
std::string waitText(Task *task);
// The wait describer's cycles of waits among the sleeping tasks, one text
// each (none without a describer).
std::vector<std::string> waitCycles();

// The reports since boot of calls that may sleep made while local
// interrupts were masked, one text each (its lines, each ended by a
// newline), in the order they were made. Each is also in the kernel log:
// "BUG: CALL may sleep, but local interrupts are masked, in task
// \"name\"(pid)", the OSAL call the task is inside ("  in osalSemP of
// semaphore 0x... (created at PLACE)"), "  local interrupts masked at
// PLACE", and the backtrace from the driver's frame on. Only the first
// such call of a stretch of masked interrupts is reported.
std::vector<std::string> maskedSleeps();

// ------------------------------------------------ hooks of the floors above

// Runs at every boot, right after the kernel log is reset, in the order
// of registration: a floor's records start empty with each machine.
void addBootHook(void (*boot)());
// Appends text and a newline to the kernel log, as the kernel's own
// reports do (the console and the log observer see the line).
void logLine(const std::string &text);
// Every task of the machine, by pid; whether a task sleeps; the task whose
// kernel task record (struct task_struct) lies at record, or null.
std::vector<Task *> tasks();
bool sleeping(Task *task);
Task *taskOfRecord(const void *record);

// The calling task makes call, which may sleep (Linux's might_sleep):
// reported when local interrupts are masked, whether or not it sleeps.
void mightSleep(const char *call);

// Code of the object that holds address (or of the shared object named
// name, once it is in the process) is part of the system: siteOf passes
// over its frames.
void countAsSystem(const void *address);
void countAsSystem(const char *name);

// Tells what an address is, or gives an empty text. Describers are asked
// in the order of their registration, before the kernel's own answer.
using AddressDescriber = std::string (*)(const void *address);
void addAddressDescriber(AddressDescriber describer);

// Tells what a sleeping task waits on (empty: the kernel's own text) and
// the cycles of waits among the sleepers. One describer; a second replaces it.
struct WaitDescriber {
    std::string (*wait)(Task *task);
    std::vector<std::string> (*cycles)();
};
void setWaitDescriber(const WaitDescriber &describer);

// A function whose calls from a module the loader sends to a wrapper:
// real receives the function the module's import slot held (set from the
// first slot rewritten), which the wrapper forwards to.
struct ImportWrapper {
    const char *name;
    void *wrapper;
    void **real;
};
// The loader rewrites the import slots of every module it takes in for
// which applies(file) is true (file as insmod names it; null: every
// module) so that its calls of the table's functions (ended by an entry
// without a name) reach the wrappers. Register before the first boot.
void addImportWrappers(const ImportWrapper *table, bool (*applies)(const char *file));

// What the address checker of the checking build (<linux/kasan.h>) tells
// of the blocks that pools hand out, and asks of them in a report.
// Addresses are payload addresses; bytes count the payload.
struct BlockTracker {
    // A pool handed out a block (the calling code took it).
    void (*taken)(std::uintptr_t payload, std::uintptr_t bytes, const char *pool);
    void (*resized)(std::uintptr_t payload, std::uintptr_t bytes);
    // Before a pool frees payload: the misuse a free of it is ("double
    // free", ...), or null.
    const char *(*freeMisuse)(std::uintptr_t payload);
    // The pool took the block back; its bytes, 0 for a block not known.
    std::uintptr_t (*freed)(std::uintptr_t payload);
    // The records of the blocks and page runs that start inside (from, to) go.
    void (*forget)(std::uintptr_t from, std::uintptr_t to);
    // The page allocator handed out bytes of pages at address (the calling
    // code took them), or took back the run at address.
    void (*pagesTaken)(std::uintptr_t address, std::uintptr_t bytes);
    void (*pagesFreed)(std::uintptr_t address);
    // The kind of misuse that an access to address is, and the block or
    // page run it concerns (0: none).
    const char *(*accessKind)(std::uintptr_t address, std::uintptr_t *block);
    // The block that address lies in or in the header of, else 0.
    std::uintptr_t (*around)(std::uintptr_t address);
    // Prints the lines of a report on standard error of the block (or
    // page run) that an access to address concerns, then of the older
    // freed ones that held address.
    void (*describe)(std::uintptr_t block, std::uintptr_t address);
};
void setBlockTracker(const BlockTracker &tracker);

}  // namespace check
}  // namespace sim

#endif
