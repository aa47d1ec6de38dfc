// The stand-in kernel's checks seen from tools and tests: backtraces of the
// calling task, symbols of code addresses, where OSAL objects and blocks
// were made, what a sleeping task waits on, and the records a leak check
// compares.
//
// Host-side C++, like sim/harness.h. The places come from wrappers that the
// loader puts into the import slots of every module it loads (the module
// osal included, so that a driver call that allocates inside the module is
// charged to the driver's call): a driver sees the same results, printouts
// and pool layout as without them.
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
// The first frame that lies outside the stand-in kernel and the module
// osal (the driver's or the test's code), or the first frame at all.
const void *siteOf(const Frames &frames);
// symbolize(siteOf(frames)), or "an unknown place" for no frames.
std::string placeText(const Frames &frames);

// Must be called before the first boot: from then on the loader also
// wraps the pools' allocation and free functions, the page areas, kernel
// buffers and kmalloc, and remembers where each live one was taken. Off by
// default: a backtrace per allocation costs microseconds.
void recordAllocations();
bool recordingAllocations();

// From now on a task that takes a mutex while holding one that the orders
// taken before (by any tasks) lead back to, two mutexes in both orders or
// a longer ring, is reported in the kernel log with every order's place,
// even when the run does not deadlock. Always on in a build with
// AddressSanitizer (the checking build).
void checkLockOrder();
// How many "osal check:" warnings of misuse the kernel log got since boot.
std::uint32_t warnings();

// A live allocation or object that a driver made, for leak checks.
struct Record {
    enum class Kind {
        PoolBlock, Pool, PageArea, KernelBuffer, Kmalloc,    // allocations
        Semaphore, Mutex, Queue, Condition, Thread,          // OSAL objects (Thread: its handle)
    };
    Kind kind;
    const void *address;
    std::uint32_t size;     // bytes (blocks, areas, buffers, kmalloc records); 0 otherwise
    std::string name;       // a pool's or a thread's name
    const void *pool;       // the pool of a pool block
    Frames frames;          // where it was taken
    std::uint64_t serial;   // rises with every record
    Frames freedAt;         // where a freed pool block was given back
};
// The serial that the next record gets: records made later are newer.
std::uint64_t nextSerial();
// Records still live that were made at or after serial, oldest first.
std::vector<Record> liveSince(std::uint64_t serial);
// "pool block", "pool", "page area", ...
const char *kindName(Record::Kind kind);

// One line per sleeping task, "\"name\"(pid) sleeps in " and its waitText,
// then one "cycle: " line per cycle of mutex waits.
std::vector<std::string> sleepers();

// What the address is, for reports: inside a live allocation (which one,
// where taken), inside a pool block freed lately (where taken and freed),
// in a used or free block of the default pool or its header, a free or
// used RAM page, the board's window, a user mapping of which process, or
// nothing.
std::string describeAddress(const void *address);

// What the sleeping task waits on, in OSAL terms: "osalMutexEnter of mutex
// 0x... (created at ...), held by \"name\"(pid) n time(s)", "osalSemP of
// semaphore 0x... (created at ...)", ...; the kernel call and object for a
// sleep outside an OSAL call; empty for a task that does not sleep. For
// any thread while the sleeper stays asleep (the scheduler's trace too).
std::string waitText(Task *task);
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
// every live allocation with the place that took it, default-pool blocks
// that no record names, /proc entries that were not there. Empty: no leak.
// Call it after the drivers' unload, while the module is loaded.
std::vector<std::string> leaksSince(const Baseline &baseline);

}  // namespace check
}  // namespace sim

#endif
