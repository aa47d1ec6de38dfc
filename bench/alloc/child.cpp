// The allocator child process: runs the allocation workloads with one
// allocator and prints its figures, one per line ("<figure> <workload>
// <value>"), for the parent to collect.
//
// Modes: "time" gives ns per step of every workload, then the p99.9 and the
// maximum latency of one call in each ring but the scaling ones;
// "footprint <ring>" gives the peak resident bytes that the ring added over
// its peak live bytes (a fresh process per ring, so that no earlier
// workload's heap counts); "callgrind" runs every workload but the scaling
// rings for n steps under the simulation uncounted (the steady state), then
// n and 2n steps counted, and dumps the counts of each, labelled
// "<workload> <1|2>", so that the parent takes the difference over n steps.
#include <dlfcn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "alloc/allocators.h"
#include "alloc/workloads.h"
#include "bench.h"


namespace bench {

namespace alloc {

const std::vector<Shape> &shapes()
{
    static const std::vector<Shape> list = {
        {"small", "small ring, 4096 live of 24-512 B", 4096, 24, 512, false, false, false},
        {"large", "large ring, 1024 live of 513-8192 B", 1024, 513, 8192, false, false, false},
        {"aligned", "aligned ring, 1024 live, 24-1024 B at 64-4096", 1024, 24, 1024, true, false, false},
        {"realloc", "realloc ring, 256 growing by 8-512 B to 8 KiB", 256, 8, 512, false, true, false},
        {"small256", "small ring, 256 live", 256, 24, 512, false, false, true},
        {"small1K", "small ring, 1024 live", 1024, 24, 512, false, false, true},
        {"small16K", "small ring, 16384 live", 16384, 24, 512, false, false, true},
        {"small64K", "small ring, 65535 live", 65535, 24, 512, false, false, true},
    };
    return list;
}

const std::vector<Step> &stepsOf(const Shape &shape)
{
    static std::vector<std::vector<Step>> cache(shapes().size());
    std::size_t index = static_cast<std::size_t>(&shape - shapes().data());
    std::vector<Step> &steps = cache[index];
    if (steps.empty()) {
        std::uint32_t x = 0x9E3779B9u ^ static_cast<std::uint32_t>(index * 0x85EBCA6Bu);
        auto next = [&x] { return xorshift(x); };
        steps.resize(1u << 16);
        for (Step &st : steps) {
            st.slot = static_cast<std::uint16_t>(next() % shape.slots);
            st.size = static_cast<std::uint16_t>(shape.minSize + next() % (shape.maxSize - shape.minSize + 1));
            st.alignment = static_cast<std::uint16_t>(64u << (next() % 7));
        }
    }
    return steps;
}

namespace {

// The process's resident memory but its files' pages: anonymous and
// shared memory (the stand-in's RAM is a shared mapping), without the
// pages of the program and its libraries, which the host maps around a
// fault as far as they happen to be in its page cache, a figure that moves
// from run to run.
std::size_t residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    std::size_t kib = 0;
    while (std::getline(status, line))
        if (line.compare(0, 8, "RssAnon:") == 0 || line.compare(0, 9, "RssShmem:") == 0)
            kib += std::stoul(line.substr(line.find(':') + 1));
    return kib * 1024;
}

void print(const char *figure, const char *workload, double value)
{
    std::printf("%s %s %.6g\n", figure, workload, value);
}

template <class A>
void timeAll()
{
    HotPair<A> hot{true};
    HotPair<A> empty{false};
    print("ns", "hot", measure([&](std::uint64_t n) { return timeSteps(hot, n); }));
    print("ns", "hotEmpty", measure([&](std::uint64_t n) { return timeSteps(empty, n); }));
    for (const Shape &shape : shapes()) {
        Ring<A> ring(shape);
        print("ns", shape.key, measure([&](std::uint64_t n) { return timeSteps(ring, n); }));
    }
    // Latencies: every call of a run of steps timed on its own.
    print("tick", "resolution", tickResolution());
    for (const Shape &shape : shapes()) {
        if (shape.scaling)
            continue;
        Ring<A> ring(shape);
        std::uint64_t n = options().smoke ? 2 : 64u * shape.slots;
        std::vector<std::uint32_t> calls(2 * n);
        ring.prepare();
        ring.timedSteps(n, calls.data());
        calls.resize(ring.timedCalls(calls.data()));
        ring.finish();
        std::sort(calls.begin(), calls.end());
        std::size_t at = std::min(calls.size() - 1, calls.size() * 999 / 1000);
        print("p999", shape.key, calls[at] * nsPerTick());
        print("max", shape.key, calls.back() * nsPerTick());
    }
}

// A footprint in small pages only: a huge page that the host gives where
// it has one free would count its 2 MiB at the first touch.
template <class A>
void footprint(const std::string &key)
{
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    for (const Shape &shape : shapes()) {
        if (key != shape.key)
            continue;
        Ring<A> ring(shape);
        std::uint64_t n = options().smoke ? 2 : 64u * shape.slots;
        A::fresh();
        std::size_t base = residentBytes();
        ring.fill();
        std::size_t peakResident = residentBytes();
        std::size_t peakLive = ring.live;
        for (std::uint64_t done = 0; done < n; done += 256) {
            ring.steps(256);
            peakResident = std::max(peakResident, residentBytes());
            peakLive = std::max(peakLive, ring.live);
        }
        print("footprint", shape.key, static_cast<double>(peakResident - base) / static_cast<double>(peakLive));
        ring.finish();
    }
}

#ifdef BENCH_HAVE_CALLGRIND
template <class W>
void count(W &w, const char *key, std::uint64_t n)
{
    w.prepare();
    countSteady(key, [&w](std::uint64_t k) { w.steps(k); }, n, n);
    w.finish();
    print("ops", key, static_cast<double>(n));
}

template <class A>
void countAll()
{
    std::uint64_t n = options().smoke ? 2 : 20000;
    HotPair<A> hot{true};
    HotPair<A> empty{false};
    count(hot, "hot", n);
    count(empty, "hotEmpty", n);
    for (const Shape &shape : shapes()) {
        if (shape.scaling)
            continue;
        Ring<A> ring(shape);
        count(ring, shape.key, n);
    }
}
#endif

template <class A>
int run(const std::vector<std::string> &args)
{
    const std::string &mode = args[1];
    if (mode == "time")
        timeAll<A>();
    else if (mode == "footprint" && args.size() > 2)
        footprint<A>(args[2]);
#ifdef BENCH_HAVE_CALLGRIND
    else if (mode == "callgrind")
        countAll<A>();
#endif
    else
        return 1;
    std::fflush(stdout);
    return 0;
}

}  // namespace

}  // namespace alloc

int allocatorChild(const std::vector<std::string> &args)
{
    using namespace alloc;
    if (args.size() < 2)
        return 1;
    // Which library serves malloc, so that the parent can check LD_PRELOAD.
    Dl_info info;
    void *malloc = dlsym(RTLD_DEFAULT, "malloc");
    if (malloc && dladdr(malloc, &info) && info.dli_fname)
        std::printf("malloc %s\n", info.dli_fname);
    const std::string &name = args[0];
    if (name == "osal") {
        Machine machine;
        return run<OsalPool>(args);
    }
    if (name == "osal-default") {
        int status = run<OsalDefaultPool>(args);
        OsalDefaultPool::machine.reset();
        return status;
    }
    if (name == "floor")
        return run<Floor>(args);
    return run<HostHeap>(args);
}

}  // namespace bench
