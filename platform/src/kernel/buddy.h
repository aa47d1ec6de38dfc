// A buddy allocator over page frame numbers.
//
// Invariants:
// - every page frame of [0, pages) is in exactly one place: below
//   firstFree (never handed out), in exactly one free block, or in exactly
//   one allocated block;
// - a block of order k spans 2^k frames and starts at a multiple of 2^k;
//   its buddy is the block of the same order whose start differs in bit k;
// - no free block has a free buddy of the same order: a freed block is
//   merged with its buddy, and the result again, up to the largest order;
// - inUse is the sum of 2^k over the allocated blocks.
// An allocation takes the lowest free block of the smallest order that is
// large enough and splits it down, keeping the lower halves, so the same
// calls always give the same frames.
#ifndef SIM_KERNEL_BUDDY_H
#define SIM_KERNEL_BUDDY_H

#include <cstdint>
#include <map>
#include <set>

namespace sim {

class BuddyAllocator {
public:
    static constexpr unsigned orders = 11;  // orders 0 to 10: up to 1024 frames

    // Frames [firstFree, pages) become free, in the largest aligned blocks.
    void reset(std::uint32_t pages, std::uint32_t firstFree);
    // The first frame of a new block of 2^order frames, or -1.
    std::int64_t allocate(unsigned order);
    // Frees the block at first; false when no block of that order was
    // allocated there (nothing changes then).
    bool free(std::uint32_t first, unsigned order);
    // Whether a block of that order is allocated at first.
    bool allocated(std::uint32_t first, unsigned order) const;
    std::uint32_t inUse() const { return inUse_; }
    // The allocated block that holds frame: its first frame and order;
    // false when frame is free or was never handed out.
    bool blockOf(std::uint32_t frame, std::uint32_t *first, unsigned *order) const;
    // The number of free blocks of that order.
    std::size_t freeBlocks(unsigned order) const { return free_[order].size(); }

private:
    std::set<std::uint32_t> free_[orders];
    std::map<std::uint32_t, unsigned> allocated_;  // first frame -> order
    std::uint32_t inUse_ = 0;
};

}  // namespace sim

#endif
