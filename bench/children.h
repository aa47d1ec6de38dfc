// Child processes of the benchmark: the program re-executes itself (through
// the build's emulator on a cross build, and through valgrind for
// instruction counts), so that an allocator that replaces malloc runs in a
// process of its own.
#ifndef BENCH_CHILDREN_H
#define BENCH_CHILDREN_H

#include <map>
#include <string>
#include <vector>

#include "bench.h"

namespace bench {

struct ChildResult {
    bool ok = false;        // started and exited with 0
    std::string output;     // its standard output
    std::string errors;     // its standard error
};

// Runs this program with args; environment entries NAME=value in env are
// added or replace the inherited ones; prefix is run in front (valgrind).
ChildResult runSelf(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                    const std::vector<std::string> &prefix = {});

// Runs this program with args under callgrind with its cache and branch
// simulation (the same caches on every machine: 32 KiB 8-way first level,
// 8 MiB 16-way last level), instrumentation off until the program turns it
// on; the totals of each dump that the program labelled go into counts.
// Pinned, the child runs on the host CPU that the caller runs on (its
// threads then take their turns alike in every run).
ChildResult runCounted(const std::vector<std::string> &args, const std::vector<std::string> &env,
                       std::map<std::string, Sim> &counts, bool pinned = true);

// Whether a program of that name is on the PATH.
bool onPath(const std::string &program);

}  // namespace bench

#endif
