// The checks' records: live allocations and OSAL objects by address, each
// with the backtrace of the call that made it, and per task the OSAL call
// it is inside. Only the task that holds the CPU changes them; the mutex
// keeps readers on other threads (a report at a deadlock or a fault) safe.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <map>

#include "mutexView.h"
#include "records.h"
#include "sim/harness.h"

namespace sim {
namespace check {
namespace {

struct Call {
    const char *name = nullptr;
    Kind kind = Kind::Semaphore;
    const void *object = nullptr;
    const void *mutex = nullptr;  // the mutex the task may sleep for inside the call
    int depth = 0;
};

struct Book {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::map<const void *, Record> allocations;
    std::map<const void *, Record> objects;
    // Per task; each task changes only its own, and another thread reads
    // a call only while its task sleeps.
    std::map<Task *, Call> calls;
    // Where each mutex's holder took it (the return address of its
    // outermost osalMutexEnter), while it holds it.
    std::map<const void *, const void *> mutexTakenAt;
    std::atomic<std::uint32_t> generation{0};  // rises at every boot
    std::deque<Record> freed;  // pool blocks given back lately, newest first
    std::uint64_t serials = 1;
};

// How many freed pool blocks a report can still name.
constexpr std::size_t freedKept = 4096;

Book book;
std::atomic<bool> recording{false};
std::atomic<bool> asked{false};

// Pools live with the objects: a sub-pool's record lies at the start of
// the block that holds its first chunk, at the same address.
bool isObject(Kind kind) { return kind == Kind::Pool || kind >= Kind::Semaphore; }

std::map<const void *, Record> &familyOf(Kind kind) { return isObject(kind) ? book.objects : book.allocations; }

struct Locked {
    Locked() { pthread_mutex_lock(&book.mutex); }
    ~Locked() { pthread_mutex_unlock(&book.mutex); }
};

std::string objectTextLocked(Kind kind, const void *address)
{
    std::string text = std::string(kindName(kind)) + " " + hex(address);
    auto found = familyOf(kind).find(address);
    if (found != familyOf(kind).end() && found->second.kind == kind) {
        if (!found->second.name.empty())
            text += " \"" + found->second.name + "\"";
        text += " (created at " + placeText(found->second.frames) + ")";
    }
    return text;
}

// Under the lock.
std::string holderText(const void *mutex)
{
    int times = 0;
    Task *holder = mutexHolder(mutex, &times);
    if (holder == nullptr)
        return ", which nobody holds";
    std::string text = ", held by " + taskLabel(holder) + " " + std::to_string(times) + " time(s)";
    auto taken = book.mutexTakenAt.find(mutex);
    return taken == book.mutexTakenAt.end() ? text : text + ", taken at " + symbolize(taken->second);
}

// A new machine starts with nothing made: its pool hands out the same
// addresses as the last one did.
void bootRecords()
{
    Locked locked;
    book.allocations.clear();
    book.objects.clear();
    book.calls.clear();
    book.mutexTakenAt.clear();
    book.generation++;
    book.freed.clear();
}

const struct BootRegistration {
    BootRegistration() { addBootHook(bootRecords); }
} bootRegistration;

}  // namespace

void recordAllocations()
{
    recording = true;
    askForChecks();
}

bool recordingAllocations() { return recording; }

void askForChecks() { asked = true; }

bool checksAsked() { return asked; }

const char *kindName(Record::Kind kind)
{
    switch (kind) {
    case Kind::PoolBlock: return "pool block";
    case Kind::Pool: return "pool";
    case Kind::PageArea: return "page area";
    case Kind::KernelBuffer: return "kernel buffer";
    case Kind::Kmalloc: return "kmalloc record";
    case Kind::Semaphore: return "semaphore";
    case Kind::Mutex: return "mutex";
    case Kind::Queue: return "queue";
    case Kind::Condition: return "condition";
    case Kind::Thread: return "thread";
    case Kind::Set: return "set";
    case Kind::Map: return "map";
    case Kind::Bag: return "bag";
    case Kind::StringBuilder: return "string builder";
    case Kind::BitSet: return "bit set";
    case Kind::RangeMap: return "range map";
    case Kind::Subpool: return "sub-pool";
    case Kind::List: return "list";
    }
    return "?";
}

const char *deleteCall(Record::Kind kind)
{
    switch (kind) {
    case Kind::Pool:
    case Kind::Subpool: return "zemMempoolDelete";
    case Kind::Semaphore: return "osalSemDelete";
    case Kind::Mutex: return "osalMutexDelete";
    case Kind::Queue: return "osalQueueDelete";
    case Kind::Condition: return "osalCondDelete";
    case Kind::Set: return "setDelete";
    case Kind::Map: return "mapDelete";
    case Kind::Bag: return "bagDelete";
    case Kind::StringBuilder: return "stringDelete";
    case Kind::BitSet: return "bitSetDelete";
    case Kind::RangeMap: return "rangemapDelete";
    case Kind::List: return "listDelete";
    default: return nullptr;
    }
}

std::uint64_t nextSerial()
{
    Locked locked;
    return book.serials;
}

void remember(Kind kind, const void *address, std::uint32_t size, const char *name, const void *pool,
              const Frames *taken, std::uint64_t innerFrom)
{
    Record record{kind, address, size, name != nullptr ? name : "", pool, taken != nullptr ? *taken : backtrace(1), 0,
                  Frames(), 0};
    Locked locked;
    record.serial = book.serials++;
    record.innerFrom = innerFrom != 0 ? innerFrom : record.serial;
    familyOf(kind)[address] = std::move(record);
}

bool forget(Kind kind, const void *address, const Frames *freedAt)
{
    Frames freed = kind != Kind::PoolBlock ? Frames() : freedAt != nullptr ? *freedAt : backtrace(1);
    Locked locked;
    auto found = familyOf(kind).find(address);
    if (found == familyOf(kind).end())
        return false;
    if (kind == Kind::PoolBlock) {
        // A list's cell and a thread's handle are pool blocks: they go with them.
        auto object = book.objects.find(address);
        if (object != book.objects.end() &&
            (object->second.kind == Kind::List || object->second.kind == Kind::Thread))
            book.objects.erase(object);
        found->second.freedAt = std::move(freed);
        book.freed.push_front(std::move(found->second));
        if (book.freed.size() > freedKept)
            book.freed.pop_back();
    }
    familyOf(kind).erase(found);
    return true;
}

bool allocationHolding(const void *address, Record *found)
{
    auto holds = [address](const Record &record) {
        const char *start = static_cast<const char *>(record.address);
        const char *at = static_cast<const char *>(address);
        return at >= start && at < start + std::max<std::uint32_t>(record.size, 1);
    };
    Locked locked;
    auto after = book.allocations.upper_bound(address);
    if (after != book.allocations.begin() && holds(std::prev(after)->second)) {
        *found = std::prev(after)->second;
        return true;
    }
    for (const Record &record : book.freed) {
        if (holds(record)) {
            *found = record;
            return true;
        }
    }
    return false;
}

bool liveAt(Kind kind, const void *address)
{
    Locked locked;
    auto found = familyOf(kind).find(address);
    return found != familyOf(kind).end() && found->second.kind == kind;
}

bool freedBlockAt(const void *address, Record *found)
{
    Locked locked;
    for (const Record &record : book.freed) {
        if (record.address == address) {
            *found = record;
            return true;
        }
    }
    return false;
}

void forgetBlocksOf(const void *pool)
{
    Locked locked;
    for (auto entry = book.allocations.begin(); entry != book.allocations.end();) {
        if (entry->second.kind == Kind::PoolBlock && entry->second.pool == pool)
            entry = book.allocations.erase(entry);
        else
            ++entry;
    }
}

std::string objectText(Kind kind, const void *address)
{
    Locked locked;
    return objectTextLocked(kind, address);
}

std::vector<Record> liveSince(std::uint64_t serial)
{
    std::vector<Record> result;
    Locked locked;
    for (const auto *family : {&book.allocations, &book.objects})
        for (const auto &entry : *family)
            if (entry.second.serial >= serial)
                result.push_back(entry.second);
    std::sort(result.begin(), result.end(), [](const Record &a, const Record &b) { return a.serial < b.serial; });
    return result;
}

namespace {

// The thread's call record and the machine it was found in (the book's
// generation, which is 1 at the first boot). A host thread runs one task
// per machine (a task's thread is its own; the program's thread is init
// from boot to halt), so the record that the thread found in this machine
// is its task's. Initial-exec: libchecks is linked with the program, never
// opened later, so each word is one load away.
__attribute__((tls_model("initial-exec"))) thread_local std::uint32_t callMachine = 0;
__attribute__((tls_model("initial-exec"))) thread_local Call *call = nullptr;

// Finds the calling task's record under the lock, once per task and machine.
__attribute__((noinline)) Call &findCallOfMine(std::uint32_t machine)
{
    Locked locked;
    callMachine = machine;
    call = &book.calls[current()];
    return *call;
}

// The calling task's call record: the OSAL calls that may sleep are
// entered often, so this is a load and a test.
inline Call &callOfMine()
{
    const std::uint32_t machine = book.generation.load(std::memory_order_relaxed);
    if (__builtin_expect(callMachine != machine, 0))
        return findCallOfMine(machine);
    return *call;
}

}  // namespace

void enterCall(const char *name, Kind kind, const void *object)
{
    Call &call = callOfMine();
    if (call.depth++ == 0) {
        call.name = name;
        call.kind = kind;
        call.object = object;
        call.mutex = nullptr;
    }
}

void awaitMutex(const void *mutex) { callOfMine().mutex = mutex; }

void leaveCall() { callOfMine().depth--; }

void mutexTaken(const void *mutex, const void *at)
{
    Locked locked;
    book.mutexTakenAt[mutex] = at;
}

Task *mutexHolder(const void *mutex, int *times)
{
    const std::int32_t count = mutexCount(mutex);
    const void *owner = mutexOwner(mutex);
    if (count >= 0 || owner == nullptr)
        return nullptr;
    *times = -count;
    return taskOfRecord(owner);
}

namespace {

// What a sleeping task waits on in the OSAL call it is inside; empty
// outside every OSAL call (the stand-in then names the kernel call).
std::string osalWaitText(Task *task)
{
    Locked locked;
    auto found = book.calls.find(task);
    if (found == book.calls.end() || found->second.depth == 0)
        return std::string();
    const Call &call = found->second;
    std::string text = std::string(call.name) + " of " + objectTextLocked(call.kind, call.object);
    if (call.mutex != nullptr) {
        if (call.kind != Kind::Mutex || call.object != call.mutex)
            text += ", for " + objectTextLocked(Kind::Mutex, call.mutex);
        text += holderText(call.mutex);
    }
    return text;
}

const struct WaitsRegistration {
    WaitsRegistration() { setWaitDescriber({osalWaitText, mutexCycles}); }
} waitsRegistration;

}  // namespace

std::vector<std::string> sleepers()
{
    std::vector<std::string> lines;
    for (Task *task : tasks())
        if (sleeping(task))
            lines.push_back(taskLabel(task) + " sleeps in " + waitText(task));
    for (const std::string &cycle : mutexCycles())
        lines.push_back("cycle: " + cycle);
    return lines;
}

std::vector<std::string> mutexCycles()
{
    // Each sleeping task that waits for a held mutex points at its holder.
    std::map<Task *, std::pair<const void *, Task *>> waits;
    {
        Locked locked;
        for (const auto &entry : book.calls) {
            int times = 0;
            if (!sleeping(entry.first) || entry.second.depth == 0 || entry.second.mutex == nullptr)
                continue;
            if (Task *holder = mutexHolder(entry.second.mutex, &times))
                waits[entry.first] = {entry.second.mutex, holder};
        }
    }
    std::vector<std::string> cycles;
    std::map<Task *, bool> seen;
    for (const auto &start : waits) {
        std::vector<Task *> path;
        Task *task = start.first;
        while (waits.count(task) != 0 && !seen[task] &&
               std::find(path.begin(), path.end(), task) == path.end()) {
            path.push_back(task);
            task = waits[task].second;
        }
        auto loop = std::find(path.begin(), path.end(), task);
        for (Task *member : path)
            seen[member] = true;
        if (loop == path.end())
            continue;
        // Tasks are ordered by their host addresses: a cycle starts at its lowest pid, the same in every build.
        std::vector<Task *> cycle(loop, path.end());
        std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end(), [](Task *a, Task *b) {
                        return taskPid(a) < taskPid(b);
                    }), cycle.end());
        std::string text;
        for (Task *member : cycle) {
            const auto &wait = waits[member];
            if (!text.empty())
                text += "; ";
            text += taskLabel(member) + " waits for mutex " + hex(wait.first) + " held by " + taskLabel(wait.second);
        }
        cycles.push_back(text);
    }
    return cycles;
}

}  // namespace check
}  // namespace sim
