// The printout of an external pool.
#include <string>
#include <vector>

#include "extmem_fixture.h"

namespace {

using Printout = extmem::ExamplePool;

TEST_F(Printout, FreshPool)
{
    // Drops what boot, load and pool creation logged, since the comparison below takes in the
    // whole log.
    sim::clearLog();
    zemExtMempoolPrint(pool);
    // The start addresses follow from the sizes before them: 64 buffers of 64 bytes fill 0x1000,
    // 32 of 256 fill 0x2000 and 16 of 1024 fill 0x4000, which puts the big pool at 0x107000. The
    // remaining 0xF9000 bytes are 1019904, or 249 buffers of 4096.
    EXPECT_EQ(sim::logLines(), (std::vector<std::string>{
                                   "EXT MEMPOOL INFO start 0x100000 , size 1048576, allocated 0",
                                   "SubMempool 0 start 0x100000 bufferSize 64 nb Total buffers 64 nb Free Buffers 64",
                                   "SubMempool 1 start 0x101000 bufferSize 256 nb Total buffers 32 nb Free Buffers 32",
                                   "SubMempool 2 start 0x103000 bufferSize 1024 nb Total buffers 16 nb Free Buffers 16",
                                   "BigMempool : start 0x107000 bufferSize 4096 nb Total buffers 249 nb Free Buffers 249",
                                   "BigMempool : biggest free size 1019904 , biggest size allocated 0",
                                   "Total Mempool Free size 1048576",
                               }));
}

// Two neighbouring free runs are printed as they stand, unmerged.
TEST_F(Printout, ShowsFreeRunsSideBySideUnmerged)
{
    malloc(100);
    // Taken one after the other from the untouched big pool, so that the two runs freed below are
    // neighbours.
    UInt32 a = malloc(4096), b = malloc(4096);
    // Uses up the other 247 of the 249 big buffers, which leaves a and b as the big pool's only
    // free runs once they are freed.
    malloc(247 * 4096);
    ASSERT_EQ(zemExtMempoolFree(pool, a), 0u);
    ASSERT_EQ(zemExtMempoolFree(pool, b), 0u);
    sim::clearLog();
    zemExtMempoolPrint(pool);
    // The biggest free size stays 4096 although 8192 neighbouring bytes are free. The total is
    // 4096 + 31 * 256 + 16384 + 2 * 4096 = 36608, and the two allocations still counted are the
    // 100 bytes and the 247 buffers.
    EXPECT_EQ(sim::logLines(), (std::vector<std::string>{
                                   "EXT MEMPOOL INFO start 0x100000 , size 1048576, allocated 2",
                                   "SubMempool 0 start 0x100000 bufferSize 64 nb Total buffers 64 nb Free Buffers 64",
                                   "SubMempool 1 start 0x101000 bufferSize 256 nb Total buffers 32 nb Free Buffers 31",
                                   "SubMempool 2 start 0x103000 bufferSize 1024 nb Total buffers 16 nb Free Buffers 16",
                                   "BigMempool : start 0x107000 bufferSize 4096 nb Total buffers 249 nb Free Buffers 2",
                                   "BigMempool : biggest free size 4096 , biggest size allocated 1011712",
                                   "Total Mempool Free size 36608",
                               }));
}

TEST(PrintoutWithoutSubPools, PrintsOnlyTheBigPool)
{
    // This test does not use the fixture, so it boots, loads and cleans up by itself.
    sim::boot();
    ASSERT_EQ(sim::insmod(), 0);
    zemExtMempool pool = nullptr;
    ASSERT_EQ(zemExtMempoolCreate(0x80000000u, 0x8000, 0, 0, 12, &pool), 0u);
    UInt32 address = 0;
    ASSERT_EQ(zemExtMempoolMalloc(pool, 8192, &address), 0u);
    sim::clearLog();
    zemExtMempoolPrint(pool);
    // 0x8000 bytes make 8 buffers of 4096; the 8192 bytes take 2 of them and leave 6, or 24576
    // bytes.
    EXPECT_EQ(sim::logLines(), (std::vector<std::string>{
                                   "EXT MEMPOOL INFO start 0x80000000 , size 32768, allocated 1",
                                   "BigMempool : start 0x80000000 bufferSize 4096 nb Total buffers 8 nb Free Buffers 6",
                                   "BigMempool : biggest free size 24576 , biggest size allocated 8192",
                                   "Total Mempool Free size 24576",
                               }));
    zemExtMempoolDelete(pool);
    sim::rmmod();
    sim::halt();
}

}  // namespace
