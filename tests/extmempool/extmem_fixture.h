// Shared pieces of the external-pool suites: a loaded module, the pool of
// the worked example, checks of the records the pool leaves, and a check
// of the pool's bookkeeping against its invariants.
#ifndef TESTS_EXTMEMPOOL_FIXTURE_H
#define TESTS_EXTMEMPOOL_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/machine.h"
#include "support/records.h"

#include "osal/errors.h"
#include "osal/extmempool.h"
#include "osal/runtime.h"
#include "Libraries/Osal/mem/extMempoolLayout.h"

namespace extmem {

constexpr const char *kUnit = "source/Libraries/Osal/mem/zemExtMempool";

// The error stack holds exactly one record: ("ExtMem", code, "file <unit>,\tline <n>\t<tail>").
inline ::testing::AssertionResult raised(UInt32 code, const std::string &tail)
{
    return support::isOnlyRecord("ExtMem", code, kUnit, tail);
}

// The runs of the big pool as the table holds them now: +length free, -length allocated.
inline std::vector<Int32> runs(const zemExtMempool pool)
{
    std::vector<Int32> out;
    const BigMempool &big = pool->bigMempool;
    for (UInt32 i = 0; i < big.nbBuffers;) {
        Int32 e = big.runTable[i];
        out.push_back(e);
        if (e == 0)
            break;
        i += e > 0 ? UInt32(e) : UInt32(-e);
    }
    return out;
}

// The invariants of the pool's bookkeeping: the runs tile the granules
// exactly, the free-buffer counts match the maps, and the number of
// allocations matches what the caller holds.
inline ::testing::AssertionResult consistent(const zemExtMempool pool, UInt32 held)
{
    for (UInt32 k = 0; k < pool->nbSubMempools; k++) {
        const SubMempool &sub = pool->subMempools[k];
        UInt32 free = 0;
        for (UInt32 i = 0; i < sub.nbBuffers; i++) {
            if (sub.bufferMap[i] != 0 && sub.bufferMap[i] != SUB_BUFFER_IN_USE)
                return ::testing::AssertionFailure() << "sub-pool " << k << " map byte " << i << " is "
                                                     << int(sub.bufferMap[i]);
            free += sub.bufferMap[i] == 0;
        }
        if (free != sub.nbFreeBuffers)
            return ::testing::AssertionFailure() << "sub-pool " << k << " counts " << sub.nbFreeBuffers
                                                 << " free buffers, its map " << free;
    }
    UInt32 covered = 0;
    for (Int32 e : runs(pool)) {
        if (e == 0)
            return ::testing::AssertionFailure() << "a run of length 0 at granule " << covered;
        covered += e > 0 ? UInt32(e) : UInt32(-e);
    }
    if (covered != pool->bigMempool.nbBuffers)
        return ::testing::AssertionFailure() << "the runs cover " << covered << " of "
                                             << pool->bigMempool.nbBuffers << " granules";
    if (pool->allocated != held)
        return ::testing::AssertionFailure() << "allocated is " << pool->allocated << ", " << held
                                             << " allocations are held";
    return ::testing::AssertionSuccess();
}

// A loaded module with the pool of the worked example: 0x100000 bytes from
// 0x100000, three sub-pools from 64-byte buffers, granules of 4096 bytes.
// Sub-pools end at 0x101000, 0x103000 and 0x107000; 249 granules follow.
class ExamplePool : public LoadedModule {
protected:
    void SetUp() override
    {
        LoadedModule::SetUp();
        ASSERT_EQ(zemExtMempoolCreate(0x100000, 0x100000, 3, 6, 12, &pool), 0u);
    }
    void TearDown() override
    {
        zemExtMempoolDelete(pool);
        LoadedModule::TearDown();
    }

    UInt32 malloc(UInt32 size)
    {
        UInt32 address = 0xDEADBEEF;
        EXPECT_EQ(zemExtMempoolMalloc(pool, size, &address), 0u);
        return address;
    }
    UInt32 align(UInt32 size, UInt32 alignement)
    {
        UInt32 address = 0xDEADBEEF;
        EXPECT_EQ(zemExtMempoolAlign(pool, size, alignement, &address), 0u);
        return address;
    }

    zemExtMempool pool = nullptr;
};

}  // namespace extmem

#endif
