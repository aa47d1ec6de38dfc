// What the fuzz harnesses share: the machine they run on, the reading of an
// input as a sequence of operations, and the check that stops a run.
//
// Each harness defines LLVMFuzzerTestOneInput: one input is one sequence of
// operations on a fresh structure, checked against a simple model after
// every step. The same body serves libFuzzer (scripts/fuzz.sh) and the
// replay of replay_main.cpp in the ordinary test command.
#ifndef TESTS_FUZZ_FUZZ_H
#define TESTS_FUZZ_FUZZ_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <vector>

#include "sim/harness.h"

#include "osal/mempool.h"
#include "osal/runtime.h"
#include "support/raises.h"

namespace fuzz {

// The bytes of an input, read from the front; zeros once they run out.
class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t word()
    {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; i++)
            w = w << 8 | byte();
        return w;
    }
    // A number below n (n > 0), from as many bytes as n needs.
    std::uint32_t below(std::uint32_t n)
    {
        std::uint32_t w = byte();
        if (n > 0x100)
            w = w << 8 | byte();
        if (n > 0x10000)
            w = w << 16 | (std::uint32_t)byte() << 8 | byte();
        return w % n;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Stops the run when a property fails: libFuzzer keeps the input, the
// replay reports it.
inline void require(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz: %s\n", what);
        std::abort();
    }
}

// The machine booted and the module loaded, once per process (until its exit).
inline void machineUp()
{
    static bool up = false;
    if (!up) {
        sim::boot();
        require(sim::insmod() == 0, "the module does not load");
        // Unloaded and halted at the exit, so that a leak check sees only what a sequence kept.
        std::atexit([] {
            sim::rmmod();
            sim::halt();
        });
        up = true;
    }
}

// Bytes and blocks in use in the default pool, chunk end blocks left out
// (the pool may grow): what a sequence must give back.
inline std::uint64_t defaultPoolUse()
{
    MempoolInfo info{};
    require(zemMempoolGetInfo(zemDefaultMemPool, &info) == 0, "the default pool is damaged");
    return (std::uint64_t)(info.usedSize - 16 * info.nbChunks) << 32 | (info.nbUsedBlocks - info.nbChunks);
}

// The default pool left without a free block and unable to grow: every
// allocation from it gives null until release.
class FullPool {
public:
    FullPool()
    {
        sim::failAfter(sim::Fault::Kmalloc, 1);
        while (Pointer block = zemMempoolMalloc(zemDefaultMemPool, 0))
            blocks_.push_back(block);
        sim::clearFaults();
        sim::failAfter(sim::Fault::Pages, 1);
    }
    FullPool(const FullPool &) = delete;
    FullPool &operator=(const FullPool &) = delete;
    ~FullPool() { release(); }
    void release()
    {
        sim::clearFaults();
        for (Pointer block : blocks_)
            zemMempoolFree(block);
        blocks_.clear();
    }

private:
    std::vector<Pointer> blocks_;
};

using support::raises;

}  // namespace fuzz

#endif
