// Clocks, the side-by-side runner and the table of ratios.
#include "bench.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "children.h"

#ifdef BENCH_HAVE_CALLGRIND
#include <valgrind/callgrind.h>
#endif

#if defined(__i386__) || defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace bench {

// Made at the first call and shared by reference, so a value that one caller sets is seen by all
// later callers.
Options &options()
{
    static Options instance;
    return instance;
}

// Only the least duration and the smoke switch are handed on; collect() and simulateSection()
// append the arguments that pick the child's work.
std::vector<std::string> optionArgs()
{
    std::vector<std::string> args = {"--seconds", std::to_string(options().seconds)};
    if (options().smoke)
        args.push_back("--smoke");
    return args;
}

// Seconds from an arbitrary origin, so only differences mean anything; setting the wall clock does
// not make them jump.
double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

#if defined(__i386__) || defined(__x86_64__)
// The raw time stamp counter, which does not wait for earlier instructions to finish; differences
// become time through nsPerTick().
std::uint64_t ticks() { return __rdtsc(); }

// The first call spins for 20 ms to compare the two clocks and later calls return the stored
// scale, so the first call must not fall inside a timed stretch. With 60,000,000 ticks in 0.02 s
// the scale is 0.33 ns per tick.
double nsPerTick()
{
    static double value = [] {
        double t0 = now();
        std::uint64_t c0 = ticks();
        while (now() - t0 < 0.02) {
        }
        // Read in the same order as at the start, so the delay between the two clocks is much the
        // same at both ends and cancels out.
        double t1 = now();
        std::uint64_t c1 = ticks();
        return (t1 - t0) * 1e9 / static_cast<double>(c1 - c0);
    }();
    return value;
}
#else
// Here a tick is one nanosecond, which is why nsPerTick() is 1 in this branch.
std::uint64_t ticks()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

double nsPerTick() { return 1.0; }
#endif

// The median of 10000 back-to-back readings, so that a few pairs hit by an interrupt do not count,
// then doubled. A median of 24 ticks at 0.5 ns each gives 24 ns.
double tickResolution()
{
    std::vector<std::uint64_t> steps;
    for (int i = 0; i < 10000; i++) {
        std::uint64_t a = ticks(), b = ticks();
        steps.push_back(b - a);
    }
    std::sort(steps.begin(), steps.end());
    return 2 * static_cast<double>(steps[steps.size() / 2]) * nsPerTick();
}

namespace {

// Grows n until run(n) lasts the least duration; the last run counts.
double calibrate(const std::function<double(std::uint64_t)> &run, std::uint64_t &n)
{
    // A smoke run makes one run of a set length, however short it is, and leaves that length in n.
    if (options().smoke) {
        n = smokeOps();
        return run(n) / static_cast<double>(n) * 1e9;
    }
    n = 1;
    for (;;) {
        double t = run(n);
        // The shorter runs before this one are thrown away. n keeps the length that sufficed, and
        // compare() reuses it in later rounds.
        if (t >= options().seconds)
            return t / static_cast<double>(n) * 1e9;
        // Aims 30% past the least duration so that the next run should pass: with 0.1 s wanted,
        // 1000 steps in 0.004 s give a factor of 32.5 and 32500 steps. The lower bound of 2 also
        // guarantees progress, since 1 x 1.3 would be cut back to 1 for ever; the upper bound
        // limits the leap from a run too short to time well.
        double factor = t > 0 ? options().seconds * 1.3 / t : 100.0;
        n = static_cast<std::uint64_t>(static_cast<double>(n) * std::clamp(factor, 2.0, 100.0));
    }
}

// One line of the report. A section uses label and columns, a row uses label, unit and values; a
// row's values belong by position to the columns of the nearest section before it.
struct Entry {
    bool isSection;
    bool plain;  // figures without ratios
    std::string label;
    std::string unit;
    std::vector<std::string> columns;
    std::vector<Figure> values;
};

std::vector<Entry> &entries()
{
    static std::vector<Entry> list;
    return list;
}

// Goals and notes wait here in call order, so that printTable() can put them after the last
// section, whenever they were added.
std::vector<std::string> &tail()
{
    static std::vector<std::string> lines;
    return lines;
}

}  // namespace

std::string number(double v)
{
    char text[32];
    // Must come first: a NaN fails both comparisons below and would be printed as text by the last
    // format.
    if (std::isnan(v))
        return "-";
    if (v >= 1000)
        std::snprintf(text, sizeof text, "%.0f", v);
    else if (v >= 10)
        std::snprintf(text, sizeof text, "%.1f", v);
    else
        std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

namespace {

// Several equal samples count as one measurement too: they show no brackets, and ours then never
// reads "even".
bool measuredOnce(const Figure &f) { return f.low == f.high; }

// A figure with its spread: "35.2 [34.1-37.0]".
std::string withSpread(const Figure &f)
{
    if (f.belowResolution())
        return "<=" + number(f.resolution) + " (timer)";
    if (std::isnan(f.value) || measuredOnce(f))
        return number(f.value);
    return number(f.value) + " [" + number(f.low) + "-" + number(f.high) + "]";
}

// A peer's cell: the ratio of ours over the peer, "even" when the spreads
// overlap, and the peer's own figure.
std::string ratio(const Figure &ours, const Figure &peer)
{
    // Without a usable pair there is no ratio, but the peer's own figure is still shown; the test
    // for zero also guards the division.
    if (std::isnan(ours.value) || std::isnan(peer.value) || peer.value <= 0 || ours.belowResolution() ||
        peer.belowResolution())
        return withSpread(peer);
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", ours.value / peer.value);
    // Two ranges overlap when each begins before the other ends: 30-34 and 33-36 do, as 30 <= 36
    // and 33 <= 34.
    bool even = !measuredOnce(ours) && ours.low <= peer.high && peer.low <= ours.high;
    return std::string(text) + (even ? " even" : "") + " (" + withSpread(peer) + ")";
}

// The simulated row's cells: cycles, then instructions, first-level misses
// and mispredicted branches.
std::string simulated(const Sim &s)
{
    if (!s.known())
        return "-";
    return number(s.cycles()) + ": " + number(s.instr) + "/" + number(s.l1) + "/" + number(s.branch);
}

// The ratio is of cycles alone, the one number that weighs the other counts together. There is no
// "even", as a simulated figure has no spread.
std::string simRatio(const Sim &ours, const Sim &peer)
{
    if (!ours.known() || !peer.known() || peer.cycles() <= 0)
        return simulated(peer);
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", ours.cycles() / peer.cycles());
    return std::string(text) + " (" + simulated(peer) + ")";
}

// The simulated figures of the section now running, by "<compare call>
// <contestant>", and the number of compare() calls made in it so far.
std::map<std::string, Sim> &simulatedCounts()
{
    // Keys carry the pass as well: "3 1 2" is compare() call 3, contestant 1, second pass.
    // simulateSection() fills the map and compare() looks its contestants up in it.
    static std::map<std::string, Sim> counts;
    return counts;
}
// The number is the only link between a contestant here and its counts from the child, so both
// processes must count the same calls in the same order.
int compareCalls = 0;

// The callgrind child's side of compare() call number call: each
// contestant in steady state, labelled "<call> <contestant>".
void countContestants(const std::vector<Contestant> &contestants, int call, std::uint64_t countOps,
                      std::uint64_t warmOps)
{
    // A case with no operations to count leaves no dump, so the parent finds no key and its
    // simulated figures stay unset.
    if (countOps == 0)
        return;
    for (std::size_t i = 0; i < contestants.size(); i++)
        countSteady(std::to_string(call) + " " + std::to_string(i),
                    [&](std::uint64_t n) { contestants[i].run(n); }, warmOps ? warmOps : countOps, countOps);
}

// The spread of samples as a fraction of their median.
double spreadFraction(const std::vector<double> &samples)
{
    // Samples of 9, 10 and 12 give (12 - 9) / 10 = 0.3. A median that is not positive gives 0,
    // which compare() takes as steady.
    Figure f = spreadOf(samples);
    return f.value > 0 ? (f.high - f.low) / f.value : 0;
}

void writeCsv()
{
    std::FILE *file = std::fopen(options().csv.c_str(), "w");
    if (!file) {
        progress("cannot write " + options().csv);
        return;
    }
    std::fprintf(file, "section,case,unit,column,value,low,high,instr,l1miss,branchmiss,llmiss,simcycles\n");
    const Entry *current = nullptr;
    // An unmeasured figure becomes an empty cell.
    auto field = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", v);
        return std::isnan(v) ? std::string() : std::string(text);
    };
    for (const Entry &e : entries()) {
        if (e.isSection) {
            current = &e;
            continue;
        }
        // Rows before the first section are left out, and values without a column are dropped.
        for (std::size_t i = 0; i < e.values.size() && current && i < current->columns.size(); i++) {
            const Figure &f = e.values[i];
            // Section, label and column are quoted because labels contain commas; the unit is not,
            // so it must have none.
            std::fprintf(file, "\"%s\",\"%s\",%s,\"%s\",%s,%s,%s,%s,%s,%s,%s,%s\n", current->label.c_str(),
                         e.label.c_str(), e.unit.c_str(), current->columns[i].c_str(), field(f.value).c_str(),
                         field(f.low).c_str(), field(f.high).c_str(), field(f.sim.instr).c_str(),
                         field(f.sim.l1).c_str(), field(f.sim.branch).c_str(), field(f.sim.ll).c_str(),
                         f.sim.known() ? field(f.sim.cycles()).c_str() : "");
        }
    }
    std::fclose(file);
}

}  // namespace

// Takes a copy, so sorting leaves the caller's samples in the order they were measured, which
// compare() relies on to drop the oldest. Samples 12, 9, 10, 15 give a median of (10 + 12) / 2 =
// 11, low 9 and high 15.
Figure spreadOf(std::vector<double> samples)
{
    if (samples.empty())
        return Figure();
    std::sort(samples.begin(), samples.end());
    std::size_t k = samples.size();
    Figure f(k % 2 ? samples[k / 2] : (samples[k / 2 - 1] + samples[k / 2]) / 2);
    f.low = samples.front();
    f.high = samples.back();
    return f;
}

void countSteady(const std::string &label, const std::function<void(std::uint64_t)> &run, std::uint64_t warmOps,
                 std::uint64_t n)
{
#ifdef BENCH_HAVE_CALLGRIND
    // Starting the instrumentation empties the simulated caches: it starts
    // once, the warm-up fills them, and its counts go into a dump of their
    // own ("<label> 0", left unread), which empties the counts of every
    // thread (a toggle of the collection would hold for the calling thread
    // only, and the hand-overs count a task's threads).
    CALLGRIND_START_INSTRUMENTATION;
    run(warmOps);
    CALLGRIND_DUMP_STATS_AT((label + " 0").c_str());
    // Passes of n and 2n steps share the same fixed cost of starting and dumping, which
    // perOperation() removes by subtraction. Each dump empties the counts, so the second holds its
    // own 2n steps only.
    for (std::uint64_t pass = 1; pass <= 2; pass++) {
        run(n * pass);
        CALLGRIND_DUMP_STATS_AT((label + " " + std::to_string(pass)).c_str());
    }
    CALLGRIND_STOP_INSTRUMENTATION;
#else
    (void)label;
    (void)run;
    (void)warmOps;
    (void)n;
#endif
}

// With 500 fixed instructions and 50 per step, 20000 steps count 1,000,500 and 40000 count
// 2,000,500; the difference over n = 20000 is 50. n must be the length of the first pass.
Sim perOperation(const Sim &once, const Sim &twice, double n)
{
    Sim s;
    s.module = (twice.module - once.module) / n;
    s.kernel = (twice.kernel - once.kernel) / n;
    s.checks = (twice.checks - once.checks) / n;
    s.instr = (twice.instr - once.instr) / n;
    // Misses depend on the state of the caches and predictors, so the longer pass can come out
    // lower; a negative cost per step would make no sense.
    s.l1 = std::max(0.0, (twice.l1 - once.l1) / n);
    s.branch = std::max(0.0, (twice.branch - once.branch) / n);
    s.ll = std::max(0.0, (twice.ll - once.ll) / n);
    return s;
}

// Value, spread and simulated counts are scaled together, so they still describe the same unit.
// The divisor must be positive, or low and high would change places.
Figure &Figure::operator/=(double d)
{
    value /= d;
    low /= d;
    high /= d;
    sim.instr /= d;
    sim.l1 /= d;
    sim.branch /= d;
    sim.ll /= d;
    sim.module /= d;
    sim.kernel /= d;
    sim.checks /= d;
    return *this;
}

// run must return the seconds of its n steps alone, as timeSteps() does; the result is nanoseconds
// per step.
double measure(const std::function<double(std::uint64_t n)> &run)
{
    std::uint64_t n = 0;
    return calibrate(run, n);
}

std::vector<Figure> compare(const std::vector<Contestant> &contestants, std::uint64_t countOps, std::uint64_t warmOps,
                            double maxSpread)
{
    std::size_t k = contestants.size();
    // Taken before the counting branch, so that the parent and its callgrind child give this call
    // the same number.
    int call = compareCalls++;
    if (options().counting) {
        countContestants(contestants, call, countOps, warmOps);
        // The counting child times nothing, yet returns one figure per contestant, so callers can
        // index the result as usual.
        return std::vector<Figure>(k);
    }
    // Zero marks a contestant that is not calibrated yet; its first round sets the length that its
    // later rounds repeat.
    std::vector<std::uint64_t> n(k, 0);
    std::vector<std::vector<double>> samples(k);
    int rounds = options().smoke ? 1 : options().rounds;
    auto steady = [&] {
        for (const std::vector<double> &s : samples)
            if (spreadFraction(s) >= maxSpread)
                return false;
        return true;
    };
    // With a maxSpread, rounds go on until every contestant's spread is below it, up to four times
    // the usual number: 5 rounds may become 20.
    for (int r = 0; r < rounds || (maxSpread > 0 && r < 4 * rounds && !steady()); r++) {
        for (std::size_t j = 0; j < k; j++) {
            // The starting contestant moves on by one each round, so none always runs first: of
            // three, round 1 runs 1, 2, 0.
            std::size_t i = (j + static_cast<std::size_t>(r)) % k;
            const Contestant &c = contestants[i];
            if (n[i] == 0)
                samples[i].push_back(calibrate(c.run, n[i]));
            else
                samples[i].push_back(c.run(n[i]) / static_cast<double>(n[i]) * 1e9);
            // An extra round replaces the oldest sample. If all were kept, the range could only
            // widen and one early outlier would prevent a steady result for good.
            if (r >= rounds)
                samples[i].erase(samples[i].begin());
        }
    }
    std::vector<Figure> result;
    for (std::size_t i = 0; i < k; i++) {
        Figure f = spreadOf(samples[i]);
        std::string key = std::to_string(call) + " " + std::to_string(i);
        // The difference needs both passes; the key must be built just as countContestants()
        // builds its label.
        auto once = simulatedCounts().find(key + " 1"), twice = simulatedCounts().find(key + " 2");
        if (once != simulatedCounts().end() && twice != simulatedCounts().end())
            f.sim = perOperation(once->second, twice->second, static_cast<double>(countOps));
        result.push_back(f);
    }
    return result;
}

bool simulating()
{
#ifdef BENCH_HAVE_CALLGRIND
    // False in a counting child, which therefore never starts children of its own.
    return options().callgrind && !options().smoke && !options().counting && onPath("valgrind");
#else
    return false;
#endif
}

// Has to run before the section's compare() calls: it restarts their numbering and fetches the
// counts they look up.
void simulateSection(const std::string &key, int parts)
{
    simulatedCounts().clear();
    compareCalls = 0;
    if (!simulating())
        return;
    progress(key + ": the same cases under callgrind" + (parts > 1 ? ", in " + std::to_string(parts) + " parts" : ""));
    // Sized before the threads start, so each thread writes to its own element, no lock is needed
    // and nothing moves.
    std::vector<std::map<std::string, Sim>> counts(static_cast<std::size_t>(parts));
    std::vector<ChildResult> children(static_cast<std::size_t>(parts));
    std::vector<std::thread> runners;
    for (int part = 0; part < parts; part++) {
        std::vector<std::string> args = optionArgs();
        args.insert(args.end(), {"--only", key, "--counting"});
        if (parts > 1)
            args.insert(args.end(), {"--part", std::to_string(part) + "/" + std::to_string(parts)});
        std::size_t i = static_cast<std::size_t>(part);
        // args and i are copied because they end with this pass of the loop; what is captured by
        // reference lives until the threads are joined.
        runners.emplace_back([&, args, i] { children[i] = runCounted(args, {}, counts[i], parts == 1); });
    }
    for (std::thread &t : runners)
        t.join();
    for (std::size_t i = 0; i < children.size(); i++) {
        // One failed part discards the counts of all, so a section never shows simulated figures
        // for some of its cases only.
        if (!children[i].ok) {
            progress(key + ": the callgrind child failed; no simulated figures\n" + children[i].errors);
            simulatedCounts().clear();
            return;
        }
        simulatedCounts().insert(counts[i].begin(), counts[i].end());
    }
}

// Deals the groups of cases out to the parts in turn: of three parts, part 1 runs groups 1, 4, 7
// and so on. Outside a divided counting run every group is the caller's own.
bool ownGroup(int compares)
{
    static int groups = 0;
    if (!options().counting || options().parts <= 1 || groups++ % options().parts == options().part)
        return true;
    // Steps over the numbers of the skipped calls. compares must equal the group's number of
    // compare() calls, or every later label would be off.
    compareCalls += compares;
    return false;
}

void section(const std::string &title, const std::vector<std::string> &columns)
{
    entries().push_back({true, false, title, "", columns, {}});
}

// The values follow the section's columns, ours first: printTable() sets each later value against
// the first.
void row(const std::string &label, const std::string &unit, const std::vector<Figure> &values)
{
    entries().push_back({false, false, label, unit, {}, values});
}

void plainRow(const std::string &label, const std::string &unit, const std::vector<Figure> &values)
{
    entries().push_back({false, true, label, unit, {}, values});
}

void goal(const std::string &text, double value, double limit, int decimals)
{
    char line[256], figure[32];
    // Rounded before it is judged, so the verdict agrees with the printed figure: 1.204 at two
    // decimals is 1.20 and meets a limit of 1.2. Negative decimals leave the value as it is.
    if (decimals >= 0)
        value = std::round(value * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
    // NaN is asked for first, since it compares false with the limit and would read as a missed
    // goal.
    const char *verdict = std::isnan(value) ? "not measured" : value <= limit ? "met" : "NOT met";
    if (decimals >= 0 && !std::isnan(value))
        std::snprintf(figure, sizeof figure, "%.*f", decimals, value);
    else
        std::snprintf(figure, sizeof figure, "%s", number(value).c_str());
    std::snprintf(line, sizeof line, "goal: %-84s %8s  (limit %s)  %s", text.c_str(), figure, number(limit).c_str(),
                  verdict);
    tail().push_back(line);
}

void goalWithin(const std::string &text, double value, double low, double high, double limit)
{
    char line[320], figure[48];
    const char *verdict = std::isnan(value) ? "not measured" : value <= limit ? "met" : "NOT met";
    std::snprintf(figure, sizeof figure, "%.2f [%.2f-%.2f]", value, low, high);
    // The verdict rests on the value alone; this only adds a remark. 1.10 [1.05-1.25] meets a
    // limit of 1.20, but its spread reaches past it.
    bool open = !std::isnan(value) && low <= limit && high > limit;
    std::snprintf(line, sizeof line, "goal: %-84s %8s  (limit %s)  %s%s", text.c_str(), figure, number(limit).c_str(),
                  verdict, open ? " (the spreads reach across the limit)" : "");
    tail().push_back(line);
}

void note(const std::string &text) { tail().push_back("note: " + text); }

void printTable()
{
    // A counting child prints no table; its result is the dumped counts.
    if (options().counting)
        return;
    std::printf("Ratios are ours over the peer (below 1: ours is faster or smaller); the peer's own figure\n"
                "is in parentheses. A time is the median of the rounds, peers side by side, with the lowest\n"
                "and the highest in brackets; \"even\": the two spreads overlap. Footprints and the simulated\n"
                "rows come from one run each: \"sim\" is the cost in the steady state (after a warm-up under the\n"
                "simulation) under callgrind's cache and branch simulation, cycles = instructions + 10 x\n"
                "(first-level misses + mispredicted branches) + 100 x last-level misses, then instructions/\n"
                "first-level misses/mispredicted branches; the goals are judged on them.\n");
    // The label column fits the longest row label; section titles stand on lines of their own and
    // do not widen it.
    int width = 44;
    for (const Entry &e : entries())
        if (!e.isSection)
            width = std::max(width, static_cast<int>(e.label.size()));
    auto cells = [&](const std::string &label, const std::string &unit, const std::vector<std::string> &texts) {
        std::printf("%-*s %-9s", width, label.c_str(), unit.c_str());
        for (std::size_t i = 0; i < texts.size(); i++)
            std::printf(i == 0 ? " %18s" : "  %-30s", texts[i].c_str());
        std::printf("\n");
    };
    for (const Entry &e : entries()) {
        if (e.isSection) {
            std::printf("\n== %s\n", e.label.c_str());
            cells("case", "unit", e.columns);
            continue;
        }
        std::vector<std::string> texts, sims;
        bool anySim = false;
        for (std::size_t i = 0; i < e.values.size(); i++) {
            // A plain row gets neither ratios nor a "sim" line, even if its figures carry counts.
            if (e.plain) {
                texts.push_back(withSpread(e.values[i]));
                continue;
            }
            texts.push_back(i == 0 ? withSpread(e.values[0]) : ratio(e.values[0], e.values[i]));
            sims.push_back(i == 0 ? simulated(e.values[0].sim) : simRatio(e.values[0].sim, e.values[i].sim));
            anySim = anySim || e.values[i].sim.known();
        }
        cells(e.label, e.unit, texts);
        if (anySim)
            cells("", "sim", sims);
    }
    if (!tail().empty())
        std::printf("\n");
    for (const std::string &line : tail())
        std::printf("%s\n", line.c_str());
    // Flushed before the file is written, so the table is out even if that fails.
    std::fflush(stdout);
    if (!options().csv.empty())
        writeCsv();
}

// An empty filter takes every section, any other matches anywhere in the key: "ring" would take
// "string".
bool wanted(const std::string &key) { return options().only.empty() || key.find(options().only) != std::string::npos; }

// Goes to the error stream, so messages do not mix with the table or with the figures a parent
// reads.
void progress(const std::string &text)
{
    std::fprintf(stderr, "bench: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace bench
