// The kernel's address checker of the checking build (<linux/kasan.h>).
//
// Principle of operation: the whole process runs under AddressSanitizer,
// which checks every load and store against its shadow memory. The pools
// poison what no driver may touch (their records, every block header, every
// free block) and unpoison the bytes of a block they hand out; this file
// keeps, beside the shadow, one record per block that a pool handed out:
// its place, its size, its pool, and the stacks of the calls that took it
// and gave it back. When AddressSanitizer reports an access, the report
// callback below adds the stand-in's view of it: the kind of misuse in the
// pool's terms (a use after free, a write past a block's end into the next
// header), the running task, and the block with the places that took and
// freed it; then the run ends with exit status 5. An external pool's
// buffers are treated the same through the kernel's views (ioremap) of
// their bus addresses. A double free and a free
// of an address no pool gave out are found here, before the pool reads the
// block's header, and reported the same way.
#include <linux/kasan.h>

#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "sim/check.h"
#include "sim/harness.h"
#include "sim_internal.h"

namespace sim {
namespace {

// The exit status of a run that misused memory.
constexpr int misuseStatus = 5;
// Bytes of the header in front of every pool block.
constexpr std::uintptr_t headerBytes = 16;

struct Block {
    std::uintptr_t bytes = 0;
    const char *pool = nullptr;
    bool live = false;
    check::Frames taken;
    check::Frames freed;
};

std::mutex lock;
std::map<std::uintptr_t, Block> blocks;  // by payload address

// External-pool buffers, by bus address: their size and the block records
// of their kernel mappings; and every view range poisoned, for the halt.
std::map<std::uint64_t, unsigned long> busBuffers;  // bus address -> bytes asked
std::map<std::uintptr_t, std::uintptr_t> poisonedViews;  // kernel address -> bytes

// The return addresses of the calls that led here, innermost first, by the
// frame pointers that the checking build keeps in every function: a block
// is taken and freed far too often for an unwinder's backtrace.
check::Frames callerFrames()
{
    constexpr int most = 16;
    check::Frames frames;
    frames.reserve(most);
    void **frame = static_cast<void **>(__builtin_frame_address(0));
    while (frame != nullptr && frames.size() < most) {
        void **next = static_cast<void **>(frame[0]);
        if (frame[1] == nullptr)
            break;
        frames.push_back(frame[1]);
        if (next <= frame || reinterpret_cast<char *>(next) - reinterpret_cast<char *>(frame) > (1 << 20))
            break;
        frame = next;
    }
    return frames;
}

// The frames of a site, from the first outside the stand-in and the module
// (the driver's call, or the test's) on, a few of them.
void printSite(const char *what, const check::Frames &frames)
{
    std::fprintf(stderr, "osal checking: %s at %s\n", what, check::placeText(frames).c_str());
}

std::string runningTask()
{
    Task *task = current();
    if (task == nullptr)
        return "no task (a host thread)";
    char text[96];
    std::snprintf(text, sizeof text, "task \"%s\" (pid %d)", taskName(task), taskPid(task));
    return text;
}

// The record of the block that address falls in or lies in the header of
// (address at most 16 bytes in front of its payload); among nested blocks
// (a sub-pool's blocks inside its parent's chunk) the innermost.
const std::pair<const std::uintptr_t, Block> *blockAround(std::uintptr_t address)
{
    auto at = blocks.upper_bound(address + headerBytes);
    for (int steps = 0; at != blocks.begin() && steps < 64; steps++) {
        --at;
        if (address + headerBytes >= at->first && address < at->first + at->second.bytes)
            return &*at;
    }
    return nullptr;
}

// The block whose end address reaches into the header of: the block right
// in front of a header.
const std::pair<const std::uintptr_t, Block> *blockEndingBefore(std::uintptr_t address)
{
    auto at = blocks.upper_bound(address);
    for (int steps = 0; at != blocks.begin() && steps < 64; steps++) {
        --at;
        std::uintptr_t end = at->first + at->second.bytes;
        if (end <= address && address < end + headerBytes)
            return &*at;
    }
    return nullptr;
}

void describeBlock(const std::pair<const std::uintptr_t, Block> &block)
{
    std::fprintf(stderr, "osal checking: block 0x%08lx of %lu bytes from pool \"%s\", %s\n",
                 static_cast<unsigned long>(block.first), static_cast<unsigned long>(block.second.bytes),
                 block.second.pool, block.second.live ? "in use" : "freed");
    printSite("taken", block.second.taken);
    if (!block.second.live)
        printSite("freed", block.second.freed);
}

// The stand-in's part of a report of AddressSanitizer: what the access hit
// in the pools' terms, and then the end of the run.
void onReport(const char *)
{
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(__asan_get_report_address());
    if (address == 0)
        return;
    const char *access = __asan_get_report_access_type() ? "write" : "read";
    unsigned long size = static_cast<unsigned long>(__asan_get_report_access_size());
    std::lock_guard<std::mutex> guard(lock);
    const auto *block = blockAround(address);
    const char *kind = "access to memory that no driver may touch";
    if (block != nullptr && address >= block->first && !block->second.live)
        kind = "use after free";
    else if (const auto *before = blockEndingBefore(address); before != nullptr && before->second.live) {
        kind = "out of bounds, past the end of a block into the next block's header";
        block = before;
    } else if (block != nullptr && address < block->first)
        kind = "access to a block's header";
    std::fprintf(stderr, "osal checking: %s: %s of %lu bytes at 0x%08lx by %s\n", kind, access, size,
                 static_cast<unsigned long>(address), runningTask().c_str());
    if (block != nullptr)
        describeBlock(*block);
    std::fflush(stderr);
    _exit(misuseStatus);
}

// A misuse found by the checker itself: its report, the backtrace, the end.
[[noreturn]] void reportMisuse(const char *kind, const char *call, std::uintptr_t address)
{
    std::fprintf(stderr, "osal checking: %s: %s(0x%08lx) by %s\n", kind, call, static_cast<unsigned long>(address),
                 runningTask().c_str());
    __sanitizer_print_stack_trace();
    if (const auto *block = blockAround(address))
        describeBlock(*block);
    std::fflush(stderr);
    _exit(misuseStatus);
}

// Erases the records of the blocks inside (from, to): not a block at from,
// whose payload may be the very memory given back (a sub-pool's chunk).
void forgetBlocks(std::uintptr_t from, std::uintptr_t to)
{
    blocks.erase(blocks.upper_bound(from), blocks.lower_bound(to));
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

using sim::blocks;
using sim::lock;

extern "C" void kasan_poison(const void *address, unsigned long bytes)
{
    __asan_poison_memory_region(address, bytes);
}

extern "C" void kasan_unpoison(const void *address, unsigned long bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    std::uintptr_t from = reinterpret_cast<std::uintptr_t>(address);
    sim::forgetBlocks(from, from + bytes);
    __asan_unpoison_memory_region(address, bytes);
}

extern "C" void kasan_block_taken(const void *payload, unsigned long bytes, const char *pool)
{
    std::lock_guard<std::mutex> guard(lock);
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(payload);
    sim::Block &block = blocks[at];
    block = sim::Block();
    block.bytes = bytes;
    block.pool = pool != nullptr ? pool : "(unnamed)";
    block.live = true;
    block.taken = sim::callerFrames();
    __asan_unpoison_memory_region(payload, bytes);
}

extern "C" void kasan_block_resized(const void *payload, unsigned long bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    auto at = blocks.find(reinterpret_cast<std::uintptr_t>(payload));
    if (at != blocks.end())
        at->second.bytes = bytes;
    __asan_unpoison_memory_region(payload, bytes);
}

extern "C" void kasan_check_block(const void *payload, const char *call)
{
    std::lock_guard<std::mutex> guard(lock);
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(payload);
    auto at = blocks.find(address);
    if (at == blocks.end())
        sim::reportMisuse("free of an address that no pool gave out", call, address);
    if (!at->second.live)
        sim::reportMisuse("double free", call, address);
}

extern "C" void kasan_block_freed(const void *payload)
{
    std::lock_guard<std::mutex> guard(lock);
    auto at = blocks.find(reinterpret_cast<std::uintptr_t>(payload));
    if (at == blocks.end())
        return;
    at->second.live = false;
    at->second.freed = sim::callerFrames();
    __asan_poison_memory_region(payload, at->second.bytes);
}

extern "C" void kasan_bus_taken(unsigned long bus, unsigned long bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    sim::busBuffers[bus] = bytes;
    sim::check::Frames taken = sim::callerFrames();
    sim::core::forEachView(bus, static_cast<sim::core::UInt32>(bytes), [&](sim::core::UInt32 at, sim::core::UInt32 n) {
        sim::Block &block = blocks[at];
        block = sim::Block();
        block.bytes = n;
        block.pool = "external pool";
        block.live = true;
        block.taken = taken;
        __asan_unpoison_memory_region(reinterpret_cast<void *>(static_cast<std::uintptr_t>(at)), n);
    });
}

extern "C" void kasan_bus_freed(unsigned long bus)
{
    std::lock_guard<std::mutex> guard(lock);
    auto buffer = sim::busBuffers.find(bus);
    if (buffer == sim::busBuffers.end())
        return;
    sim::check::Frames freed = sim::callerFrames();
    sim::core::forEachView(bus, static_cast<sim::core::UInt32>(buffer->second), [&](sim::core::UInt32 at, sim::core::UInt32 n) {
        auto record = blocks.find(at);
        if (record != blocks.end()) {
            record->second.live = false;
            record->second.freed = freed;
        }
        sim::poisonedViews[at] = n;
        __asan_poison_memory_region(reinterpret_cast<void *>(static_cast<std::uintptr_t>(at)), n);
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
        __asan_unpoison_memory_region(reinterpret_cast<void *>(static_cast<std::uintptr_t>(at)), n);
    });
}
