// The benchmark program: the module's pool, containers and services side by
// side with the libraries that a driver writer would pick instead, in one
// table of ratios.
//
//   bench                 every case, the table at the end
//   bench --smoke         one short iteration of each case (the test run)
//   bench --only KEY      the sections whose key contains KEY: alloc, hash,
//                         list, bitset, rangemap, kernel
//   bench --rounds N      side-by-side rounds (5); --seconds S: least
//                         duration of one measurement (0.02)
//   bench --no-callgrind  no simulated figures
//   bench --csv FILE      also writes every cell with its spread to FILE
// A child process of the allocation cases is started as
// "bench [options] --alloc NAME MODE ...", the callgrind child of another
// section as "bench [options] --only KEY --counting [--part J/K]" (the J-th
// of K children that share the section's cases).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench.h"

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: bench [--smoke] [--only KEY] [--rounds N] [--seconds S] [--no-callgrind] [--csv FILE]\n"
                 "  KEY: alloc, hash, list, bitset, rangemap, kernel\n");
}

std::string processor()
{
    for (const char *field : {"model name", "cpu\t"}) {
        std::ifstream cpuinfo("/proc/cpuinfo");
        std::string line;
        while (std::getline(cpuinfo, line))
            if (line.compare(0, std::strlen(field), field) == 0 && line.find(':') != std::string::npos)
                return line.substr(line.find(':') + 2);
    }
    return "unknown processor";
}

const char *build()
{
#if defined(__i386__)
    return "i386";
#elif defined(__powerpc__)
    return "ppc (under qemu-ppc)";
#else
    return "host";
#endif
}

struct Section {
    const char *key;
    void (*run)();
    int parts;  // callgrind children of the section, run at once
};

}  // namespace

int main(int argc, char **argv)
{
    bench::Options &o = bench::options();
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--smoke") {
            o.smoke = true;
        } else if (a == "--no-callgrind") {
            o.callgrind = false;
        } else if (a == "--rounds" && i + 1 < argc) {
            o.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--seconds" && i + 1 < argc) {
            o.seconds = std::atof(argv[++i]);
        } else if (a == "--only" && i + 1 < argc) {
            o.only = argv[++i];
        } else if (a == "--csv" && i + 1 < argc) {
            o.csv = argv[++i];
        } else if (a == "--counting") {
            o.counting = true;
        } else if (a == "--part" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%d/%d", &o.part, &o.parts) != 2 || o.parts < 1) {
                usage();
                return 2;
            }
        } else if (a == "--alloc") {
            return bench::allocatorChild(std::vector<std::string>(argv + i + 1, argv + argc));
        } else {
            usage();
            return 2;
        }
    }
    if (!o.counting)
        std::printf("osal benchmarks: %s build, %s, %ld host CPUs%s\n", build(), processor().c_str(),
                    sysconf(_SC_NPROCESSORS_ONLN), o.smoke ? ", smoke run (figures mean nothing)" : "");
    if (bench::wanted("alloc"))
        bench::allocationSection();
    // The lookups' callgrind work is the longest by far: it is split among
    // children that run at once, up to half the host's CPUs.
    const int hashParts = static_cast<int>(std::clamp(sysconf(_SC_NPROCESSORS_ONLN) / 2, 1L, 8L));
    const Section sections[] = {{"hash", bench::hashSection, hashParts},
                                {"list", bench::listSection, 1},
                                {"bitset", bench::bitSetSection, 1},
                                {"rangemap", bench::rangeMapSection, 1},
                                {"kernel", bench::kernelSection, 1}};
    for (const Section &s : sections) {
        if (!bench::wanted(s.key))
            continue;
        bench::simulateSection(s.key, s.parts);
        s.run();
    }
    bench::printTable();
    return 0;
}
