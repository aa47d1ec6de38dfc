// Shared pieces of the pool suites: chunk functions over host memory that
// record every call, views of the pool's records, and checks of the error
// records the pool leaves.
#ifndef TESTS_MEMPOOL_POOL_FIXTURE_H
#define TESTS_MEMPOOL_POOL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/machine.h"
#include "support/records.h"
#include "support/words.h"

#include "osal/errors.h"
#include "osal/mempool.h"
#include "osal/runtime.h"
#include "Libraries/Osal/mem/mempoolLayout.h"
#include "mempool/chunks.h"

namespace pooltest {

using support::W;
inline char *C(Pointer p) { return static_cast<char *>(p); }
inline BlockHeader *headerOf(Pointer p) { return static_cast<BlockHeader *>(p) - 1; }
inline UInt32 blockSizeOf(Pointer p) { return headerOf(p)->size & ~1u; }

// Chunk memory from the host heap, page-aligned. Every call is recorded; a call can be
// made to fail, and the size obtained can be raised to a multiple.
struct HostChunks {
    struct Chunk {
        void *memory;
        UInt32 size;
    };
    std::vector<UInt32> asked;       // sizes asked, in call order
    std::vector<Chunk> given;        // chunks handed out, in call order
    std::vector<void *> released;    // free calls, in call order
    UInt32 failNext = 0;             // the next failNext calls give null
    UInt32 raiseTo = 0;              // non-zero: sizes obtained are rounded up to a multiple of it

    HostChunks() = default;
    HostChunks(const HostChunks &) = delete;
    HostChunks &operator=(const HostChunks &) = delete;
    ~HostChunks()
    {
        for (const Chunk &chunk : given)
            if (!wasReleased(chunk.memory))
                std::free(chunk.memory);
    }

    bool wasReleased(void *memory) const
    {
        for (void *r : released)
            if (r == memory)
                return true;
        return false;
    }

    static Pointer malloc(UInt32 *size, Pointer self)
    {
        HostChunks *chunks = static_cast<HostChunks *>(self);
        chunks->asked.push_back(*size);
        if (chunks->failNext) {
            chunks->failNext--;
            return nullptr;
        }
        if (chunks->raiseTo)
            *size = (*size + chunks->raiseTo - 1) / chunks->raiseTo * chunks->raiseTo;
        // Page-aligned, so that where a block lands in a chunk (and with it
        // every alignment gap) does not depend on the host's allocator.
        void *memory = std::aligned_alloc(4096, (*size + 4095) & ~4095u);
        chunks->given.push_back({memory, *size});
        return memory;
    }

    static void free(Pointer memBlock, Pointer self)
    {
        HostChunks *chunks = static_cast<HostChunks *>(self);
        chunks->released.push_back(memBlock);
        std::free(memBlock);
    }
};

// A booted machine (the error stack and the log need it) with host chunks.
class PoolTest : public BootedMachine {
protected:
    HostChunks chunks;

    // A pool over host chunks; free function as given.
    zemMempool create(UInt32 chunkSize, zemMempoolFreeFun free = HostChunks::free)
    {
        zemMempool pool = nullptr;
        EXPECT_EQ(zemMempoolCreate(const_cast<char *>("test pool"), chunkSize, HostChunks::malloc, free,
                                   &chunks, &pool),
                  0u);
        return pool;
    }

    static ErrorStack &errors() { return zemGetThreadContext()->errors; }

    // A known record below whatever an operation pushes.
    static void pushSentinel()
    {
        errClear();
        errPush("sentinel", 99, "untouched");
    }
};

// Free block sizes on list index, front first.
inline std::vector<UInt32> listSizes(zemMempool pool, UInt32 index)
{
    std::vector<UInt32> sizes;
    for (BlockHeader *b = pool->freeLists[index].first; b; b = linksOf(b)->next)
        sizes.push_back(b->size);
    return sizes;
}

// Indices of the non-empty lists.
inline std::vector<UInt32> nonEmptyLists(zemMempool pool)
{
    std::vector<UInt32> lists;
    for (UInt32 i = 0; i < MEMPOOL_NB_LISTS; i++)
        if (pool->freeLists[i].first)
            lists.push_back(i);
    return lists;
}

inline UInt32 countChunks(zemMempool pool)
{
    UInt32 n = 0;
    for (ChunkRecord *c = pool->chunkList; c; c = c->next)
        n++;
    return n;
}

// Expects record i to be ("Memory Pool manager", code, "file <unit>,\tline <n>\t<tail>").
inline void expectRecord(UInt32 i, UInt32 code, const std::string &tail)
{
    const ErrorStack &stack = support::errors();
    ASSERT_LT(i, stack.count);
    EXPECT_TRUE(support::isRecord(stack.records[i], "Memory Pool manager", code,
                                  "source/Libraries/Osal/mem/zemMempool", tail));
}

}  // namespace pooltest

#endif
