// Clocks, the side-by-side runner and the table of ratios.
#include "bench.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace bench {

Options &options()
{
    static Options instance;
    return instance;
}

std::vector<std::string> optionArgs()
{
    std::vector<std::string> args = {"--seconds", std::to_string(options().seconds)};
    if (options().smoke)
        args.push_back("--smoke");
    return args;
}

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

#if defined(__i386__) || defined(__x86_64__)
std::uint64_t ticks() { return __rdtsc(); }

double nsPerTick()
{
    static double value = [] {
        double t0 = now();
        std::uint64_t c0 = ticks();
        while (now() - t0 < 0.02) {
        }
        double t1 = now();
        std::uint64_t c1 = ticks();
        return (t1 - t0) * 1e9 / static_cast<double>(c1 - c0);
    }();
    return value;
}
#else
std::uint64_t ticks()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

double nsPerTick() { return 1.0; }
#endif

namespace {

// Grows n until run(n) lasts the least duration; the last run counts.
double calibrate(const std::function<double(std::uint64_t)> &run, std::uint64_t &n)
{
    if (options().smoke) {
        n = smokeOps();
        return run(n) / static_cast<double>(n) * 1e9;
    }
    n = 16;
    for (;;) {
        double t = run(n);
        if (t >= options().seconds)
            return t / static_cast<double>(n) * 1e9;
        double factor = t > 0 ? options().seconds * 1.3 / t : 100.0;
        n = static_cast<std::uint64_t>(static_cast<double>(n) * std::clamp(factor, 2.0, 100.0));
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t k = values.size();
    return k % 2 ? values[k / 2] : (values[k / 2 - 1] + values[k / 2]) / 2;
}

struct Entry {
    bool isSection;
    std::string label;
    std::string unit;
    std::vector<std::string> columns;
    std::vector<double> values;
};

std::vector<Entry> &entries()
{
    static std::vector<Entry> list;
    return list;
}

std::vector<std::string> &tail()
{
    static std::vector<std::string> lines;
    return lines;
}

std::string number(double v)
{
    char text[32];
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

std::string ratio(double ours, double peer)
{
    if (std::isnan(ours) || std::isnan(peer) || peer <= 0)
        return number(peer);
    char text[48];
    std::snprintf(text, sizeof text, "%.2fx (%s)", ours / peer, number(peer).c_str());
    return text;
}

}  // namespace

double measure(const std::function<double(std::uint64_t n)> &run)
{
    std::uint64_t n = 0;
    return calibrate(run, n);
}

std::vector<double> compare(const std::vector<Contestant> &contestants)
{
    std::size_t k = contestants.size();
    std::vector<std::uint64_t> n(k, 0);
    std::vector<std::vector<double>> samples(k);
    int rounds = options().smoke ? 1 : options().rounds;
    for (int r = 0; r < rounds; r++) {
        for (std::size_t j = 0; j < k; j++) {
            std::size_t i = (j + static_cast<std::size_t>(r)) % k;
            const Contestant &c = contestants[i];
            if (n[i] == 0)
                samples[i].push_back(calibrate(c.run, n[i]));
            else
                samples[i].push_back(c.run(n[i]) / static_cast<double>(n[i]) * 1e9);
        }
    }
    std::vector<double> result;
    for (auto &s : samples)
        result.push_back(median(s));
    return result;
}

void section(const std::string &title, const std::vector<std::string> &columns)
{
    entries().push_back({true, title, "", columns, {}});
}

void row(const std::string &label, const std::string &unit, const std::vector<double> &values)
{
    entries().push_back({false, label, unit, {}, values});
}

void goal(const std::string &text, double value, double limit)
{
    char line[256];
    const char *verdict = std::isnan(value) ? "not measured" : value <= limit ? "met" : "NOT met";
    std::snprintf(line, sizeof line, "goal: %-80s %8s  (limit %s)  %s", text.c_str(), number(value).c_str(),
                  number(limit).c_str(), verdict);
    tail().push_back(line);
}

void note(const std::string &text) { tail().push_back("note: " + text); }

void printTable()
{
    std::printf("Ratios are ours over the peer (below 1: ours is faster or smaller); the peer's own figure\n"
                "is in parentheses. Every figure is the median of the rounds, peers side by side.\n");
    int width = 44;
    for (const Entry &e : entries())
        if (!e.isSection)
            width = std::max(width, static_cast<int>(e.label.size()));
    for (const Entry &e : entries()) {
        if (e.isSection) {
            std::printf("\n== %s\n%-*s %-9s", e.label.c_str(), width, "case", "unit");
            for (std::size_t i = 0; i < e.columns.size(); i++)
                std::printf(i == 0 ? " %10s" : " %-22s", e.columns[i].c_str());
            std::printf("\n");
            continue;
        }
        std::printf("%-*s %-9s", width, e.label.c_str(), e.unit.c_str());
        for (std::size_t i = 0; i < e.values.size(); i++) {
            if (i == 0)
                std::printf(" %10s", number(e.values[0]).c_str());
            else
                std::printf(" %-22s", ratio(e.values[0], e.values[i]).c_str());
        }
        std::printf("\n");
    }
    if (!tail().empty())
        std::printf("\n");
    for (const std::string &line : tail())
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool wanted(const std::string &key) { return options().only.empty() || key.find(options().only) != std::string::npos; }

void progress(const std::string &text)
{
    std::fprintf(stderr, "bench: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace bench
