// The module loader on a small module of its own: entry points, the export
// table, and pristine static data at every load.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "osal/mempool.h"
#include "sim/harness.h"
#include "support/machine.h"

namespace {

// The sample module lies beside the test executable.
std::string sampleModule()
{
    // readlink writes no terminating zero, so one byte is held back for the one stored at
    // path[length].
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "libplatform_sample_module.so";
    path[length] = '\0';
    std::string exe(path);
    // Keeps the directory with its slash: /build/tests/run gives /build/tests/ and then the
    // module's file name.
    return exe.substr(0, exe.rfind('/') + 1) + "libplatform_sample_module.so";
}

// The module's data as the host sees it, whether or not it is loaded.
int *sampleData(const char *name)
{
    // RTLD_NOLOAD finds the library only if it is already in the process, so a test must have
    // called insmod once before it dereferences the result. The library stays in the process after
    // rmmod, which is why the data can still be read then.
    void *handle = dlopen(sampleModule().c_str(), RTLD_NOW | RTLD_NOLOAD);
    return handle == nullptr ? nullptr : static_cast<int *>(dlsym(handle, name));
}

class Loader : public BootedMachine {
protected:
    std::string module = sampleModule();
};

TEST_F(Loader, InsmodRunsInitModuleAndRegistersTheExports)
{
    EXPECT_EQ(sim::symbol("sampleValue"), nullptr);
    ASSERT_EQ(sim::insmod(module.c_str()), 0);
    EXPECT_EQ(sim::logLines(), std::vector<std::string>{"sample: load 1"});
    auto value = reinterpret_cast<int (*)()>(sim::symbol("sampleValue"));
    ASSERT_NE(value, nullptr);
    // sampleValue returns 40 + sampleLoads, and init_module has raised sampleLoads to 1, so 41
    // shows that init ran before this call.
    EXPECT_EQ(value(), 41);
    // For data, symbol gives the address of the module's own variable, not a copy.
    EXPECT_EQ(sim::symbol("sampleLoads"), sampleData("sampleLoads"));
    EXPECT_EQ(sim::symbol("init_module"), nullptr) << "only exported names are found";
    EXPECT_EQ(sim::symbol("noSuchSymbol"), nullptr);
    sim::rmmod(module.c_str());
    EXPECT_EQ(sim::logLines().back(), "sample: unload");
    EXPECT_EQ(sim::symbol("sampleValue"), nullptr);
}

TEST_F(Loader, EveryLoadStartsFromPristineData)
{
    // Without the reset between the rounds, the second load would count to 2 and log "sample: load
    // 2".
    for (int load = 0; load < 2; load++) {
        ASSERT_EQ(sim::insmod(module.c_str()), 0);
        EXPECT_EQ(*sampleData("sampleLoads"), 1);
        EXPECT_EQ(*sampleData("sampleScratch"), 7);
        sim::rmmod(module.c_str());
        EXPECT_EQ(*sampleData("sampleLoads"), 0) << "initialised data is back";
        EXPECT_EQ(*sampleData("sampleScratch"), 0) << "zero-filled data is back";
    }
    EXPECT_EQ(sim::logLines(),
              (std::vector<std::string>{"sample: load 1", "sample: unload", "sample: load 1", "sample: unload"}));
}

TEST(LoaderCycle, BootPutsBackTheDataOfAModuleLeftLoaded)
{
    std::string module = sampleModule();
    sim::boot();
    ASSERT_EQ(sim::insmod(module.c_str()), 0);
    *sampleData("sampleScratch") = 99;
    // The machine halts with the module still loaded, so no rmmod has put the data back. The 99 is
    // neither the initial 0 nor the 7 of init_module, and only a reset explains the zero read
    // after the next boot.
    sim::halt();
    sim::boot();
    EXPECT_EQ(*sampleData("sampleLoads"), 0);
    EXPECT_EQ(*sampleData("sampleScratch"), 0);
    EXPECT_EQ(sim::symbol("sampleValue"), nullptr) << "a new machine has no module loaded";
    ASSERT_EQ(sim::insmod(module.c_str()), 0);
    EXPECT_EQ(sim::logLines(), std::vector<std::string>{"sample: load 1"});
    sim::rmmod(module.c_str());
    sim::halt();
}

TEST_F(Loader, AModuleWhoseInitFailsIsNotLoaded)
{
    // The first load brings the library into the process, without which sampleData would return
    // null. The -12 is set after the unload and must survive until init_module returns it.
    ASSERT_EQ(sim::insmod(module.c_str()), 0);
    sim::rmmod(module.c_str());
    *sampleData("sampleInitResult") = -12;
    EXPECT_EQ(sim::insmod(module.c_str()), -12);
    EXPECT_EQ(sim::symbol("sampleValue"), nullptr);
    EXPECT_EQ(*sampleData("sampleInitResult"), 0) << "the failed load left no data behind";
    // The failed init had already counted sampleLoads to 1, so "load 1" here again shows that its
    // data was reset.
    EXPECT_EQ(sim::insmod(module.c_str()), 0);
    EXPECT_EQ(sim::logLines().back(), "sample: load 1");
    sim::rmmod(module.c_str());
}

// The module itself: each machine finds it as before its first load,
// whether the last machine unloaded it or not.
TEST(LoaderOsal, EveryMachineStartsTheModuleAfresh)
{
    std::string firstLoadLog;
    // Cycle 1 follows a machine that unloaded the module and cycle 2 one that halted with it
    // loaded. Both must produce the log of cycle 0.
    for (int cycle = 0; cycle < 3; cycle++) {
        sim::boot();
        EXPECT_EQ(zemDefaultMemPool, nullptr) << "cycle " << cycle;
        ASSERT_EQ(sim::insmod(), 0);
        EXPECT_NE(zemDefaultMemPool, nullptr);
        if (cycle == 0)
            firstLoadLog = sim::log();
        EXPECT_EQ(sim::log(), firstLoadLog) << "cycle " << cycle;
        if (cycle != 1) {
            sim::rmmod();
            EXPECT_EQ(sim::pagesInUse(), 0u);
            EXPECT_EQ(sim::kmallocInUse(), 0u);
        }
        sim::halt();
    }
}

using LoaderDeath = Loader;

TEST_F(LoaderDeath, LoadingTwiceOrUnloadingWhatIsNotLoadedIsABug)
{
    // A death test runs its statement in a child process, so the machine here lives on, and the
    // module loaded below can still be unloaded normally.
    EXPECT_DEATH(sim::rmmod(module.c_str()), "BUG: rmmod of .*libplatform_sample_module.so, which is not loaded");
    ASSERT_EQ(sim::insmod(module.c_str()), 0);
    EXPECT_DEATH(sim::insmod(module.c_str()), "BUG: insmod of .*, which is loaded");
    sim::rmmod(module.c_str());
}

TEST_F(LoaderDeath, AMissingModuleIsABug)
{
    EXPECT_DEATH(sim::insmod("libno-such-module.so"), "BUG: cannot open module libno-such-module.so");
}

}  // namespace
