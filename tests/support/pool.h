// The default pool seen from the tests: its usage, a fixture that checks
// that every test gives back what it took, the one way to leave the pool
// without a free block, and a call under a handler of the test's own (so
// that the fatal end of an exhausted pool can be observed).
#ifndef TESTS_SUPPORT_POOL_H
#define TESTS_SUPPORT_POOL_H

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "support/machine.h"

#include "osal/mempool.h"
#include "osal/runtime.h"
#include "support/raises.h"

namespace support {

// Bytes and blocks in use in the default pool, chunk end blocks left out
// (the pool may grow by chunks during a test): what the module's records
// occupy.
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

// The module loaded; every test must delete what it made: at the end the
// default pool is sound and back at its usage after load. The log starts
// empty.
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

// Takes every free block of the default pool: afterwards any allocation
// needs growth (make it fail with sim::failAfter). The growth that ends the
// filling is refused through the kernel heap (poolMalloc gets no record).
// Holes of chosen request sizes are taken first and given back at the end
// of fill, each between blocks in use so that it stays a free block of its
// own. release (or the destructor) gives the blocks back.
class PoolFill {
public:
    explicit PoolFill(std::vector<UInt32> holeRequests = {}) : requests_(std::move(holeRequests)) {}
    PoolFill(const PoolFill &) = delete;
    PoolFill &operator=(const PoolFill &) = delete;
    ~PoolFill() { release(); }

    void fill()
    {
        for (UInt32 request : requests_) {
            holes_.push_back(zemMempoolMalloc(zemDefaultMemPool, request));
            blocks_.push_back(zemMempoolMalloc(zemDefaultMemPool, 0));
        }
        sim::failAfter(sim::Fault::Kmalloc, 1);
        for (;;) {
            Pointer block = zemMempoolMalloc(zemDefaultMemPool, 0);
            if (!block)
                break;
            blocks_.push_back(block);
            if (blocks_.size() > 1000000) {
                ADD_FAILURE() << "the default pool never ran out";
                break;
            }
        }
        sim::clearFaults();
        for (Pointer hole : holes_)
            zemMempoolFree(hole);
        holes_.clear();
    }

    void release()
    {
        for (Pointer block : blocks_)
            zemMempoolFree(block);
        blocks_.clear();
    }

private:
    std::vector<UInt32> requests_;
    std::vector<Pointer> holes_;
    std::vector<Pointer> blocks_;
};

}  // namespace support

#endif
