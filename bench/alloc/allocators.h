// The allocators of the allocation cases, each a policy of static
// functions that the workloads are instantiated with, so that every
// allocator is called directly, without an indirection of the benchmark's.
//
// alloc(n), aligned(alignment, n) and resize(p, old, n) return memory or
// null; release(p, n, alignment) gives back a block of n bytes obtained with
// that alignment (0: alloc). Only the floor uses the sizes on release.
// fresh() starts an empty heap where the allocator has one of its own.
#ifndef BENCH_ALLOC_ALLOCATORS_H
#define BENCH_ALLOC_ALLOCATORS_H

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "machine.h"
#include "osal/mempool.h"

namespace bench::alloc {

// The process's own malloc: glibc's, or the allocator that LD_PRELOAD put
// in its place (jemalloc, tcmalloc, mimalloc replace malloc and free).
struct HostHeap {
    static void fresh() {}
    static void *alloc(std::size_t n) { return std::malloc(n); }
    static void release(void *p, std::size_t, std::size_t) { std::free(p); }
    static void *aligned(std::size_t alignment, std::size_t n)
    {
        void *p = nullptr;
        return posix_memalign(&p, alignment, n) == 0 ? p : nullptr;
    }
    static void *resize(void *p, std::size_t, std::size_t n) { return std::realloc(p, n); }
};

// Chunk functions over anonymous host mappings, so that a pool's chunks
// come from the system and not from the heap of the benchmark.
struct HostChunks {
    static std::map<void *, std::size_t> &sizes()
    {
        static std::map<void *, std::size_t> chunks;
        return chunks;
    }
    static Pointer malloc(UInt32 *size, Pointer)
    {
        void *p = mmap(nullptr, *size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        sizes()[p] = *size;
        return p;
    }
    static void free(Pointer memBlock, Pointer)
    {
        auto chunk = sizes().find(memBlock);
        munmap(chunk->first, chunk->second);
        sizes().erase(chunk);
    }
};

// A pool of ours as a driver makes one: chunks of 1 MiB from the system.
struct OsalPool {
    static inline zemMempool pool = nullptr;
    static void fresh()
    {
        if (pool)
            zemMempoolDelete(pool);
        pool = nullptr;
        zemMempoolCreate(const_cast<char *>("bench"), 1u << 20, HostChunks::malloc, HostChunks::free, nullptr,
                         &pool);
        if (!pool)
            std::abort();
    }
    static void *alloc(std::size_t n) { return zemMempoolMalloc(pool, static_cast<UInt32>(n)); }
    static void release(void *p, std::size_t, std::size_t) { zemMempoolFree(p); }
    static void *aligned(std::size_t alignment, std::size_t n)
    {
        return zemMempoolAlign(pool, static_cast<UInt32>(alignment), static_cast<UInt32>(n));
    }
    static void *resize(void *p, std::size_t, std::size_t n) { return zemMempoolRealloc(p, static_cast<UInt32>(n)); }
};

// The module's default pool, as the module's own records use it: chunks of
// 4 KiB and more, page areas of the simulated RAM. A fresh heap is a fresh
// machine.
struct OsalDefaultPool {
    static inline std::unique_ptr<Machine> machine;
    static void fresh()
    {
        machine.reset();
        machine = std::make_unique<Machine>(256u << 20);
    }
    static void *alloc(std::size_t n) { return zemMempoolMalloc(zemDefaultMemPool, static_cast<UInt32>(n)); }
    static void release(void *p, std::size_t, std::size_t) { zemMempoolFree(p); }
    static void *aligned(std::size_t alignment, std::size_t n)
    {
        return zemMempoolAlign(zemDefaultMemPool, static_cast<UInt32>(alignment), static_cast<UInt32>(n));
    }
    static void *resize(void *p, std::size_t, std::size_t n) { return zemMempoolRealloc(p, static_cast<UInt32>(n)); }
};

// The floor: header-less free lists of exact sizes (multiples of 8), last
// in first out, over memory cut from large mappings; a list per alignment
// for aligned blocks. Freeing needs the size; nothing is ever merged or
// given back. No general allocator can be faster.
struct Floor {
    struct Node {
        Node *next;
    };
    static constexpr std::size_t classes = 8192 / 8 + 2;
    static constexpr std::size_t alignments = 7;  // 64 .. 4096
    static inline Node *heads[classes] = {};
    static inline Node *alignedHeads[alignments][classes] = {};
    static inline char *cursor = nullptr;
    static inline char *end = nullptr;

    static void fresh() {}
    static std::size_t sizeClass(std::size_t n) { return n <= 8 ? 1 : (n + 7) >> 3; }
    static std::size_t alignmentClass(std::size_t alignment)
    {
        return static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(alignment))) - 6;
    }
    static void *carve(std::size_t bytes, std::size_t alignment)
    {
        for (;;) {
            std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(cursor) + alignment - 1) & ~(alignment - 1);
            if (cursor && at + bytes <= reinterpret_cast<std::uintptr_t>(end)) {
                cursor = reinterpret_cast<char *>(at + bytes);
                return reinterpret_cast<void *>(at);
            }
            const std::size_t region = 16u << 20;
            void *p = mmap(nullptr, region, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                return nullptr;
            cursor = static_cast<char *>(p);
            end = cursor + region;
        }
    }
    static void *pop(Node *&head, std::size_t bytes, std::size_t alignment)
    {
        Node *node = head;
        if (node) {
            head = node->next;
            return node;
        }
        return carve(bytes, alignment);
    }
    static void *alloc(std::size_t n)
    {
        std::size_t c = sizeClass(n);
        return pop(heads[c], c << 3, 8);
    }
    static void *aligned(std::size_t alignment, std::size_t n)
    {
        std::size_t c = sizeClass(n);
        return pop(alignedHeads[alignmentClass(alignment)][c], c << 3, alignment);
    }
    static void release(void *p, std::size_t n, std::size_t alignment)
    {
        Node *node = static_cast<Node *>(p);
        Node *&head = alignment ? alignedHeads[alignmentClass(alignment)][sizeClass(n)] : heads[sizeClass(n)];
        node->next = head;
        head = node;
    }
    static void *resize(void *p, std::size_t old, std::size_t n)
    {
        void *q = alloc(n);
        if (q)
            std::memcpy(q, p, old < n ? old : n);
        release(p, old, 0);
        return q;
    }
};

}  // namespace bench::alloc

#endif
