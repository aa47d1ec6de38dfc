// Bit sets over a window of 2^20 numbers: traversal of a sparse (1 in 64)
// and a dense (1 in 2) random set, in ns per element visited, and insertion
// of random ranges of 1 to 1024 numbers, in ns per range. Peers:
// std::vector<bool> (a test of every bit; std::fill for ranges),
// std::bitset (_Find_first/_Find_next; set() of every bit for ranges), and
// a plain word loop (count-trailing-zeros; masks for ranges) as the floor.
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "machine.h"
#include "osal/bitset.h"

namespace bench {

namespace {

// Fills four representations of a set with the same members and times the same work on each, so
// that a ratio compares containers and not inputs. The inputs come from xorshift() with fixed
// seeds and so repeat from run to run. Contestants capture the local Sets by reference, so
// compare() has to finish before the BitSet is deleted. The order of the contestants must match
// the column names given to section().
constexpr std::uint32_t window = 1u << 20;
using Bits = std::bitset<window>;

// The element arrives as a pointer whose address is the number itself; it is cast back and not
// dereferenced. The sum may wrap, since it serves only to make the visit do some work.
void addUp(Pointer element, Pointer sum)
{
    *static_cast<std::uint32_t *>(sum) += static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(element));
}

struct Sets {
    // The struct has no destructor, so traversal() and rangeInsertion() call bitSetDelete() on
    // this when they are done.
    BitSet *ours = bitSetCreate();
    std::vector<bool> flags = std::vector<bool>(window);
    std::unique_ptr<Bits> bits = std::make_unique<Bits>();
    std::vector<std::uint32_t> words = std::vector<std::uint32_t>(window / 32);

    void insert(std::uint32_t e)
    {
        bitSetInsert(ours, e);
        flags[e] = true;
        bits->set(e);
        // Element 70 goes to word 70 >> 5 = 2, bit 70 & 31 = 6. The index is not checked, so e
        // must be below window.
        words[e >> 5] |= 1u << (e & 31);
    }
};

// The sum is passed to keep() after the second clock reading: without a use of it the optimiser
// could drop the walks.
template <class F>
double repeat(std::uint64_t n, F &&f)
{
    std::uint32_t sum = 0;
    double t0 = now();
    for (std::uint64_t i = 0; i < n; i++)
        f(sum);
    double t = now() - t0;
    keep(sum);
    return t;
}

void traversal(const char *label, std::uint32_t oneIn)
{
    Sets s;
    std::uint32_t x = 0x1234567u;
    for (std::uint32_t e = 0; e < window; e++)
        if (xorshift(x) % oneIn == 0)
            s.insert(e);
    double elements = bitSetSize(s.ours);
    std::vector<Contestant> list = {
        {"osal", [&](std::uint64_t n) { return repeat(n, [&](std::uint32_t &sum) { bitSetTraverse(s.ours, addUp, &sum); }); }},
        {"vector<bool>", [&](std::uint64_t n) {
             return repeat(n, [&](std::uint32_t &sum) {
                 for (std::uint32_t e = 0; e < window; e++)
                     if (s.flags[e])
                         sum += e;
             });
         }},
        {"bitset", [&](std::uint64_t n) {
             return repeat(n, [&](std::uint32_t &sum) {
                 // Both searches return the bitset's size, here window, when no further bit is
                 // set, which ends the loop.
                 for (std::size_t e = s.bits->_Find_first(); e < window; e = s.bits->_Find_next(e))
                     sum += static_cast<std::uint32_t>(e);
             });
         }},
        {"words", [&](std::uint64_t n) {
             return repeat(n, [&](std::uint32_t &sum) {
                 // Clearing the lowest set bit makes a word cost one step per member: 0b1100 in
                 // word 2 adds 66, then 67.
                 for (std::uint32_t w = 0; w < window / 32; w++)
                     for (std::uint32_t bits = s.words[w]; bits; bits &= bits - 1)
                         sum += w * 32 + static_cast<std::uint32_t>(__builtin_ctz(bits));
             });
         }},
    };
    // Each operation walks the whole window: a few are enough under callgrind.
    std::vector<Figure> values = compare(list, 2);
    for (Figure &v : values)
        v /= elements;
    row(label, "ns/elem", values);
    bitSetDelete(s.ours);
}

void rangeInsertion()
{
    Sets s;
    // With both ends present from the start, the ranges below never reach outside the span of the
    // existing members.
    s.insert(0);
    s.insert(window - 1);
    struct Range {
        std::uint32_t from, to;
    };
    std::vector<Range> ranges(1u << 14);
    std::uint32_t x = 0x7654321u;
    for (Range &r : ranges) {
        r.from = xorshift(x) % (window - 1024);
        // The end is inclusive, so lengths run from 1 to 1024; the largest is 1047551 + 1023 =
        // 1048574, still inside the window.
        r.to = r.from + xorshift(x) % 1024;
    }
    // This works as a modulo because the list has 2^14 entries; operation 16384 starts again with
    // the first range.
    std::size_t mask = ranges.size() - 1;
    std::vector<Contestant> list = {
        {"osal", [&](std::uint64_t n) {
             double t0 = now();
             for (std::uint64_t i = 0; i < n; i++)
                 bitSetInsertRange(s.ours, ranges[i & mask].from, ranges[i & mask].to);
             return now() - t0;
         }},
        {"vector<bool>", [&](std::uint64_t n) {
             double t0 = now();
             for (std::uint64_t i = 0; i < n; i++) {
                 const Range &r = ranges[i & mask];
                 std::fill(s.flags.begin() + r.from, s.flags.begin() + r.to + 1, true);
             }
             return now() - t0;
         }},
        {"bitset", [&](std::uint64_t n) {
             double t0 = now();
             for (std::uint64_t i = 0; i < n; i++) {
                 const Range &r = ranges[i & mask];
                 for (std::uint32_t e = r.from; e <= r.to; e++)
                     s.bits->set(e);
             }
             return now() - t0;
         }},
        {"words", [&](std::uint64_t n) {
             double t0 = now();
             for (std::uint64_t i = 0; i < n; i++) {
                 const Range &r = ranges[i & mask];
                 std::uint32_t fw = r.from >> 5, tw = r.to >> 5;
                 // For 37 to 70, fw is 1 and tw is 2; low keeps bits 5 to 31 and high keeps bits 0
                 // to 6.
                 std::uint32_t low = ~0u << (r.from & 31), high = ~0u >> (31 - (r.to & 31));
                 // Within one word both masks apply together: 3 to 5 gives 0x38, where setting
                 // them separately would fill the whole word.
                 if (fw == tw) {
                     s.words[fw] |= low & high;
                     continue;
                 }
                 s.words[fw] |= low;
                 for (std::uint32_t w = fw + 1; w < tw; w++)
                     s.words[w] = ~0u;
                 s.words[tw] |= high;
             }
             keep(s.words[0]);
             return now() - t0;
         }},
    };
    row("insert ranges of 1-1024", "ns/range", compare(list));
    bitSetDelete(s.ours);
}

}  // namespace

// The Machine is declared before the calls so that it outlives each BitSet they create and delete.
void bitSetSection()
{
    section("bit sets over a window of 2^20", {"osal", "vector<bool>", "std::bitset", "word loop"});
    progress("bitset: traversal and range insertion");
    Machine machine;
    traversal("traverse, 1 in 64 set", 64);
    traversal("traverse, 1 in 2 set", 2);
    rangeInsertion();
}

}  // namespace bench
