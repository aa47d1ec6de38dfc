// The kernel's address checker of the checking build (<linux/kasan.h>).
//
// Principle of operation: the whole process runs under AddressSanitizer,
// which checks every load and store against its shadow memory. The pools
// poison what no driver may touch (their records, every block header, every
// free block) and unpoison the bytes of a block they hand out; this file
// keeps the shadow and hands each block event to the block tracker that
// the checks floor registers (sim/check.h), which keeps one record per
// block with the places that took and freed it and knows the pools'
// layout. When AddressSanitizer reports an access, the report callback
// below adds the stand-in's view of it: the kind of misuse in the pool's
// terms (a use after free, a write past a block's end into the next
// header), the running task, and the block with the places that took and
// freed it; then the run ends with exit status 5. An external pool's
// buffers are treated the same through the kernel's views (ioremap) of
// their bus addresses, and the page allocator's runs of pages: freed pages
// stay unreachable until they are handed out again. A double free and a
// free of an address no pool gave out are found here, before the pool
// reads the block's header, and reported the same way. Without a tracker
// only the shadow is kept.
#include <linux/kasan.h>

#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "check/hooks.h"
#include "sim/harness.h"
#include "sim_internal.h"

namespace sim {
namespace {

// The exit status of a run that misused memory.
constexpr int misuseStatus = 5;
// External-pool buffers, by bus address: their size; and every view
// range poisoned, for the halt.
std::mutex lock;
std::map<std::uint64_t, unsigned long> busBuffers;  // bus address -> bytes asked
std::map<std::uintptr_t, std::uintptr_t> poisonedViews;  // kernel address -> bytes

const check::BlockTracker *tracker() { return check::blockTracker(); }

std::uintptr_t addressOf(const void *pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

void *pointerTo(std::uintptr_t address) { return reinterpret_cast<void *>(address); }

std::string runningTask()
{
    Task *task = current();
    if (task == nullptr)
        return "no task (a host thread)";
    char text[96];
    std::snprintf(text, sizeof text, "task \"%s\" (pid %d)", taskName(task), taskPid(task));
    return text;
}

void describeBlock(std::uintptr_t block, std::uintptr_t address)
{
    if (block != 0 && tracker() != nullptr)
        tracker()->describe(block, address);
}

// The stand-in's part of a report of AddressSanitizer: what the access hit
// in the pools' terms, and then the end of the run. An access of several
// bytes (a memset, a memcpy) that starts on good bytes is told by its
// first bad byte, and its start.
void onReport(const char *)
{
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(__asan_get_report_address());
    if (start == 0)
        return;
    const char *access = __asan_get_report_access_type() ? "write" : "read";
    unsigned long size = static_cast<unsigned long>(__asan_get_report_access_size());
    std::uintptr_t address = start;
    if (void *bad = __asan_region_is_poisoned(pointerTo(start), size))
        address = addressOf(bad);
    std::lock_guard<std::mutex> guard(lock);
    std::uintptr_t block = 0;
    const char *kind = tracker() != nullptr ? tracker()->accessKind(address, &block)
                                            : "access to memory that no driver may touch";
    if (address == start)
        std::fprintf(stderr, "osal checking: %s: %s of %lu bytes at 0x%08lx by %s\n", kind, access, size,
                     static_cast<unsigned long>(address), runningTask().c_str());
    else
        std::fprintf(stderr, "osal checking: %s at 0x%08lx: %s of %lu bytes from 0x%08lx by %s\n", kind,
                     static_cast<unsigned long>(address), access, size, static_cast<unsigned long>(start),
                     runningTask().c_str());
    describeBlock(block, address);
    std::fflush(stderr);
    _exit(misuseStatus);
}

// A misuse found by the checker itself: its report, the backtrace, the end.
[[noreturn]] void reportMisuse(const char *kind, const char *call, std::uintptr_t address)
{
    std::fprintf(stderr, "osal checking: %s: %s(0x%08lx) by %s\n", kind, call, static_cast<unsigned long>(address),
                 runningTask().c_str());
    __sanitizer_print_stack_trace();
    describeBlock(tracker()->around(address), address);
    std::fflush(stderr);
    _exit(misuseStatus);
}

// Forgets the records of the blocks inside (from, to): not a block at
// from, whose payload may be the very memory given back (a sub-pool's chunk).
void forgetBlocks(std::uintptr_t from, std::uintptr_t to)
{
    if (tracker() != nullptr)
        tracker()->forget(from, to);
}

// At halt the RAM goes away with whatever the pools had poisoned in it.
void haltChecker()
{
    std::lock_guard<std::mutex> guard(lock);
    for (const auto &view : poisonedViews) {
        __asan_unpoison_memory_region(reinterpret_cast<void *>(view.first), view.second);
        forgetBlocks(view.first - 1, view.first + view.second);
    }
    poisonedViews.clear();
    busBuffers.clear();
    if (unsigned char *ram = core::ramBase()) {
        __asan_unpoison_memory_region(ram, core::ramBytes());
        std::uintptr_t from = reinterpret_cast<std::uintptr_t>(ram);
        forgetBlocks(from, from + core::ramBytes());
    }
}

// Between the RAM (20) and the page allocator (30): halts after every user of the RAM.
const core::Registration registration({"address checker", 25, nullptr, haltChecker});

__attribute__((constructor)) void installReportCallback()
{
    __asan_set_error_report_callback(onReport);
}

}  // namespace
}  // namespace sim

using sim::lock;
using sim::tracker;

extern "C" void kasan_poison(const void *address, unsigned long bytes)
{
    __asan_poison_memory_region(address, bytes);
}

extern "C" void kasan_unpoison(const void *address, unsigned long bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    std::uintptr_t from = sim::addressOf(address);
    sim::forgetBlocks(from, from + bytes);
    __asan_unpoison_memory_region(address, bytes);
}

extern "C" void kasan_block_taken(const void *payload, unsigned long bytes, const char *pool)
{
    std::lock_guard<std::mutex> guard(lock);
    if (tracker() != nullptr)
        tracker()->taken(sim::addressOf(payload), bytes, pool != nullptr ? pool : "(unnamed)");
    __asan_unpoison_memory_region(payload, bytes);
}

extern "C" void kasan_block_resized(const void *payload, unsigned long bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    if (tracker() != nullptr)
        tracker()->resized(sim::addressOf(payload), bytes);
    __asan_unpoison_memory_region(payload, bytes);
}

extern "C" void kasan_check_block(const void *payload, const char *call)
{
    std::lock_guard<std::mutex> guard(lock);
    if (tracker() == nullptr)
        return;
    if (const char *misuse = tracker()->freeMisuse(sim::addressOf(payload)))
        sim::reportMisuse(misuse, call, sim::addressOf(payload));
}

extern "C" void kasan_block_freed(const void *payload)
{
    std::lock_guard<std::mutex> guard(lock);
    std::uintptr_t bytes = tracker() != nullptr ? tracker()->freed(sim::addressOf(payload)) : 0;
    if (bytes != 0)
        __asan_poison_memory_region(payload, bytes);
}

extern "C" void kasan_bus_taken(unsigned long bus, unsigned long bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    sim::busBuffers[bus] = bytes;
    sim::core::forEachView(bus, static_cast<sim::core::UInt32>(bytes), [&](sim::core::UInt32 at, sim::core::UInt32 n) {
        if (tracker() != nullptr)
            tracker()->taken(at, n, "external pool");
        __asan_unpoison_memory_region(sim::pointerTo(at), n);
    });
}

extern "C" void kasan_bus_freed(unsigned long bus)
{
    std::lock_guard<std::mutex> guard(lock);
    auto buffer = sim::busBuffers.find(bus);
    if (buffer == sim::busBuffers.end())
        return;
    sim::core::forEachView(bus, static_cast<sim::core::UInt32>(buffer->second), [&](sim::core::UInt32 at, sim::core::UInt32 n) {
        if (tracker() != nullptr)
            tracker()->freed(at);
        sim::poisonedViews[at] = n;
        __asan_poison_memory_region(sim::pointerTo(at), n);
    });
    sim::busBuffers.erase(buffer);
}

extern "C" void kasan_bus_released(unsigned long bus, unsigned long bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    sim::busBuffers.erase(sim::busBuffers.lower_bound(bus), sim::busBuffers.lower_bound(std::uint64_t(bus) + bytes));
    sim::core::forEachView(bus, static_cast<sim::core::UInt32>(bytes), [&](sim::core::UInt32 at, sim::core::UInt32 n) {
        sim::forgetBlocks(at - 1, std::uintptr_t(at) + n);
        sim::poisonedViews.erase(sim::poisonedViews.lower_bound(at), sim::poisonedViews.lower_bound(std::uintptr_t(at) + n));
        __asan_unpoison_memory_region(sim::pointerTo(at), n);
    });
}

extern "C" void kasan_alloc_pages(const void *address, unsigned long bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    if (tracker() != nullptr)
        tracker()->pagesTaken(sim::addressOf(address), bytes);
    __asan_unpoison_memory_region(address, bytes);
}

extern "C" void kasan_free_pages(const void *address, unsigned long bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    if (tracker() != nullptr)
        tracker()->pagesFreed(sim::addressOf(address));
    __asan_poison_memory_region(address, bytes);
}
