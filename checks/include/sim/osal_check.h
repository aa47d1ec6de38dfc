// The desk's checks in OSAL terms, seen from tools and tests: where OSAL
// objects and blocks were made, what a sleeping task waits on in OSAL
// calls, the lock order, what a driver leaves behind, and the thread that
// a fatal message ends.
//
// Host-side C++, like sim/harness.h; the floor above the stand-in kernel
// and the module (checks/), the one place outside the module that reads
// its private records. The places come from wrappers that the loader puts
// into the import slots of every module it loads (the module osal
// included, so that a driver call that allocates inside the module is
// charged to the driver's call) in a program that asks for them
// (recordAllocations): a driver sees the same results, printouts and pool
// layout as without them. The floor registers itself with the
// stand-in's hooks (sim/check.h) when its library is loaded: every program
// that boots the stand-in links it.
#ifndef SIM_OSAL_CHECK_H
#define SIM_OSAL_CHECK_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/check.h"

namespace sim {
namespace check {

// The desk's checks, asked for before the first boot (osalsim and the
// driver-test fixture do): from then on the loader puts the wrappers into
// the import slots of every module it loads, which name the OSAL call that
// a task waits in, check the mutexes and the calls that may sleep, and
// name a thread that a fatal message ends; and it wraps the pools'
// allocation and free functions, the page areas, kernel buffers and
// kmalloc, and remembers where each live one was taken. Off by default: a
// program that does not ask (the benchmarks, a plain test on the harness)
// runs its modules' calls unwrapped, and a backtrace per allocation costs
// microseconds.
void recordAllocations();
bool recordingAllocations();

// The quarantine of the checking build: from now on a driver's free of a
// pool block is held back, its bytes poisoned and its places recorded,
// and the block goes to its pool only when the blocks held back pass
// bytes, oldest first; so a pointer kept after the free finds the block
// still freed after the pool would have handed it out again. 0 (the
// default) turns it off. Every block held back goes to its pool at a
// pool's deletion and at releaseHeldBlocks (before the module's unload).
void setQuarantine(std::uint32_t bytes);
void releaseHeldBlocks();

// Asks for the desk's wrappers as recordAllocations does (before the
// first boot), without the allocations' records; from then on a task that
// takes a mutex while holding one that the orders taken before (by any
// tasks) lead back to, two mutexes in both orders or a longer ring, is
// reported in the kernel log with every order's place, even when the run
// does not deadlock. Always on where the wrappers are in a build with
// AddressSanitizer (the checking build).
void checkLockOrder();
// How many "osal check:" warnings of misuse the kernel log got since boot.
// Not counted: the line that names an OSAL thread that a fatal message
// ended ("osal check: thread \"name\"(pid) ended by the fatal message at
// PLACE", then its error records), which the module itself leaves unnamed.
std::uint32_t warnings();

// A live allocation or object that a driver made, for leak checks.
struct Record {
    enum class Kind {
        PoolBlock, Pool, PageArea, KernelBuffer, Kmalloc,    // allocations
        Semaphore, Mutex, Queue, Condition, Thread,          // OSAL objects (Thread: its handle)
        Set, Map, Bag, StringBuilder, BitSet, RangeMap, Subpool,  // containers, sub-pools
        List,                                                // a list's head cell (listCons)
    };
    Kind kind;
    const void *address;
    std::uint32_t size;     // bytes (blocks, areas, buffers, kmalloc records); 0 otherwise
    std::string name;       // a pool's or a thread's name
    const void *pool;       // the pool of a pool block
    Frames frames;          // where it was taken
    std::uint64_t serial;   // rises with every record
    Frames freedAt;         // where a freed pool block was given back
    std::uint64_t innerFrom; // an object's: the records from this serial to its own were made by its creation
};
// The serial that the next record gets: records made later are newer.
std::uint64_t nextSerial();
// Records still live that were made at or after serial, oldest first.
std::vector<Record> liveSince(std::uint64_t serial);
// "pool block", "pool", "page area", ...
const char *kindName(Record::Kind kind);
// The call that gives an object of that kind back ("osalQueueDelete"), or
// null (a thread's handle goes back when the thread ends).
const char *deleteCall(Record::Kind kind);

// One line per sleeping task, "\"name\"(pid) sleeps in " and its waitText,
// then one "cycle: " line per cycle of mutex waits.
std::vector<std::string> sleepers();

// The floor's answers to the stand-in's describeAddress: inside a live
// allocation (which one, where taken), inside a pool block freed lately
// (where taken and freed), in a used or free block of the default pool or
// its header. waitText, for a task asleep in an OSAL call: "osalMutexEnter
// of mutex 0x... (created at ...), held by \"name\"(pid) n time(s)",
// "osalSemP of semaphore 0x... (created at ...)", ...; for any thread
// while the sleeper stays asleep (the scheduler's trace too).

// The cycles of mutex waits among the sleeping tasks, one text each:
// "A waits for mutex M1 held by B; B waits for mutex M2 held by A".
std::vector<std::string> mutexCycles();

// What a driver's leaks are measured against: taken after the module's
// load and before any driver's.
struct Baseline {
    std::uint64_t serial = 0;        // what the drivers make has this serial or a later one
    std::uint32_t poolBlocks = 0;    // default-pool blocks in use, the chunks' own not counted
    bool poolKnown = false;          // whether the module was loaded to say so
    std::vector<std::string> proc;   // every /proc entry
};
Baseline baseline();
// What was taken since the baseline and not given back, one line each:
// every OSAL object, container and pool with the place that made it and
// the call that gives it back (the blocks that its creation took and that
// a container holds not listed again), every other live allocation with the place that took it,
// default-pool blocks that no record names, /proc entries that were not
// there. Empty: no leak.
// Call it after the drivers' unload, while the module is loaded.
std::vector<std::string> leaksSince(const Baseline &baseline);

}  // namespace check
}  // namespace sim

#endif
