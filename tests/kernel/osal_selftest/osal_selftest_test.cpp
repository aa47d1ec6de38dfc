// The self-test module on the desk: loading it runs its table, and every
// check must pass here as on the real kernels, with the same lines. The
// desk's /proc starts empty, so the test makes the directory that a real
// kernel has from its boot (/proc/bus) before the load, and the board's
// firmware word that the PCI check reads (its identifier, 4). The module's pools
// keep what they grew until the module's unload (contexts, pool areas), so
// what must come back is checked after both unloads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <linux/proc_fs.h>

#include "sim/harness.h"

TEST(SelfTest, EveryCheckPassesOnTheStandIn)
{
    sim::boot();
    sim::UInt32 pages = sim::pagesInUse(), records = sim::kmallocInUse();
    ASSERT_NE(create_proc_entry("bus", S_IFDIR, nullptr), nullptr);
    const sim::UInt32 board = 4;
    std::memcpy(sim::boardMemory(), &board, sizeof board);
    ASSERT_EQ(sim::insmod(), 0);
    ASSERT_EQ(sim::insmod(OSAL_DRIVER_PATH), 0);

    std::vector<std::string> results;
    for (const std::string &line : sim::logLines())
        if (line.rfind("osal selftest: ", 0) == 0)
            results.push_back(line);
    ASSERT_EQ(results.size(), 15u);
    for (std::size_t i = 0; i < 13; i++)
        EXPECT_EQ(results[i].substr(results[i].size() - 4), ": ok") << results[i];
    EXPECT_EQ(results[13], "osal selftest: 13 passed, 0 failed");
    EXPECT_EQ(results[14], "osal selftest: done");

    sim::run();
    sim::rmmod(OSAL_DRIVER_PATH);
    sim::rmmod();
    remove_proc_entry("bus", nullptr);
    EXPECT_EQ(sim::procTree(), std::vector<std::string>()) << "the checks' /proc directories are left";
    EXPECT_EQ(sim::pagesInUse(), pages);
    EXPECT_EQ(sim::kmallocInUse(), records);
    sim::halt();
}
