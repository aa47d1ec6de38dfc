// kmalloc: the size caches of malloc_sizes over the host heap. Every block
// is recorded, so kfree can tell a block of its own from anything else and
// the harness can count what is in use. A new block is filled with 0x5a, so
// that code relying on cleared memory shows itself.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "sim/harness.h"
#include "sim_internal.h"

#include <linux/slab.h>

struct kmem_cache_s {
    size_t objectSize;
};

namespace sim {
namespace {

constexpr unsigned char poison = 0x5a;

kmem_cache_t caches[] = {{32},   {64},   {128},  {256},   {512},   {1024},  {2048},
                         {4096}, {8192}, {16384}, {32768}, {65536}, {131072}};
constexpr std::size_t cacheCount = sizeof caches / sizeof caches[0];

std::unordered_map<const void *, std::size_t> blocks;

// Whether the allocation is to fail (counted as the call comes in); one
// that may wait may sleep first, failing or not.
bool mayWaitThenFail(gfp_t flags, const char *call)
{
    bool fails = core::faultHits(Fault::Kmalloc);
    if ((flags & __GFP_WAIT) != 0)
        core::maySleep(call);
    return fails;
}

void *allocate(std::size_t size)
{
    void *block = std::malloc(size);
    if (block == nullptr)
        core::bug("the host heap has no %zu bytes for kmalloc", size);
    std::memset(block, poison, size);
    blocks.emplace(block, size);
    return block;
}

void haltHeap()
{
    for (auto &block : blocks)
        std::free(const_cast<void *>(block.first));
    blocks.clear();
}

const core::Registration registration({"kmalloc", core::RankHeap, nullptr, haltHeap});

}  // namespace

UInt32 kmallocInUse() { return static_cast<UInt32>(blocks.size()); }

}  // namespace sim

using namespace sim;

extern "C" {

struct cache_sizes malloc_sizes[] = {
    {32, &caches[0]},     {64, &caches[1]},     {128, &caches[2]},   {256, &caches[3]},
    {512, &caches[4]},    {1024, &caches[5]},   {2048, &caches[6]},  {4096, &caches[7]},
    {8192, &caches[8]},   {16384, &caches[9]},  {32768, &caches[10]}, {65536, &caches[11]},
    {131072, &caches[12]}, {0, nullptr},
};

void *kmem_cache_alloc(kmem_cache_t *cache, gfp_t flags)
{
    const char *call = "kmem_cache_alloc";
    core::enter(call);
    if (cache < caches || cache >= caches + cacheCount)
        core::bug("kmem_cache_alloc on %p, which is not a cache of malloc_sizes", static_cast<void *>(cache));
    if (mayWaitThenFail(flags, call))
        return nullptr;
    return allocate(cache->objectSize);
}

// A size of 0 gets the smallest cache's block; a size above the largest
// cache gets null.
void *__kmalloc(size_t size, gfp_t flags)
{
    const char *call = "__kmalloc";
    core::enter(call);
    if (mayWaitThenFail(flags, call))
        return nullptr;
    for (const kmem_cache_t &cache : caches)
        if (size <= cache.objectSize)
            return allocate(cache.objectSize);
    return nullptr;
}

void kfree(const void *block)
{
    if (block == nullptr)
        return;
    core::enter("kfree");
    auto found = blocks.find(block);
    if (found == blocks.end())
        core::bug("kfree of %p, which is no block of kmalloc (never allocated, or freed before)", block);
    blocks.erase(found);
    std::free(const_cast<void *>(block));
}

}  // extern "C"
