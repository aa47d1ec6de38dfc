// The block tracker of the checking build: one record per block that a
// pool handed out (its size, its pool, whether it is live, and the frames
// of the calls that took it and gave it back), by payload address, and
// one per run of pages that the page allocator handed out (a page area or
// a kernel buffer, as the wrappers name it). The stand-in's address
// checker feeds it and asks it, in a report, what an access hit in the
// pools' terms: a block's payload, its header (the pool's
// MEMPOOL_HEADER_BYTES in front of the payload), the header right behind
// a block's end, or a freed page. A freed record stays until the bytes it
// covers are all handed out again (or go back to their source): a block
// that the pool carves out of freed ones, or a page run out of freed
// pages, lies above the older records, and a report names the newest
// record of the address and then the older freed ones, each with its own
// places.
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
    const char *pool = nullptr;  // a pool block's pool; null for pages
    const char *kind = nullptr;  // pages: "page area", "kernel buffer", ...
    bool live = false;
    bool releasing = false;      // held back from reuse and now given to its pool
    Frames taken;
    Frames freed;
};

// By start address; among records of one address the newest last.
using Blocks = std::multimap<std::uintptr_t, Block>;

std::mutex lock;
Blocks blocks;  // pool blocks, by payload
Blocks pages;   // runs of pages, by first byte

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

// The newest record at exactly address, or end. Under the lock.
Blocks::iterator newestAt(Blocks &records, std::uintptr_t address)
{
    auto at = records.upper_bound(address);
    if (at == records.begin())
        return records.end();
    --at;
    return at->first == address ? at : records.end();
}

// The next record below from (newest first) that address falls in or lies
// within front bytes before, or end: the walk of blockAround. Under the lock.
Blocks::iterator recordBelow(Blocks &records, Blocks::iterator from, std::uintptr_t address, std::uintptr_t front)
{
    for (int steps = 0; from != records.begin() && steps < 64; steps++) {
        --from;
        if (address + front >= from->first && address < from->first + from->second.bytes)
            return from;
    }
    return records.end();
}

// The record of the block that address falls in or lies in the header of;
// among nested or overlapping blocks (a sub-pool's blocks inside its
// parent's chunk, a block carved out of freed ones) the innermost, newest.
// Under the lock.
Blocks::iterator blockAround(std::uintptr_t address)
{
    return recordBelow(blocks, blocks.upper_bound(address + headerBytes), address, headerBytes);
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

// A new record of bytes at start, taken by the calling code: the freed
// records whose bytes it covers whole go (they are handed out again), as
// does a record still live at start (its memory went back to its source
// unseen). Under the lock.
void addRecord(Blocks &records, std::uintptr_t start, std::uintptr_t bytes, Block block)
{
    for (auto at = records.lower_bound(start); at != records.end() && at->first < start + bytes;) {
        bool covered = at->first + at->second.bytes <= start + bytes;
        if ((covered && !at->second.live) || (at->first == start && at->second.live))
            at = records.erase(at);
        else
            ++at;
    }
    block.bytes = bytes;
    block.live = true;
    records.emplace(start, std::move(block));
}

void taken(std::uintptr_t payload, std::uintptr_t bytes, const char *pool)
{
    Block block;
    block.pool = pool;
    block.taken = callerFrames();
    std::lock_guard<std::mutex> guard(lock);
    addRecord(blocks, payload, bytes, std::move(block));
}

void resized(std::uintptr_t payload, std::uintptr_t bytes)
{
    std::lock_guard<std::mutex> guard(lock);
    auto at = newestAt(blocks, payload);
    if (at != blocks.end())
        at->second.bytes = bytes;
}

const char *freeMisuse(std::uintptr_t payload)
{
    std::lock_guard<std::mutex> guard(lock);
    auto at = newestAt(blocks, payload);
    if (at == blocks.end())
        return "free of an address that no pool gave out";
    return at->second.live || at->second.releasing ? nullptr : "double free";
}

// The record at start is freed here (a record held back keeps the places
// of its first free); its bytes, 0 for none. Under the lock.
std::uintptr_t freeRecord(Blocks &records, std::uintptr_t start, Frames frames)
{
    auto at = newestAt(records, start);
    if (at == records.end())
        return 0;
    Block &block = at->second;
    if (!block.releasing)
        block.freed = std::move(frames);
    block.live = false;
    block.releasing = false;
    return block.bytes;
}

std::uintptr_t freed(std::uintptr_t payload)
{
    Frames frames = callerFrames();
    std::lock_guard<std::mutex> guard(lock);
    return freeRecord(blocks, payload, std::move(frames));
}

void forget(std::uintptr_t from, std::uintptr_t to)
{
    std::lock_guard<std::mutex> guard(lock);
    blocks.erase(blocks.upper_bound(from), blocks.lower_bound(to));
    pages.erase(pages.upper_bound(from), pages.lower_bound(to));
}

void pagesTaken(std::uintptr_t address, std::uintptr_t bytes)
{
    Block run;
    run.kind = "pages";
    run.taken = callerFrames();
    std::lock_guard<std::mutex> guard(lock);
    addRecord(pages, address, bytes, std::move(run));
}

void pagesFreed(std::uintptr_t address)
{
    Frames frames = callerFrames();
    std::lock_guard<std::mutex> guard(lock);
    freeRecord(pages, address, std::move(frames));
}

const char *accessKind(std::uintptr_t address, std::uintptr_t *found)
{
    std::lock_guard<std::mutex> guard(lock);
    auto block = blockAround(address);
    auto before = blockEndingBefore(address);
    const char *kind = "access to memory that no driver may touch";
    *found = 0;
    if (block != blocks.end() && address >= block->first && !block->second.live) {
        kind = "use after free";
    } else if (before != blocks.end() && before->second.live) {
        kind = "out of bounds, past the end of a block into the next block's header";
        block = before;
    } else if (block != blocks.end() && address < block->first) {
        kind = "access to a block's header";
    } else if (block == blocks.end()) {
        auto run = recordBelow(pages, pages.upper_bound(address), address, 0);
        if (run != pages.end() && !run->second.live) {
            *found = run->first;
            return "use after free of a freed page";
        }
    }
    if (block != blocks.end())
        *found = block->first;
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

// A record's lines of a report, the first line led by lead.
void printRecord(const char *lead, std::uintptr_t start, const Block &block)
{
    if (block.pool != nullptr)
        std::fprintf(stderr, "osal checking: %sblock 0x%08lx of %lu bytes from pool \"%s\", %s\n", lead,
                     static_cast<unsigned long>(start), static_cast<unsigned long>(block.bytes), block.pool,
                     block.live ? "in use" : "freed");
    else
        std::fprintf(stderr, "osal checking: %s%s 0x%08lx of %lu bytes, %s\n", lead, block.kind,
                     static_cast<unsigned long>(start), static_cast<unsigned long>(block.bytes),
                     block.live ? "in use" : "freed");
    printSite("taken", block.taken);
    if (!block.live)
        printSite("freed", block.freed);
}

// The record at start that a report concerns, then the older freed
// records that held address, newest first.
void describeIn(Blocks &records, std::uintptr_t start, std::uintptr_t address)
{
    std::vector<std::pair<std::uintptr_t, Block>> lines;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto at = newestAt(records, start);
        if (at == records.end())
            return;
        lines.emplace_back(at->first, at->second);
        for (at = recordBelow(records, at, address, 0); at != records.end() && lines.size() < 4;
             at = recordBelow(records, at, address, 0))
            if (!at->second.live)
                lines.emplace_back(at->first, at->second);
    }
    for (std::size_t line = 0; line < lines.size(); line++)
        printRecord(line == 0 ? "" : "before that, the bytes were those of ", lines[line].first, lines[line].second);
}

void describe(std::uintptr_t start, std::uintptr_t address)
{
    bool isBlock;
    {
        std::lock_guard<std::mutex> guard(lock);
        isBlock = newestAt(blocks, start) != blocks.end();
    }
    describeIn(isBlock ? blocks : pages, start, address);
}

// Where the block at payload was taken (live) or freed (not live).
bool framesOf(const void *payload, bool live, Frames *frames)
{
    std::lock_guard<std::mutex> guard(lock);
    auto at = newestAt(blocks, reinterpret_cast<std::uintptr_t>(payload));
    if (at == blocks.end() || at->second.live != live)
        return false;
    *frames = live ? at->second.taken : at->second.freed;
    return true;
}

const struct TrackerRegistration {
    TrackerRegistration()
    {
        setBlockTracker({taken, resized, freeMisuse, freed, forget, pagesTaken, pagesFreed, accessKind, around,
                         describe});
    }
} trackerRegistration;

}  // namespace

bool takenAt(const void *payload, Frames *frames) { return framesOf(payload, true, frames); }

bool freedAt(const void *payload, Frames *frames) { return framesOf(payload, false, frames); }

void namePages(const void *address, const char *kind)
{
    std::lock_guard<std::mutex> guard(lock);
    auto at = newestAt(pages, reinterpret_cast<std::uintptr_t>(address));
    if (at != pages.end())
        at->second.kind = kind;
}

void releaseHeld(const void *payload)
{
    std::lock_guard<std::mutex> guard(lock);
    auto at = newestAt(blocks, reinterpret_cast<std::uintptr_t>(payload));
    if (at != blocks.end())
        at->second.releasing = true;
}

}  // namespace check
}  // namespace sim
