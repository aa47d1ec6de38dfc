// The quarantine of the checking build: the zemMempoolFree wrapper gives a
// driver's block here instead of to its pool, and the block waits,
// poisoned and recorded as freed where the driver freed it, until the
// blocks waiting pass the bound; then the oldest go to their pool. The
// pools' code stays that of the ordinary build: only the moment of the
// real free moves, so with the quarantine off (the default) every address
// a pool hands out is the ordinary build's. Blocks wait in the order of
// their frees; all go before any pool is deleted (a sub-pool's parent
// takes its chunks) and when the caller asks (osalsim: after the drivers'
// unload); a new machine starts with none.
#include <linux/kasan.h>

#include <deque>
#include <mutex>

#include "Libraries/Osal/mem/mempoolLayout.h"
#include "blocks.h"
#include "sim/osal_check.h"

namespace sim {
namespace check {
namespace {

struct Held {
    void *payload;
    std::uint32_t bytes;
    void (*free)(void *);
};

std::mutex lock;
std::uint32_t bound = 0;
std::uint32_t heldBytes = 0;
std::deque<Held> held;

// The bytes of a block's payload up to the next header, by the pool's layout.
std::uint32_t payloadBytes(void *payload)
{
    const BlockHeader *header = static_cast<const BlockHeader *>(payload) - 1;
    return (header->size & ~MEMPOOL_IN_USE) - MEMPOOL_HEADER_BYTES;
}

// The oldest blocks held back, while more than keep bytes are.
std::deque<Held> takeOldest(std::uint32_t keep)
{
    std::deque<Held> oldest;
    std::lock_guard<std::mutex> guard(lock);
    while (heldBytes > keep && !held.empty()) {
        oldest.push_back(held.front());
        heldBytes -= held.front().bytes;
        held.pop_front();
    }
    return oldest;
}

void release(const std::deque<Held> &blocks)
{
    for (const Held &block : blocks) {
        releaseHeld(block.payload);
        block.free(block.payload);
    }
}

// A new machine's pools are new: what the last one held went with it.
void forgetHeld()
{
    std::lock_guard<std::mutex> guard(lock);
    held.clear();
    heldBytes = 0;
}

const struct QuarantineRegistration {
    QuarantineRegistration() { addBootHook(forgetHeld); }
} quarantineRegistration;

}  // namespace

void setQuarantine(std::uint32_t bytes) { bound = bytes; }

bool holdBack(void *payload, void (*free)(void *))
{
    if (bound == 0)
        return false;
    kasan_check_block(payload, "zemMempoolFree");
    std::uint32_t bytes = payloadBytes(payload);
    kasan_block_freed(payload);
    {
        std::lock_guard<std::mutex> guard(lock);
        held.push_back({payload, bytes, free});
        heldBytes += bytes;
    }
    release(takeOldest(bound));
    return true;
}

void releaseHeldBlocks() { release(takeOldest(0)); }

}  // namespace check
}  // namespace sim
