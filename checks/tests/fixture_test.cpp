// The driver-test fixture on a driver that the loader must refuse: one that
// imports the C library's malloc, which no kernel offers. The loader
// refuses it before opening it, with the kernel's line, and nothing of it
// is left behind.
#include <gmock/gmock.h>

#include <cerrno>

#include <sim/driver_test.h>

namespace {

class Fixture : public sim::DriverTest {
protected:
    const char *driverPath() const override { return path_; }
    const char *path_ = OSAL_DRIVER_PATH;
};

TEST_F(Fixture, RefusesADriverThatImportsWhatNoKernelOffers)
{
    unloadDriver();
    path_ = REFUSED_DRIVER_PATH;
    sim::clearLog();
    EXPECT_EQ(loadDriver(), -ENOENT);
    EXPECT_THAT(sim::logLines(), testing::ElementsAre("bad_driver: Unknown symbol malloc"));
    EXPECT_EQ(loadFailure(), "refused bad_driver: Unknown symbol malloc\n");
    EXPECT_THAT(leaks(), testing::IsEmpty());
    // Refused again at the next load: the import check runs at every insmod.
    EXPECT_EQ(loadDriver(), -ENOENT);
}

TEST_F(Fixture, LoadsADriverWhoseImportsTheModuleAndTheKernelOffer)
{
    sim::ModuleFile file;
    std::string error;
    ASSERT_TRUE(sim::readModuleFile(OSAL_DRIVER_PATH, file, error)) << error;
    EXPECT_THAT(file.imports, testing::Contains("osalThreadCreateWithName"));
    EXPECT_THAT(sim::unknownSymbols(file), testing::IsEmpty());
}

}  // namespace
