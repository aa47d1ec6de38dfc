// Shared by the string builder, bit set and range map suites: a loaded
// module whose default pool must be back at its usage after load when the
// test ends, a call with a handler of the test's own (so that the fatal
// exhaustion of the pool can be observed), and a way to exhaust the pool.
#ifndef TESTS_POOL_FIXTURE_H
#define TESTS_POOL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "support/machine.h"

#include "osal/mempool.h"
#include "osal/runtime.h"

namespace pooled {

inline Pointer P(UInt32 word) { return reinterpret_cast<Pointer>(static_cast<std::uintptr_t>(word)); }
inline UInt32 W(const void *p) { return static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(p)); }

// Bytes and blocks in use in the default pool, chunk end blocks left out
// (the pool may grow by chunks during a test).
struct PoolUsage {
    UInt32 bytes;
    UInt32 blocks;
    bool operator==(const PoolUsage &other) const { return bytes == other.bytes && blocks == other.blocks; }
};

inline std::ostream &operator<<(std::ostream &out, const PoolUsage &usage)
{
    return out << usage.bytes << " bytes in " << usage.blocks << " blocks";
}

inline PoolUsage poolUsage()
{
    MempoolInfo info{};
    EXPECT_EQ(zemMempoolGetInfo(zemDefaultMemPool, &info), 0u);
    return PoolUsage{info.usedSize - 16 * info.nbChunks, info.nbUsedBlocks - info.nbChunks};
}

// Every test must delete what it made: the pool ends sound and at its baseline.
class PooledTest : public LoadedModule {
protected:
    void SetUp() override
    {
        LoadedModule::SetUp();
        baseline_ = poolUsage();
        sim::clearLog();
    }
    void TearDown() override
    {
        sim::clearFaults();
        EXPECT_EQ(zemMempoolCheck(zemDefaultMemPool), 0u) << "the default pool is damaged";
        EXPECT_EQ(poolUsage(), baseline_) << "pool blocks leaked";
        LoadedModule::TearDown();
    }

private:
    PoolUsage baseline_{};
};

// Runs body(data) on a context of its own with a handler installed; true
// when the body ended by a long jump (a fatal message) instead of
// returning. The body must hold no object with a destructor.
inline bool raises(void (*body)(void *), void *data)
{
    ThreadContext *context = nullptr;
    EXPECT_EQ(mirkNewContext(0, &context), 0);
    context->nativeThread = zemCurrentNativeThread();
    zemPushThreadContext(context);
    JumpBuffer buffer;
    volatile bool raised = true;
    context->handler = &buffer;
    if (_ppcsetjmp(&buffer) == 0) {
        body(data);
        raised = false;
    }
    context->handler = nullptr;
    EXPECT_EQ(zemPopThreadContext(context->nativeThread), context);
    mirkDeleteContext(0, context);
    return raised;
}

// Takes blocks of size bytes from the default pool until it can give no
// more without growing, then makes its next growth fail: the next request
// of size bytes or more gets null. Free the blocks with release.
inline std::vector<Pointer> exhaust(UInt32 size)
{
    std::vector<Pointer> taken;
    sim::failAfter(sim::Fault::Pages, 1);
    for (Pointer block; (block = zemMempoolMalloc(zemDefaultMemPool, size)) != nullptr;) {
        taken.push_back(block);
        if (taken.size() > 1000000) {
            ADD_FAILURE() << "the default pool never ran out";
            break;
        }
    }
    sim::failAfter(sim::Fault::Pages, 1);
    return taken;
}

inline void release(const std::vector<Pointer> &blocks)
{
    for (Pointer block : blocks)
        zemMempoolFree(block);
}

// A small deterministic generator for the model-based tests.
class Random {
public:
    explicit Random(UInt32 seed) : state_(seed * 2654435761u + 1) {}
    UInt32 next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // 0 .. bound - 1 (bound > 0)
    UInt32 below(UInt32 bound) { return next() % bound; }

private:
    UInt32 state_;
};

}  // namespace pooled

#endif
