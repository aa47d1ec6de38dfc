// A crash in a task of a test on the harness is reported like an oops
// before the process dies of the signal: the kind and address, the task,
// the faulting instruction and its callers, what the address is, and the
// last lines of the kernel log.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "osal.h"
#include "sim/check.h"
#include "sim/harness.h"
#include "support/kernel_calls.h"
#include "support/machine.h"
#include "support/pool.h"

namespace {

using OopsDeath = LoadedModule;

// Carries the address to the crashing task. Being volatile, it keeps the compiler from knowing the
// address and changing the bad write.
volatile std::uintptr_t target;

// Must not be inlined: the expected report names store as the faulting instruction's function and
// as frame #0.
__attribute__((noinline)) void store(std::uintptr_t address)
{
    *reinterpret_cast<volatile UInt32 *>(address) = 1;
}

// Meant for the child process of a death test. The task prints a line first, so that the report
// has a log line to show, and it does not get to the write before sim::run lets it.
void crashAt(std::uintptr_t address)
{
    target = address;
    sim::spawn("crasher", [] {
        __SYSLOG("about to write\n");
        store(target);
        return 0;
    });
    sim::run();
}

// Never reached: the recursion ends on the task's exhausted stack.
volatile UInt32 bottom = 0xFFFFFFFFu;

// Uses up the stack through real nested calls. The addition after the inner call keeps the
// compiler from turning the recursion into a loop, and the volatile array makes each frame take at
// least 256 bytes.
__attribute__((noinline)) UInt32 descend(UInt32 depth)
{
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth == bottom)
        return 0;
    return descend(depth + 1) + static_cast<UInt32>(frame[0]);
}

// A handler could not run on the stack that has just run out, so getting any report at all shows
// that it has a stack of its own.
TEST_F(OopsDeath, AnExhaustedTaskStackIsReportedOnTheAlternateStack)
{
    EXPECT_EXIT(
        {
            sim::spawn("deep", [] { return static_cast<int>(descend(0)); });
            sim::run();
        },
        ::testing::KilledBySignal(SIGSEGV),
        "Oops: SIGSEGV \\(invalid memory access\\) at address 0x[0-9a-f]+ in task \"deep\"\\([0-9]+\\)\n"
        "  faulting instruction: [^\n]*descend[^\n]*\n"
        "(.*\n)*"
        "  address 0x[0-9a-f]+: nothing \\(no mapping\\), next to the stack pointer 0x[0-9a-f]+: the task's stack "
        "is exhausted\n");
}

TEST_F(OopsDeath, ANullWriteIsReportedWithTheTaskTheBacktraceAndTheLog)
{
#ifdef OSAL_CHECKING
    GTEST_SKIP() << "the checking build keeps AddressSanitizer's fault handler";
#endif
    // Address 8 is not null itself but lies in the null page, like a member reached through a null
    // pointer. The report must give the exact address and still call it the null page.
    EXPECT_EXIT(crashAt(8), ::testing::KilledBySignal(SIGSEGV),
                "Oops: SIGSEGV \\(invalid memory access\\) at address 0x00000008 in task \"crasher\"\\([0-9]+\\)\n"
                "  faulting instruction: [^\n]*store[^\n]*\\+0x[0-9a-f]+ \\(tests/platform/oops_test.cpp:[0-9]+\\)\n"
                "  backtrace:\n"
                "    #0 [^\n]*store[^\n]*\n"
                "    #1 [^\n]*oops_test.cpp[^\n]*\n"
                "(    #[0-9]+ [^\n]*\n)*"
                "  address 0x00000008: nothing \\(the null page\\)\n"
                "  last lines of the kernel log:\n"
                "    about to write\n");
}

using AddressDescription = BootedMachine;

TEST_F(AddressDescription, NamesWhatAnAddressIs)
{
    // Order 1 gives two pages, so area + 4096 + 12 below falls into page 1 of the area.
    unsigned long area = __get_free_pages(0, 1);
    ASSERT_NE(area, 0ul);
    const unsigned char *ram = reinterpret_cast<const unsigned char *>(0xC0000000u);
    struct Case {
        const void *address;
        std::string named;
    };
    char areaText[80];
    std::snprintf(areaText, sizeof areaText, "a RAM page in use, page 1 of an area of 2 at 0x%08lx", area);
    const Case cases[] = {
        {reinterpret_cast<const void *>(8), "nothing (the null page)"},
        {ram + 4096, "a RAM page of the kernel's own image"},
        {ram + (32u << 20), "a free RAM page"},
        {reinterpret_cast<const void *>(area + 4096 + 12), areaText},
        {sim::boardMemory() + 0x104, "the board's window (bus address 0x80000104)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sim::check::describeAddress(c.address), c.named);
    free_pages(area, 1);
}

using PoolAddressDescription = support::PooledTest;

// Pads to eight digits, the form in which describeAddress prints addresses.
std::string hex(const void *address)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%08lx", reinterpret_cast<unsigned long>(address));
    return text;
}

TEST_F(PoolAddressDescription, NamesTheDefaultPoolBlockAndWhetherItIsInUse)
{
    unsigned char *before = static_cast<unsigned char *>(zemMempoolMalloc(zemDefaultMemPool, 40));
    unsigned char *freed = static_cast<unsigned char *>(zemMempoolMalloc(zemDefaultMemPool, 100));
    // The used blocks on both sides keep the freed one from merging with free memory, so its size
    // stays 104, the 100 bytes asked rounded up.
    unsigned char *after = static_cast<unsigned char *>(zemMempoolMalloc(zemDefaultMemPool, 40));
    zemMempoolFree(freed);
    // Offset 39 is the last of the 40 bytes and still counts as inside.
    EXPECT_EQ(sim::check::describeAddress(before + 39),
              "inside the used block " + hex(before) + " of 40 bytes of the default pool");
    // Eight bytes before the block lies within its 16-byte header.
    EXPECT_EQ(sim::check::describeAddress(after - 8),
              "in the header of the used block " + hex(after) + " of 40 bytes of the default pool");
    EXPECT_EQ(sim::check::describeAddress(freed + 50),
              "inside the free block " + hex(freed) + " of 104 bytes of the default pool");
    zemMempoolFree(before);
    zemMempoolFree(after);
}

TEST_F(PoolAddressDescription, NamesTheProcessOfAUserMapping)
{
    UInt32 window = mirkMapPciAreaToUser(sim::boardBusAddress(), 4096);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(sim::check::describeAddress(reinterpret_cast<const void *>(std::uintptr_t{window} + 16)),
              "a user mapping of process 1");
    EXPECT_EQ(mirkUnmapPciAreaFromUser(window, 4096), 0u);
    // The same address is described again after the unmapping, so the answer must come from the
    // current mappings.
    EXPECT_EQ(sim::check::describeAddress(reinterpret_cast<const void *>(std::uintptr_t{window} + 16)),
              "nothing (no mapping)");
}

}  // namespace
