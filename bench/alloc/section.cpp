// The allocation cases: runs one child process per allocator and round
// (allocators that replace malloc are put in with LD_PRELOAD), once more per
// ring for the footprint and once under callgrind for instruction counts,
// and fills the two pool sections of the table.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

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
// time and are still there, and the floor.
std::vector<Allocator> allocators()
{
    std::vector<Allocator> list = {{"osal", ""}, {"osal-default", ""}, {"glibc", ""}};
    auto add = [&list](const char *name, const char *library) {
        if (access(library, R_OK) == 0)
            list.push_back({name, library});
    };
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

// Samples by allocator, then by "<figure> <workload>".
using Samples = std::map<std::string, std::map<std::string, std::vector<double>>>;

std::string baseName(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// Runs one child and adds its figures; false (with its errors shown) when
// it failed or malloc was not the allocator meant.
bool collect(const Allocator &a, const std::vector<std::string> &mode, Samples &samples,
             const std::vector<std::string> &prefix = {})
{
    std::vector<std::string> args = optionArgs();
    args.push_back("--alloc");
    args.push_back(a.name);
    args.insert(args.end(), mode.begin(), mode.end());
    // Replaces any LD_PRELOAD of the caller's: glibc runs with none.
    std::vector<std::string> env = {"LD_PRELOAD=" + a.preload};
    ChildResult child = runSelf(args, env, prefix);
    std::istringstream lines(child.output);
    std::string figure, key, line;
    bool served = a.preload.empty();
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        words >> figure >> key;
        if (figure == "malloc") {
            served = served || baseName(key) == baseName(a.preload);
            continue;
        }
        double value = 0;
        if (words >> value)
            samples[a.name][figure + " " + key].push_back(value);
    }
    if (!child.ok || !served) {
        progress(std::string(a.name) + ": the child process failed" +
                 (served ? "" : " (malloc was not served by " + a.preload + ")") + "\n" + child.errors);
        return false;
    }
    return true;
}

// Instruction counts from callgrind's dumps in dir: label to Ir.
std::map<std::string, double> readDumps(const std::string &dir)
{
    std::map<std::string, double> counts;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return counts;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        std::ifstream file(path);
        std::string line, label;
        double total = NAN;
        const std::string trigger = "desc: Trigger: Client Request: ";
        while (std::getline(file, line)) {
            if (line.compare(0, trigger.size(), trigger) == 0)
                label = line.substr(trigger.size());
            else if (line.compare(0, 8, "totals: ") == 0 || line.compare(0, 9, "summary: ") == 0)
                total = std::stod(line.substr(line.find(' ') + 1));
        }
        if (!label.empty())
            counts[label] = total;
        unlink(path.c_str());
    }
    closedir(d);
    rmdir(dir.c_str());
    return counts;
}

// Runs the callgrind child of a and stores "instr <workload>" per step.
void countInstructions(const Allocator &a, Samples &samples)
{
    char dir[] = "/tmp/bench-callgrind-XXXXXX";
    if (!mkdtemp(dir))
        return;
    std::vector<std::string> prefix = {"valgrind", "--tool=callgrind", "--instr-atstart=no",
                                       std::string("--callgrind-out-file=") + dir + "/out"};
    Samples ops;
    bool ok = collect(a, {"callgrind"}, ops, prefix);
    std::map<std::string, double> counts = readDumps(dir);
    if (!ok)
        return;
    for (auto &[figure, values] : ops[a.name]) {
        std::string key = figure.substr(figure.find(' ') + 1);
        auto once = counts.find(key + " 1"), twice = counts.find(key + " 2");
        if (once != counts.end() && twice != counts.end())
            samples[a.name]["instr " + key].push_back((twice->second - once->second) / values[0]);
    }
}

bool haveCallgrind()
{
#ifdef BENCH_HAVE_CALLGRIND
    return options().callgrind && !options().smoke && onPath("valgrind");
#else
    return false;
#endif
}

double median(std::vector<double> v)
{
    if (v.empty())
        return absent;
    std::sort(v.begin(), v.end());
    std::size_t k = v.size();
    return k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2;
}

}  // namespace

void allocationSection()
{
    std::vector<Allocator> list = allocators();
    Samples samples;
    int rounds = options().smoke ? 1 : options().rounds;
    std::map<std::string, bool> failed;
    for (int r = 0; r < rounds; r++) {
        progress("allocators: round " + std::to_string(r + 1) + " of " + std::to_string(rounds));
        for (std::size_t j = 0; j < list.size(); j++) {
            const Allocator &a = list[(j + static_cast<std::size_t>(r)) % list.size()];
            if (!failed[a.name] && !collect(a, {"time"}, samples))
                failed[a.name] = true;
        }
    }
    progress("allocators: footprints");
    for (const Allocator &a : list)
        for (const alloc::Shape &shape : alloc::shapes())
            if (!failed[a.name] && !collect(a, {"footprint", shape.key}, samples))
                failed[a.name] = true;
    bool counted = haveCallgrind();
    if (counted) {
        progress("allocators: instruction counts under callgrind");
        for (const Allocator &a : list)
            if (!failed[a.name])
                countInstructions(a, samples);
    }

    std::vector<std::string> peers;
    for (const Allocator &a : list)
        if (std::string(a.name) != "osal" && std::string(a.name) != "osal-default")
            peers.push_back(a.name);
    auto value = [&](const std::string &allocator, const std::string &figure) {
        return median(samples[allocator][figure]);
    };
    auto line = [&](const std::string &ours, const std::string &label, const char *unit, const std::string &figure) {
        std::vector<double> values = {value(ours, figure)};
        for (const std::string &p : peers)
            values.push_back(value(p, figure));
        row(label, unit, values);
    };
    std::vector<std::string> columns = {"osal"};
    columns.insert(columns.end(), peers.begin(), peers.end());

    const char *defaultPool = " [default pool]";
    section("memory pool, small sizes (osal: a pool of 1 MiB chunks)", columns);
    struct Work {
        const char *key;
        std::string label;
    };
    std::vector<Work> small = {{"hot", "hot pair 64 B, neighbours live"},
                               {"hotEmpty", "hot pair 64 B, empty heap"},
                               {"small", alloc::shapes()[0].label}};
    for (const std::string ours : {"osal", "osal-default"}) {
        for (const Work &w : small) {
            std::string label = w.label + (ours == "osal" ? "" : defaultPool);
            line(ours, label, "ns/op", std::string("ns ") + w.key);
            if (counted)
                line(ours, label, "instr/op", std::string("instr ") + w.key);
        }
    }
    section("memory pool, large sizes, aligned allocation, reallocation", columns);
    for (const std::string ours : {"osal", "osal-default"}) {
        for (std::size_t i = 1; i < alloc::shapes().size(); i++) {
            const alloc::Shape &shape = alloc::shapes()[i];
            std::string label = std::string(shape.label) + (ours == "osal" ? "" : defaultPool);
            line(ours, label, "ns/op", std::string("ns ") + shape.key);
            if (counted)
                line(ours, label, "instr/op", std::string("instr ") + shape.key);
            line(ours, label, "x live", std::string("footprint ") + shape.key);
            line(ours, label, "p99.9 ns", std::string("p999 ") + shape.key);
            line(ours, label, "max ns", std::string("max ") + shape.key);
        }
    }

    goal("pool: instructions per hot pair (neighbours live) over glibc's",
         value("osal", "instr hot") / value("glibc", "instr hot"), 0.5);
    double fastest = NAN;
    for (const std::string &p : peers) {
        double v = value(p, "ns small");
        if (p != "floor" && !std::isnan(v) && (std::isnan(fastest) || v < fastest))
            fastest = v;
    }
    goal("pool: ns per pair on the small ring over the fastest peer's", value("osal", "ns small") / fastest, 1.0);
    note("footprint: resident bytes that a ring added to its fresh process at its peak, over its peak live bytes");
    note("latency: one allocation, release or reallocation call, timed alone, the timer's own cost included");
}

}  // namespace bench
