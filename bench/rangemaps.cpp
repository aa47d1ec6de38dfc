// Range maps over a key space of 2^22: lookups of random keys in a map of
// 4096 runs, and definitions of runs over it in its steady state, unaligned
// (any start, 1 to 4096 keys) and aligned (starts and lengths multiples of
// 512 keys). Peers: a std::map of intervals (start to end and value; a
// definition splits the intervals at both ends, erases those inside and
// inserts one) and a flat array of every key's value as the floor
// (std::fill for a definition).
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench.h"
#include "machine.h"
#include "osal/rangemap.h"

namespace bench {

namespace {

constexpr std::uint32_t keySpace = 1u << 22;

struct Interval {
    std::uint32_t end;
    std::uint32_t value;
};
using Intervals = std::map<std::uint32_t, Interval>;

// Splits the interval that holds at inside into two that meet at at.
void split(Intervals &m, std::uint32_t at)
{
    auto it = m.upper_bound(at);
    if (it == m.begin())
        return;
    --it;
    if (it->first < at && it->second.end > at) {
        Interval right = it->second;
        it->second.end = at;
        m.emplace_hint(std::next(it), at, right);
    }
}

void assign(Intervals &m, std::uint32_t start, std::uint32_t length, std::uint32_t value)
{
    std::uint32_t end = start + length;
    split(m, start);
    split(m, end);
    m.erase(m.lower_bound(start), m.lower_bound(end));
    m.emplace(start, Interval{end, value});
}

std::uint32_t find(const Intervals &m, std::uint32_t key)
{
    auto it = m.upper_bound(key);
    if (it == m.begin())
        return 0;
    --it;
    return key < it->second.end ? it->second.value : 0;
}

struct Run {
    std::uint32_t start, length, value;
};

std::vector<Run> runs(std::size_t count, std::uint32_t seed, std::uint32_t grain)
{
    std::vector<Run> list(count);
    std::uint32_t x = seed;
    auto next = [&x] { return xorshift(x); };
    for (Run &r : list) {
        r.length = (1 + next() % (4096 / grain)) * grain;
        r.start = next() % (keySpace - r.length) / grain * grain;
        r.value = next() | 1;
    }
    return list;
}

struct Maps {
    RangeMap *ours = rangemapCreate();
    Intervals intervals;
    std::vector<std::uint32_t> flat = std::vector<std::uint32_t>(keySpace);

    void define(const Run &r)
    {
        KeyRange range{r.start, r.length};
        rangemapDefine(ours, &range, reinterpret_cast<Pointer>(static_cast<std::uintptr_t>(r.value)));
        assign(intervals, r.start, r.length, r.value);
        std::fill(flat.begin() + r.start, flat.begin() + r.start + r.length, r.value);
    }
};

void definitions(Maps &maps, const char *label, std::uint32_t grain, std::uint32_t seed)
{
    std::vector<Run> list = runs(1u << 12, seed, grain);
    std::size_t mask = list.size() - 1;
    auto timed = [&](auto &&define) {
        return [&list, mask, define](std::uint64_t n) {
            double t0 = now();
            for (std::uint64_t i = 0; i < n; i++)
                define(list[i & mask]);
            return now() - t0;
        };
    };
    std::vector<Contestant> contestants = {
        {"osal", timed([&](const Run &r) {
             KeyRange range{r.start, r.length};
             rangemapDefine(maps.ours, &range, reinterpret_cast<Pointer>(static_cast<std::uintptr_t>(r.value)));
         })},
        {"std::map", timed([&](const Run &r) { assign(maps.intervals, r.start, r.length, r.value); })},
        {"flat", timed([&](const Run &r) {
             std::fill(maps.flat.begin() + r.start, maps.flat.begin() + r.start + r.length, r.value);
             keep(maps.flat[r.start]);
         })},
    };
    row(label, "ns/define", compare(contestants, 1024));
}

}  // namespace

void rangeMapSection()
{
    section("range maps over 2^22 keys holding 4096 runs", {"osal", "std::map intervals", "flat array"});
    progress("rangemap: lookups and definitions");
    Machine machine;
    Maps maps;
    for (const Run &r : runs(4096, 0xBADC0DEu, 1))
        maps.define(r);

    std::vector<std::uint32_t> keys(1u << 16);
    std::uint32_t x = 0x31415926u;
    for (std::uint32_t &k : keys)
        k = xorshift(x) % keySpace;
    std::size_t mask = keys.size() - 1;
    auto timed = [&](auto &&lookup) {
        return [&keys, mask, lookup](std::uint64_t n) {
            std::uint32_t sum = 0;
            double t0 = now();
            for (std::uint64_t i = 0; i < n; i++)
                sum += lookup(keys[i & mask]);
            double t = now() - t0;
            keep(sum);
            return t;
        };
    };
    std::vector<Contestant> lookups = {
        {"osal", timed([&](std::uint32_t k) {
             return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(rangemapApply(maps.ours, k)));
         })},
        {"std::map", timed([&](std::uint32_t k) { return find(maps.intervals, k); })},
        {"flat", timed([&](std::uint32_t k) { return maps.flat[k]; })},
    };
    row("lookup of random keys", "ns/lookup", compare(lookups));
    definitions(maps, "define runs of 1-4096 keys", 1, 0xFEEDu);
    definitions(maps, "define runs of multiples of 512 keys", 512, 0xBEEFu);
}

}  // namespace bench
