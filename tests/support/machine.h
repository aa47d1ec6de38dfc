// Fixtures that boot the stand-in kernel around each test.
#ifndef TESTS_SUPPORT_MACHINE_H
#define TESTS_SUPPORT_MACHINE_H

#include <gtest/gtest.h>

#include "sim/harness.h"

// A booted machine without the module loaded; the test body runs as "init".
class BootedMachine : public ::testing::Test {
protected:
    void SetUp() override { sim::boot(options()); }
    void TearDown() override { sim::halt(); }
    virtual sim::Options options() const { return sim::Options(); }
};

// A booted machine with the module loaded; unload must give back every
// page and kmalloc record that the load took.
class LoadedModule : public BootedMachine {
protected:
    void SetUp() override
    {
        BootedMachine::SetUp();
        pagesBefore_ = sim::pagesInUse();
        kmallocBefore_ = sim::kmallocInUse();
        ASSERT_EQ(sim::insmod(), 0);
    }
    void TearDown() override
    {
        sim::rmmod();
        EXPECT_EQ(sim::pagesInUse(), pagesBefore_) << "pages leaked by load and unload";
        EXPECT_EQ(sim::kmallocInUse(), kmallocBefore_) << "kmalloc records leaked by load and unload";
        BootedMachine::TearDown();
    }

private:
    sim::UInt32 pagesBefore_ = 0;
    sim::UInt32 kmallocBefore_ = 0;
};

#endif
