// The block tracker of the checking build: one record per block that a
// pool handed out (its size, its pool, whether it is live, and the frames
// of the calls that took it and gave it back), by payload address. The
// stand-in's address checker feeds it and asks it, in a report, what an
// access hit in the pools' terms: a block's payload, its header (the
// pool's MEMPOOL_HEADER_BYTES in front of the payload), or the header
// right behind a block's end.
#include <cstdio>
#include <map>
#include <mutex>

#include "Libraries/Osal/mem/mempoolLayout.h"
#include "blocks.h"

namespace sim {
namespace check {
namespace {

constexpr std::uintptr_t headerBytes = MEMPOOL_HEADER_BYTES;

struct Block {
    std::uintptr_t bytes = 0;
    const char *pool = nullptr;
    bool live = false;
    Frames taken;
    Frames freed;
};

using Blocks = std::map<std::uintptr_t, Block>;

std::mutex lock;
Blocks blocks;

// The return addresses of the calls that led here, innermost first, by the
// frame pointers that the checking build keeps in every function: a block
// is taken and freed far too often for an unwinder's backtrace.
Frames callerFrames()
{
    constexpr int most = 24;
    Frames frames;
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

// The record of the block that address falls in or lies in the header of;
// among nested blocks (a sub-pool's blocks inside its parent's chunk) the
// innermost. Under the lock.
Blocks::iterator blockAround(std::uintptr_t address)
{
    auto at = blocks.upper_bound(address + headerBytes);
    for (int steps = 0; at != blocks.begin() && steps < 64; steps++) {
        --at;
        if (address + headerBytes >= at->first && address < at->first + at->second.bytes)
            return at;
    }
    return blocks.end();
}

// The block whose end reaches into the header that holds address: the
// block right in front of a header. Under the lock.
Blocks::iterator blockEndingBefore(std::uintptr_t address)
{
    auto at = blocks.upper_bound(address);
    for (int steps = 0; at != blocks.begin() && steps < 64; steps++) {
        --at;
        std::uintptr_t end = at->first + at->second.bytes;
        if (end <= address && address < end + headerBytes)
            return at;
    }
    return blocks.end();
}

void taken(std::uintptr_t payload, std::uintptr_t bytes, const char *pool)
{
    Frames frames = callerFrames();
    std::lock_guard<std::mutex> guard(lock);
    Block &block = blocks[payload];
    block = Block();
    block.bytes = bytes;
    block.pool = pool;
    block.live = true;
    block.taken = std::move(frames);
}

void resized(std::uintptr_t payload, std::uintptr_t bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    auto at = blocks.find(payload);
    if (at != blocks.end())
        at->second.bytes = bytes;
}

const char *freeMisuse(std::uintptr_t payload)
{
    std::lock_guard<std::mutex> guard(lock);
    auto at = blocks.find(payload);
    if (at == blocks.end())
        return "free of an address that no pool gave out";
    return at->second.live ? nullptr : "double free";
}

std::uintptr_t freed(std::uintptr_t payload)
{
    Frames frames = callerFrames();
    std::lock_guard<std::mutex> guard(lock);
    auto at = blocks.find(payload);
    if (at == blocks.end())
        return 0;
    at->second.live = false;
    at->second.freed = std::move(frames);
    return at->second.bytes;
}

void forget(std::uintptr_t from, std::uintptr_t to)
{
    std::lock_guard<std::mutex> guard(lock);
    blocks.erase(blocks.upper_bound(from), blocks.lower_bound(to));
}

const char *accessKind(std::uintptr_t address, std::uintptr_t *found)
{
    std::lock_guard<std::mutex> guard(lock);
    auto block = blockAround(address);
    auto before = blockEndingBefore(address);
    const char *kind = "access to memory that no driver may touch";
    if (block != blocks.end() && address >= block->first && !block->second.live) {
        kind = "use after free";
    } else if (before != blocks.end() && before->second.live) {
        kind = "out of bounds, past the end of a block into the next block's header";
        block = before;
    } else if (block != blocks.end() && address < block->first) {
        kind = "access to a block's header";
    }
    *found = block != blocks.end() ? block->first : 0;
    return kind;
}

std::uintptr_t around(std::uintptr_t address)
{
    std::lock_guard<std::mutex> guard(lock);
    auto block = blockAround(address);
    return block != blocks.end() ? block->first : 0;
}

// The frames of a site, from the first outside the system (the driver's
// call, or the test's).
void printSite(const char *what, const Frames &frames)
{
    std::fprintf(stderr, "osal checking: %s at %s\n", what, placeText(frames).c_str());
}

void describe(std::uintptr_t payload)
{
    Block block;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto at = blocks.find(payload);
        if (at == blocks.end())
            return;
        block = at->second;
    }
    std::fprintf(stderr, "osal checking: block 0x%08lx of %lu bytes from pool \"%s\", %s\n",
                 static_cast<unsigned long>(payload), static_cast<unsigned long>(block.bytes), block.pool,
                 block.live ? "in use" : "freed");
    printSite("taken", block.taken);
    if (!block.live)
        printSite("freed", block.freed);
}

// Where the block at payload was taken (live) or freed (not live).
bool framesOf(const void *payload, bool live, Frames *frames)
{
    std::lock_guard<std::mutex> guard(lock);
    auto at = blocks.find(reinterpret_cast<std::uintptr_t>(payload));
    if (at == blocks.end() || at->second.live != live)
        return false;
    *frames = live ? at->second.taken : at->second.freed;
    return true;
}

const struct TrackerRegistration {
    TrackerRegistration()
    {
        setBlockTracker({taken, resized, freeMisuse, freed, forget, accessKind, around, describe});
    }
} trackerRegistration;

}  // namespace

bool takenAt(const void *payload, Frames *frames) { return framesOf(payload, true, frames); }

bool freedAt(const void *payload, Frames *frames) { return framesOf(payload, false, frames); }

}  // namespace check
}  // namespace sim
