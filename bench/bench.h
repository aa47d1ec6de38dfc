// The benchmark program's shared pieces: options, clocks, the side-by-side
// runner and the table of ratios.
//
// Principle of operation. Every case is a set of contestants: ours first,
// then the peers a driver writer would pick instead. A contestant's run(n)
// performs n operations and returns the seconds they took, measured by
// itself so that setting up stays outside. The runner calibrates n once per
// contestant, then measures all contestants in turn, round after round
// (each round starting with the next contestant), and keeps the median of
// the rounds with their spread: peers are measured side by side in the
// same run, under the same machine load. The same cases run once more in a
// child process under callgrind, whose counts give each contestant the
// simulated figures that the goals are judged on. Results go into one
// table of ratios, ours over each peer, printed at the end with the goals.
#ifndef BENCH_BENCH_H
#define BENCH_BENCH_H

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Options {
    bool smoke = false;      // one short iteration of each case, sizes cut down
    bool callgrind = true;   // simulated figures under callgrind (needs valgrind)
    bool counting = false;   // this process is the callgrind child of a section
    int part = 0, parts = 1; // of a section split among callgrind children: which
    int rounds = 5;          // side-by-side rounds; the median counts
    double seconds = 0.02;   // least duration of one measurement
    std::string only;        // run only the sections whose key contains this
    std::string csv;         // where to write every cell, or empty
};
Options &options();
// The arguments that give a child process the same options.
std::vector<std::string> optionArgs();

// Keeps a value (and every store before it) alive through the optimiser.
template <class T>
inline void keep(const T &value)
{
    asm volatile("" : : "g"(value) : "memory");
}

// The next word of the xorshift generator whose state is x (never 0): the
// one source of the benchmarks' random inputs.
inline std::uint32_t xorshift(std::uint32_t &x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Monotonic seconds.
double now();

// A cheap per-operation clock for latencies: ticks(), and ns per tick.
std::uint64_t ticks();
double nsPerTick();
// The least latency that the clock tells from none, in ns: twice the
// usual difference of two readings back to back (the median: the clock's
// step with its own cost).
double tickResolution();

// The figures of one operation under callgrind's cache and branch
// simulation: instructions, first-level misses (instruction and data),
// mispredicted branches (conditional and indirect) and last-level misses.
// They do not move with the machine's load.
struct Sim {
    double instr = NAN, l1 = NAN, branch = NAN, ll = NAN;
    // The instructions by whose code they are: the module's own (exclusive
    // to libosal.so), the stand-in kernel's, and its checking wrappers'
    // (with the thread-local lookups they make); the rest is the host's
    // libraries and the benchmark's own.
    double module = NAN, kernel = NAN, checks = NAN;
    bool known() const { return !std::isnan(instr); }
    // The simulated cost in cycles: Ir + 10 x (L1 misses + mispredicted
    // branches) + 100 x LL misses.
    double cycles() const { return instr + 10 * (l1 + branch) + 100 * ll; }
};

// One cell: the median of the rounds with the lowest and the highest
// (all three the same for a figure measured once), and the simulated
// figures where there are any.
struct Figure {
    double value = NAN, low = NAN, high = NAN;
    Sim sim;
    // A timed figure at or below this is within the timer's resolution:
    // shown as such, with no ratio.
    double resolution = NAN;
    bool belowResolution() const { return value <= resolution; }
    Figure(double v = NAN) : value(v), low(v), high(v) {}
    Figure &operator/=(double d);
};

// The median of samples with the lowest and the highest; absent for none.
Figure spreadOf(std::vector<double> samples);
// The simulated figures of n operations: a run of 2n less a run of n.
Sim perOperation(const Sim &once, const Sim &twice, double n);

// A contestant of a case: run(n) performs n operations and returns the
// seconds they took.
struct Contestant {
    std::string name;
    std::function<double(std::uint64_t n)> run;
};

// Calibrates and measures each contestant side by side: ns per operation,
// in the contestants' order, each with the simulated figures of the
// section's callgrind child when it ran. countOps operations (and twice
// that) are what the callgrind child counts of each contestant, after
// warmOps (0: countOps) run under the simulation uncounted, so that the
// counts are of the steady state; countOps 0: the case is not simulated.
// With maxSpread, rounds are added (up to four times as many) until the
// last rounds of every contestant spread by less than that fraction of
// their median; those rounds are the figures.
std::vector<Figure> compare(const std::vector<Contestant> &contestants, std::uint64_t countOps = 4096,
                            std::uint64_t warmOps = 0, double maxSpread = 0);
// Under callgrind: runs warmOps under the simulation uncounted, then run(n)
// and run(2n) counted, dumped as "<label> 1" and "<label> 2"
// (perOperation() takes their difference). Nothing outside callgrind.
void countSteady(const std::string &label, const std::function<void(std::uint64_t)> &run, std::uint64_t warmOps,
                 std::uint64_t n);
// ns per operation of one contestant, calibrated: what a child process
// reports for one round.
double measure(const std::function<double(std::uint64_t n)> &run);

// Number of operations for a smoke run and for a measured run: the
// calibration starts from the latter.
inline std::uint64_t smokeOps() { return 2; }

constexpr double absent = NAN;

// The table. A section names its columns (ours first); each row gives the
// figure of each column (absent where a peer is missing). Ratios are ours
// over the peer's figure. A row whose figures carry simulated ones is
// followed by a row of them.
void section(const std::string &title, const std::vector<std::string> &columns);
void row(const std::string &label, const std::string &unit, const std::vector<Figure> &values);
// A row of figures without ratios (a breakdown of one contestant's cost).
void plainRow(const std::string &label, const std::string &unit, const std::vector<Figure> &values);
// A figure as the table prints it: three significant digits at most.
std::string number(double v);
// A goal line printed below the table: the figure, the limit it must stay at
// or below, and what they are; a figure that its measurement gives only to
// so many decimals is rounded to them first.
void goal(const std::string &text, double value, double limit, int decimals = -1);
// A goal line of a measured ratio whose spreads give it between low and
// high: the verdict is the median's, and says so when the spread reaches
// across the limit.
void goalWithin(const std::string &text, double value, double low, double high, double limit);
// A free note below the table.
void note(const std::string &text);
// Prints the table (and writes the CSV file when one was asked for).
void printTable();

// Whether the section with this key is to run.
bool wanted(const std::string &key);

// Whether simulated figures are taken in this run.
bool simulating();

// Runs the section with this key in a child process under callgrind, so
// that the compare() calls of the section that follows in this process get
// their simulated figures; parts above 1 split it among that many children
// running at once (a section whose cases run one thread each), each
// counting the groups of ownGroup() that fall to it.
void simulateSection(const std::string &key, int parts = 1);
// Whether this process runs the next group of cases, one that makes
// compares compare() calls: always, but in a callgrind child of a split
// section, which runs every parts-th group and passes over the others.
bool ownGroup(int compares);

// Progress on standard error.
void progress(const std::string &text);

// The sections.
void allocationSection();
void hashSection();
void listSection();
void bitSetSection();
void rangeMapSection();
void kernelSection();

// The entry of an allocator child process (argv after "--alloc").
int allocatorChild(const std::vector<std::string> &args);

}  // namespace bench

#endif
