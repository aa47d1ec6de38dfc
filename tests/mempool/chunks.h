// What the pool's chunks look like, read from the pool's own layout; free
// of gtest, so that the pool's suite and its fuzz harness share it.
#ifndef OSAL_TESTS_MEMPOOL_CHUNKS_H
#define OSAL_TESTS_MEMPOOL_CHUNKS_H

#include "Libraries/Osal/mem/mempoolLayout.h"

namespace pooltest {

// Whether every chunk is one free block from firstBlock to its end block.
inline bool everyChunkOneFreeBlock(zemMempool pool)
{
    for (ChunkRecord *c = pool->chunkList; c; c = c->next) {
        BlockHeader *first = c->firstBlock;
        if (c->lostMemSize != 0 || first->size & 1 || blockAt(first, first->size) != c->endBlock ||
            first->prevBlockSize != 1 || c->endBlock->prevBlockSize != first->size)
            return false;
    }
    return true;
}

}  // namespace pooltest

#endif
