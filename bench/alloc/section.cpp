// The allocation cases: runs one child process per allocator and round
// (allocators that replace malloc are put in with LD_PRELOAD), once more per
// ring for the footprint and once under callgrind for the simulated
// figures, and fills the pool sections of the table and the pool's goals.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "alloc/workloads.h"
#include "bench.h"
#include "children.h"

namespace bench {

namespace {

struct Allocator {
    const char *name;     // as the child knows it
    std::string preload;  // the library that replaces malloc, or empty
};

// The allocators of this run: ours (a driver's pool, the default pool),
// glibc, the replacement allocators whose libraries were found at build
// time (one that is gone since fails its preload check), and the floor.
std::vector<Allocator> allocators()
{
    std::vector<Allocator> list = {{"osal", ""}, {"osal-default", ""}, {"glibc", ""}};
    auto add = [&list](const char *name, const char *library) { list.push_back({name, library}); };
#ifdef BENCH_JEMALLOC
    add("jemalloc", BENCH_JEMALLOC);
#endif
#ifdef BENCH_TCMALLOC
    add("tcmalloc", BENCH_TCMALLOC);
#endif
#ifdef BENCH_MIMALLOC
    add("mimalloc", BENCH_MIMALLOC);
#endif
    (void)add;
    list.push_back({"floor", ""});
    return list;
}

// Samples by allocator, then by "<figure> <workload>"; simulated figures
// per step by allocator, then by workload.
using Samples = std::map<std::string, std::map<std::string, std::vector<double>>>;
using Simulated = std::map<std::string, std::map<std::string, Sim>>;

std::string baseName(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// Runs one child (under callgrind when counts is given) and adds its
// figures; when it failed or malloc was not the allocator meant, adds
// nothing and gives the reason.
std::string collect(const Allocator &a, const std::vector<std::string> &mode, Samples &samples,
                    std::map<std::string, Sim> *counts = nullptr)
{
    std::vector<std::string> args = optionArgs();
    args.push_back("--alloc");
    args.push_back(a.name);
    args.insert(args.end(), mode.begin(), mode.end());
    // Replaces any LD_PRELOAD of the caller's: glibc runs with none.
    std::vector<std::string> env = {"LD_PRELOAD=" + a.preload};
    ChildResult child = counts ? runCounted(args, env, *counts) : runSelf(args, env);
    std::istringstream lines(child.output);
    std::string figure, key, line;
    std::string servedBy;
    std::map<std::string, std::vector<double>> mine;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        words >> figure >> key;
        if (figure == "malloc") {
            servedBy = key;
            continue;
        }
        double value = 0;
        if (words >> value)
            mine[figure + " " + key].push_back(value);
    }
    std::string reason;
    if (!a.preload.empty() && baseName(servedBy) != baseName(a.preload))
        reason = "malloc was served by " + (servedBy.empty() ? std::string("an unknown library") : servedBy) +
                 ", not by " + a.preload;
    else if (!child.ok)
        reason = "its child process failed";
    if (!reason.empty()) {
        progress(std::string(a.name) + ": " + reason + "\n" + child.errors);
        return reason;
    }
    for (auto &[k, values] : mine)
        samples[a.name][k].insert(samples[a.name][k].end(), values.begin(), values.end());
    return "";
}

// Runs the callgrind child of a and stores its simulated figures per step.
std::string simulate(const Allocator &a, Simulated &simulated)
{
    Samples ops;
    std::map<std::string, Sim> counts;
    std::string reason = collect(a, {"callgrind"}, ops, &counts);
    if (!reason.empty())
        return reason;
    for (auto &[figure, values] : ops[a.name]) {
        std::string key = figure.substr(figure.find(' ') + 1);
        auto once = counts.find(key + " 1"), twice = counts.find(key + " 2");
        if (once == counts.end() || twice == counts.end())
            continue;
        simulated[a.name][key] = perOperation(once->second, twice->second, values[0]);
    }
    return "";
}

}  // namespace

void allocationSection()
{
    std::vector<Allocator> list = allocators();
    Samples samples;
    Simulated simulated;
    int rounds = options().smoke ? 1 : options().rounds;
    std::map<std::string, std::string> failed;
    auto run = [&](const Allocator &a, const std::vector<std::string> &mode) {
        if (failed[a.name].empty())
            failed[a.name] = collect(a, mode, samples);
    };
    for (int r = 0; r < rounds; r++) {
        progress("allocators: round " + std::to_string(r + 1) + " of " + std::to_string(rounds));
        for (std::size_t j = 0; j < list.size(); j++)
            run(list[(j + static_cast<std::size_t>(r)) % list.size()], {"time"});
    }
    progress("allocators: footprints");
    for (const Allocator &a : list)
        for (const alloc::Shape &shape : alloc::shapes())
            run(a, {"footprint", shape.key});
    bool counted = simulating();
    if (counted) {
        progress("allocators: simulated figures under callgrind");
        for (const Allocator &a : list)
            if (failed[a.name].empty())
                failed[a.name] = simulate(a, simulated);
    }
    // A peer that failed once has no figure anywhere: its other runs may
    // not have measured what they claim.
    for (const Allocator &a : list) {
        if (failed[a.name].empty())
            continue;
        samples.erase(a.name);
        simulated.erase(a.name);
        note(std::string(a.name) + ": no figures: " + failed[a.name]);
    }

    std::vector<std::string> peers;
    for (const Allocator &a : list)
        if (std::string(a.name) != "osal" && std::string(a.name) != "osal-default")
            peers.push_back(a.name);
    auto value = [&](const std::string &allocator, const std::string &figure) {
        return spreadOf(samples[allocator][figure]);
    };
    auto sim = [&](const std::string &allocator, const std::string &key) {
        auto found = simulated[allocator].find(key);
        return found == simulated[allocator].end() ? Sim() : found->second;
    };
    // The clock's resolution: the coarsest that a child found.
    double resolution = 0;
    for (const Allocator &a : list)
        for (double r : samples[a.name]["tick resolution"])
            resolution = std::max(resolution, r);
    // The time row of a workload carries its simulated figures.
    auto line = [&](const std::string &ours, const std::string &label, const char *unit, const std::string &figure,
                    const std::string &key) {
        std::vector<std::string> everyone = {ours};
        everyone.insert(everyone.end(), peers.begin(), peers.end());
        std::vector<Figure> values;
        for (const std::string &who : everyone) {
            Figure f = value(who, figure + " " + key);
            if (figure == "p999" || figure == "max")
                f.resolution = resolution;
            if (figure == "ns")
                f.sim = sim(who, key);
            values.push_back(f);
        }
        row(label, unit, values);
    };
    std::vector<std::string> columns = {"osal"};
    columns.insert(columns.end(), peers.begin(), peers.end());

    struct Pool {
        const char *name;
        const char *suffix;
    };
    const Pool pools[] = {{"osal-default", ""}, {"osal", " [1 MiB chunks]"}};
    section("memory pool, small sizes (osal: zemDefaultMemPool; [1 MiB chunks]: a pool of 1 MiB chunks)",
            columns);
    struct Work {
        const char *key;
        std::string label;
    };
    const alloc::Shape &smallRing = alloc::shapes()[0];
    std::vector<Work> small = {{"hot", "hot pair 64 B, neighbours live"},
                               {"hotEmpty", "hot pair 64 B, empty heap"},
                               {smallRing.key, smallRing.label}};
    for (const Pool &pool : pools)
        for (const Work &w : small)
            line(pool.name, w.label + pool.suffix, "ns/op", "ns", w.key);
    auto ringRows = [&](const alloc::Shape &shape, const Pool &pool) {
        std::string label = std::string(shape.label) + pool.suffix;
        if (std::string(shape.key) != smallRing.key)
            line(pool.name, label, "ns/op", "ns", shape.key);
        line(pool.name, label, "x live", "footprint", shape.key);
        line(pool.name, label, "p99.9 ns", "p999", shape.key);
        line(pool.name, label, "max ns", "max", shape.key);
    };
    for (const Pool &pool : pools)
        ringRows(smallRing, pool);
    section("memory pool, large sizes, aligned allocation, reallocation", columns);
    for (const Pool &pool : pools)
        for (const alloc::Shape &shape : alloc::shapes())
            if (!shape.scaling && &shape != &smallRing)
                ringRows(shape, pool);
    section("memory pool, small ring of 24-512 B by live blocks (zemDefaultMemPool)", columns);
    for (const alloc::Shape &shape : alloc::shapes()) {
        if (!shape.scaling && &shape != &smallRing)
            continue;
        std::string label = shape.scaling ? shape.label : "small ring, 4096 live";
        line("osal-default", label, "ns/op", "ns", shape.key);
        line("osal-default", label, "x live", "footprint", shape.key);
    }

    auto over = [](double ours, double peer) { return peer > 0 ? ours / peer : NAN; };
    Sim hot = sim("osal-default", "hot"), ring = sim("osal-default", smallRing.key);
    Sim glibcHot = sim("glibc", "hot"), glibcRing = sim("glibc", smallRing.key);
    goal("pool: instructions per hot pair (neighbours live), default pool, over glibc's",
         over(hot.instr, glibcHot.instr), 0.5);
    goal("pool: mispredicted branches per step, default pool's small ring, over glibc's",
         over(ring.branch, glibcRing.branch), 1.0);
    goal("pool: first-level misses per step, default pool's small ring, over glibc's", over(ring.l1, glibcRing.l1),
         1.05);
    double fastest = NAN;
    for (const std::string &p : peers) {
        Sim s = sim(p, smallRing.key);
        if (p != "floor" && s.known() && (std::isnan(fastest) || s.cycles() < fastest))
            fastest = s.cycles();
    }
    goal("pool: simulated cycles per step, default pool's small ring, over the fastest peer's",
         over(ring.cycles(), fastest), 1.2);
    note("pools: ours take no lock, which is sound on the one-CPU target without preemption; the peers are "
         "thread-safe and pay for it");
    note("footprint: resident bytes that a ring added to its fresh process at its peak, over its peak live bytes");
    note("latency: one allocation, release or reallocation call, timed alone, the timer's own cost included; \"<=" +
         number(resolution) + " (timer)\": within the timer's resolution (twice its usual step), no ratio");
}

}  // namespace bench
