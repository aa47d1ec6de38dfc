/*
 * Splits and merges blocks by arithmetic on frame numbers alone, touching no page memory. reset
 * must come first, as until then the free lists are empty and allocate returns -1. Blocks then
 * move between free_ and allocated_, whose recorded order free checks before changing anything.
 */
#include "buddy.h"

namespace sim {

void BuddyAllocator::reset(std::uint32_t pages, std::uint32_t firstFree)
{
    for (auto &list : free_)
        list.clear();
    allocated_.clear();
    inUse_ = 0;
    std::uint32_t frame = firstFree;
    while (frame < pages) {
        // With pages 8 and firstFree 3, this yields frame 3 at order 0, then frame 4 at order 2.
        unsigned order = orders - 1;
        while (order > 0 && ((frame & ((1u << order) - 1)) != 0 || frame + (1u << order) > pages))
            order--;
        free_[order].insert(frame);
        frame += 1u << order;
    }
}

std::int64_t BuddyAllocator::allocate(unsigned order)
{
    if (order >= orders)
        return -1;
    unsigned from = order;
    while (from < orders && free_[from].empty())
        from++;
    if (from == orders)
        return -1;
    std::uint32_t frame = *free_[from].begin();
    free_[from].erase(free_[from].begin());
    // Taking order 0 from an order 2 block at 4 frees 6 at order 1 and 5 at order 0, and returns
    // 4.
    while (from > order) {
        from--;
        free_[from].insert(frame + (1u << from));
    }
    allocated_.emplace(frame, order);
    inUse_ += 1u << order;
    return frame;
}

bool BuddyAllocator::allocated(std::uint32_t first, unsigned order) const
{
    auto found = allocated_.find(first);
    return found != allocated_.end() && found->second == order;
}

bool BuddyAllocator::blockOf(std::uint32_t frame, std::uint32_t *first, unsigned *order) const
{
    auto after = allocated_.upper_bound(frame);
    if (after == allocated_.begin())
        return false;
    // Allocated blocks never overlap, so only the nearest start at or below frame can hold it.
    --after;
    if (frame >= after->first + (1u << after->second))
        return false;
    *first = after->first;
    *order = after->second;
    return true;
}

bool BuddyAllocator::free(std::uint32_t first, unsigned order)
{
    if (!allocated(first, order))
        return false;
    allocated_.erase(first);
    inUse_ -= 1u << order;
    std::uint32_t frame = first;
    while (order + 1 < orders) {
        auto buddy = free_[order].find(frame ^ (1u << order));
        // A buddy that is allocated or split is absent from this order's list, which ends the
        // merging.
        if (buddy == free_[order].end())
            break;
        free_[order].erase(buddy);
        frame &= ~(1u << order);
        order++;
    }
    free_[order].insert(frame);
    return true;
}

}  // namespace sim
