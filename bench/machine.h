// A booted stand-in machine with the module loaded, for the length of a
// case: boot and insmod on construction, rmmod and halt on destruction.
// Tearing the machine down gives every page back at once, so a case never
// has to free a large container cell by cell.
#ifndef BENCH_MACHINE_H
#define BENCH_MACHINE_H

#include <cstdio>
#include <cstdlib>

#include "sim/harness.h"

namespace bench {

class Machine {
public:
    explicit Machine(sim::UInt32 ramBytes = 64u << 20)
    {
        sim::Options options;
        options.ramBytes = ramBytes;
        sim::boot(options);
        if (sim::insmod() != 0) {
            std::fprintf(stderr, "bench: the module did not load\n");
            std::abort();
        }
    }
    ~Machine()
    {
        sim::rmmod();
        sim::halt();
    }
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;
};

}  // namespace bench

#endif
