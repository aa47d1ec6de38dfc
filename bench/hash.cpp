// Hash set and map lookups of integers and of pointers, hit and miss, at 64K
// and 1M elements, the bucket count set from the size hint. Peers: the
// standard library's chained table (the like-for-like one), kept at the
// same bucket count (rehash to it, with a load factor that never makes it
// grow), boost's and abseil's flat tables reserved for the size, and a
// plain array index as the floor.
//
// A lookup gives the stored element (a set) or the value (a map), 0 for a
// miss. Lookups run back to back and independent, so that a processor
// overlaps their cache misses (throughput), and chained, each key chosen
// by the result of the lookup before (latency: one hit's misses at a time;
// a miss ends in a branch, which a processor may speculate past).
//
// The default pool takes its memory in page areas of at most 4 MiB (the
// kernel's largest block of pages), so no table of 2^20 buckets fits: at 1M
// elements the size hint is 512K, and every peer gets the same buckets.
//
// Integer keys are consecutive outputs of a 32-bit xorshift generator,
// which never repeats within its period: distinct, with random low bits.
// Pointer keys are the addresses of blocks of 16 to 48 bytes from the host
// heap, shuffled, half of them members and half misses.
//
// The weak cases, at 16K elements: strided integer keys (multiples of 4096
// and of 2^16), which the identity hash puts into one bucket under a
// power-of-two mask, pointers to objects 4 KiB apart, which the pointer
// hash puts into a few, and a hash function of the user's, a multiplicative
// mix, on random and on strided keys. A scaling series of integer sets,
// hit, independent, from 1K to 4M elements, is the curve of a plot.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#ifdef BENCH_HAVE_BOOST
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#endif
#ifdef BENCH_HAVE_ABSL
#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#endif

#include "bench.h"
#include "machine.h"
#include "osal/map.h"
#include "osal/set.h"
#include "osal/stdfun.h"

namespace bench {

namespace {

using Word = std::uint32_t;

struct Keys {
    std::vector<Word> members;
    std::vector<Word> misses;
};

Keys integerKeys(std::size_t n)
{
    Keys keys;
    Word x = 2463534242u;
    auto next = [&x] { return xorshift(x); };
    for (std::size_t i = 0; i < n; i++)
        keys.members.push_back(next());
    for (std::size_t i = 0; i < n; i++)
        keys.misses.push_back(next());
    return keys;
}

Keys pointerKeys(std::size_t n, std::vector<void *> &blocks)
{
    Word x = 88172645u;
    auto next = [&x] { return xorshift(x); };
    for (std::size_t i = 0; i < 2 * n; i++)
        blocks.push_back(std::malloc(16 + next() % 33));
    std::vector<Word> all;
    for (void *b : blocks)
        all.push_back(static_cast<Word>(reinterpret_cast<std::uintptr_t>(b)));
    for (std::size_t i = all.size() - 1; i > 0; i--)
        std::swap(all[i], all[next() % (i + 1)]);
    Keys keys;
    keys.members.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    keys.misses.assign(all.begin() + static_cast<std::ptrdiff_t>(n), all.end());
    return keys;
}

// 2n distinct multiples of 2^shift above base, shuffled: n members and n misses.
Keys stridedKeys(std::size_t n, unsigned shift, Word base)
{
    std::vector<Word> all;
    for (std::size_t i = 0; i < 2 * n; i++)
        all.push_back(base + (static_cast<Word>(i + 1) << shift));
    Word x = 1442695041u;
    for (std::size_t i = all.size() - 1; i > 0; i--)
        std::swap(all[i], all[xorshift(x) % (i + 1)]);
    Keys keys;
    keys.members.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    keys.misses.assign(all.begin() + static_cast<std::ptrdiff_t>(n), all.end());
    return keys;
}

// A user's hash function: a multiplicative mix whose high half is folded
// into the low bits that the bucket mask keeps.
UInt32 mixHash(Pointer element)
{
    UInt32 h = static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(element)) * 0x9E3779B1u;
    return h ^ (h >> 16);
}

// The keys to look up: drawn at random from the members or the misses, as
// many as the elements (a power of two), at least 4096 and at most
// probeCount (4096 for the weak cases, whose lookups walk long chains),
// looked up over and over in their order. Under callgrind each
// contestant first runs one whole round of them uncounted, the simulation
// on: the caches then hold what they hold in every later round, the steady
// state, and the counted lookups are of that state.
constexpr std::size_t probeCount = 1u << 18;
constexpr std::size_t weakProbeCount = 1u << 12;
std::size_t probesFor(std::size_t elements) { return std::clamp<std::size_t>(elements, weakProbeCount, probeCount); }

// Where the next lookup of any contestant starts in the probes: every run
// goes on from the one before, so that a counted run looks up the keys
// that follow the warm-up's, not the ones it has just looked up.
std::size_t cursor = 0;

// Keys to look up, drawn at random from from.
std::vector<Word> probesFrom(const std::vector<Word> &from, Word seed, std::size_t count)
{
    std::vector<Word> probes(count);
    Word x = seed;
    for (Word &p : probes)
        p = from[xorshift(x) % from.size()];
    return probes;
}

inline Pointer P(Word w) { return reinterpret_cast<Pointer>(static_cast<std::uintptr_t>(w)); }
inline void *V(Word w) { return reinterpret_cast<void *>(static_cast<std::uintptr_t>(w)); }

// Seconds of n lookups of the probes through lookup(key), summing the
// results; chained, the next probe depends on the result (without moving).
template <bool chained, class F>
double lookups(const std::vector<Word> &probes, std::uint64_t n, F &&lookup)
{
    Word sum = 0, carry = 0;
    const std::size_t mask = probes.size() - 1, start = cursor;
    double t0 = now();
    for (std::uint64_t i = 0; i < n; i++) {
        Word r = static_cast<Word>(lookup(probes[(start + i + carry) & mask]));
        sum += r;
        if (chained) {
            asm("" : "+r"(r));
            carry = r == 0xFFFFFFFFu;
        }
    }
    double t = now() - t0;
    cursor = (start + n) & mask;
    keep(sum);
    return t;
}

struct Figures {
    std::vector<double> hit, miss;
};

// std::unordered's hash for the rows with a hash function of the user's
// (integer keys): the same function, called through its pointer as the
// module calls it.
struct UserHash {
    stdHashFun function;
    std::size_t operator()(Word key) const { return function(P(key)); }
};

// The peers of one kind of key, as sets or maps of K (Word or void *);
// Hash is std::unordered's.
template <class K, bool isMap, class Hash = std::hash<K>>
struct Peers {
    using Std = std::conditional_t<isMap, std::unordered_map<K, Word, Hash>, std::unordered_set<K, Hash>>;
    Std standard;
#ifdef BENCH_HAVE_BOOST
    std::conditional_t<isMap, boost::unordered_flat_map<K, Word>, boost::unordered_flat_set<K>> flatBoost;
#endif
#ifdef BENCH_HAVE_ABSL
    std::conditional_t<isMap, absl::flat_hash_map<K, Word>, absl::flat_hash_set<K>> flatAbsl;
#endif
    std::vector<Word> array;

    static K key(Word w)
    {
        if constexpr (std::is_pointer_v<K>)
            return V(w);
        else
            return w;
    }

    template <class C>
    static void fill(C &c, const std::vector<Word> &members)
    {
        for (Word m : members) {
            if constexpr (isMap)
                c.emplace(key(m), m);
            else
                c.insert(key(m));
        }
    }

    Peers(const std::vector<Word> &members, std::size_t buckets, Hash hash) : standard(0, hash), array(members)
    {
        standard.max_load_factor(1e6f);
        standard.rehash(buckets);
        fill(standard, members);
#ifdef BENCH_HAVE_BOOST
        flatBoost.reserve(members.size());
        fill(flatBoost, members);
#endif
#ifdef BENCH_HAVE_ABSL
        flatAbsl.reserve(members.size());
        fill(flatAbsl, members);
#endif
    }

    template <class C>
    static Word find(const C &c, Word w)
    {
        if constexpr (isMap) {
            auto it = c.find(key(w));
            return it == c.end() ? 0 : it->second;
        } else {
            auto it = c.find(key(w));
            if constexpr (std::is_pointer_v<K>)
                return it == c.end() ? 0 : static_cast<Word>(reinterpret_cast<std::uintptr_t>(*it));
            else
                return it == c.end() ? 0 : *it;
        }
    }

    template <bool chained>
    void contestants(std::vector<Contestant> &list, const std::vector<Word> &probes,
                     const std::vector<Word> &indices)
    {
        list.push_back({"std", [&](std::uint64_t n) {
                            return lookups<chained>(probes, n, [&](Word w) { return find(standard, w); });
                        }});
#ifdef BENCH_HAVE_BOOST
        list.push_back({"boost", [&](std::uint64_t n) {
                            return lookups<chained>(probes, n, [&](Word w) { return find(flatBoost, w); });
                        }});
#endif
#ifdef BENCH_HAVE_ABSL
        list.push_back({"absl", [&](std::uint64_t n) {
                            return lookups<chained>(probes, n, [&](Word w) { return find(flatAbsl, w); });
                        }});
#endif
        list.push_back({"array", [&](std::uint64_t n) {
                            return lookups<chained>(indices, n, [&](Word i) { return array[i]; });
                        }});
    }
};

std::vector<std::string> columns()
{
    std::vector<std::string> c = {"osal", "std::unordered"};
#ifdef BENCH_HAVE_BOOST
    c.push_back("boost flat");
#endif
#ifdef BENCH_HAVE_ABSL
    c.push_back("absl flat");
#endif
    c.push_back("array index");
    return c;
}

// The worst ratios of ours to std and to the array over the random-key
// rows, independent [0] and chained [1], in simulated cycles.
double worstStd[2] = {NAN, NAN};
double worstArray[2] = {NAN, NAN};

void account(const std::vector<Figure> &values, int chained)
{
    double toStd = values[0].sim.cycles() / values[1].sim.cycles();
    double toArray = values[0].sim.cycles() / values.back().sim.cycles();
    if (std::isnan(worstStd[chained]) || toStd > worstStd[chained])
        worstStd[chained] = toStd;
    if (std::isnan(worstArray[chained]) || toArray > worstArray[chained])
        worstArray[chained] = toArray;
}

// What one measureKind call measures.
struct Kind {
    std::string what;         // "set of integers" ...
    const char *sizeName;
    bool pointers;            // keys are pointers (stdPointerHash) rather than integers
    stdHashFun userHash;      // a hash function of the user's instead, or null
    bool chained;             // also the chained rows
    bool random;              // random keys: the rows count for the goals
    std::uint64_t countOps;   // lookups of each contestant under callgrind
    std::size_t probes;       // keys in a round of lookups (a power of two)
};

template <bool chained>
Contestant ours(const std::vector<Word> &probes, Set set, Map map)
{
    if (map)
        return {"osal", [&probes, map](std::uint64_t k) {
                    return lookups<chained>(probes, k, [map](Word w) {
                        return static_cast<Word>(reinterpret_cast<std::uintptr_t>(mapApply(map, P(w))));
                    });
                }};
    return {"osal", [&probes, set](std::uint64_t k) {
                return lookups<chained>(probes, k, [set](Word w) {
                    return static_cast<Word>(reinterpret_cast<std::uintptr_t>(setElement(set, P(w))));
                });
            }};
}

// One kind of container and key at one size: ours and the peers, hit and
// miss; stdHash is std::unordered's hash.
template <bool isMap, class K, class Hash = std::hash<K>>
void measureKind(const Kind &kind, const Keys &keys, std::size_t hint, Hash stdHash = Hash())
{
    stdHashFun hash = kind.userHash ? kind.userHash : kind.pointers ? stdPointerHash : stdIntHash;
    stdEqualFun equal = kind.pointers ? stdPointerEqual : stdIntEqual;
    Set set = nullptr;
    Map map = nullptr;
    std::size_t buckets;
    if (isMap) {
        map = mapCreate(hash, equal, static_cast<UInt32>(hint));
        for (Word m : keys.members)
            mapDefine(map, P(m), P(m));
        buckets = map->hashMask + 1u;
    } else {
        set = setCreate(hash, equal, static_cast<UInt32>(hint));
        for (Word m : keys.members)
            setInsert(set, P(m));
        buckets = set->hashMask + 1u;
    }
    Peers<K, isMap, Hash> peers(keys.members, buckets, stdHash);
    std::size_t n = keys.members.size();
    std::vector<Word> indices(kind.probes);
    for (std::size_t i = 0; i < kind.probes; i++)
        indices[i] = static_cast<Word>((i * 2654435761u) % n);

    if (peers.standard.bucket_count() < buckets || peers.standard.bucket_count() > buckets + buckets / 8) {
        std::fprintf(stderr, "bench: std::unordered has %zu buckets, not about %zu\n", peers.standard.bucket_count(),
                     buckets);
        std::exit(2);
    }
    for (int chained = 0; chained < (kind.chained ? 2 : 1); chained++) {
        for (int miss = 0; miss < 2; miss++) {
            std::vector<Word> probes = probesFrom(miss ? keys.misses : keys.members, miss ? 7u : 3u, kind.probes);
            std::vector<Contestant> list;
            if (chained) {
                list.push_back(ours<true>(probes, set, map));
                peers.template contestants<true>(list, probes, indices);
            } else {
                list.push_back(ours<false>(probes, set, map));
                peers.template contestants<false>(list, probes, indices);
            }
            std::vector<Figure> values = compare(list, kind.countOps, kind.probes);
            row(kind.what + ", " + kind.sizeName + (miss ? ", miss" : ", hit") + (chained ? ", chained" : ""),
                "ns/lookup", values);
            if (kind.random)
                account(values, chained);
        }
    }
}

// Builds the keys of a kind in a machine of its own (tearing it down frees
// the cells at once) and measures the set or the map.
void measure(const Kind &kind, bool isMap, const std::function<Keys(std::vector<void *> &)> &makeKeys,
             std::size_t hint)
{
    if (!ownGroup((kind.chained ? 2 : 1) * 2))
        return;
    progress("hash: " + kind.what + ", " + kind.sizeName);
    Machine machine(256u << 20);
    std::vector<void *> blocks;
    Keys keys = makeKeys(blocks);
    if (kind.userHash && isMap)
        measureKind<true, Word>(kind, keys, hint, UserHash{kind.userHash});
    else if (kind.userHash)
        measureKind<false, Word>(kind, keys, hint, UserHash{kind.userHash});
    else if (isMap && kind.pointers)
        measureKind<true, void *>(kind, keys, hint);
    else if (isMap)
        measureKind<true, Word>(kind, keys, hint);
    else if (kind.pointers)
        measureKind<false, void *>(kind, keys, hint);
    else
        measureKind<false, Word>(kind, keys, hint);
    for (void *b : blocks)
        std::free(b);
}

}  // namespace

void hashSection()
{
    section("hash set and map lookups (bucket count from the size hint)", columns());
    struct Size {
        const char *name;
        std::size_t n;
        std::size_t hint;
    };
    const bool smoke = options().smoke;
    const Size sizes[] = {{"64K", smoke ? 1024u : 65536u, smoke ? 1024u : 65536u},
                          {"1M (512K buckets)", smoke ? 4096u : 1u << 20, smoke ? 2048u : 1u << 19}};
    for (int isMap = 0; isMap < 2; isMap++) {
        for (int pointers = 0; pointers < 2; pointers++) {
            for (const Size &size : sizes) {
                std::string what = std::string(isMap ? "map of " : "set of ") + (pointers ? "pointers" : "integers");
                Kind kind{what, size.name, pointers != 0, nullptr, true, true, 4096, probesFor(size.n)};
                measure(kind, isMap != 0, [&](std::vector<void *> &blocks) {
                    return pointers ? pointerKeys(size.n, blocks) : integerKeys(size.n);
                }, size.hint);
            }
        }
    }

    section("hash lookups, the weak cases: strided keys and a hash function of the user's", columns());
    const std::size_t weak = smoke ? 256u : 16384u;
    struct Weak {
        const char *keys;
        bool pointers;
        stdHashFun userHash;
        unsigned shift;
        Word base;
    };
    const Weak weakCases[] = {
        {"integers k << 12", false, nullptr, 12, 0},
        {"integers k << 16", false, nullptr, 16, 0},
        {"pointers 4 KiB apart", true, nullptr, 12, 0x40000000u},
        {"integers, mixing hash", false, mixHash, 0, 0},
        {"integers k << 16, mixing hash", false, mixHash, 16, 0},
    };
    for (int isMap = 0; isMap < 2; isMap++) {
        for (const Weak &w : weakCases) {
            Kind kind{std::string(isMap ? "map of " : "set of ") + w.keys, "16K", w.pointers, w.userHash, false,
                      false, 256, weakProbeCount};
            measure(kind, isMap != 0, [&](std::vector<void *> &) {
                return w.shift ? stridedKeys(weak, w.shift, w.base) : integerKeys(weak);
            }, weak);
        }
    }

    section("hash set of integers by size (the size hint is the size, at most 512K buckets)", columns());
    for (std::size_t n = 1024; n <= (smoke ? 4096u : 4u << 20); n *= 4) {
        std::string name = n >= 1u << 20 ? std::to_string(n >> 20) + "M" : std::to_string(n >> 10) + "K";
        Kind kind{"set of integers", name.c_str(), false, nullptr, true, true, 4096, probesFor(n)};
        measure(kind, false, [&](std::vector<void *> &) { return integerKeys(n); }, std::min<std::size_t>(n, 1u << 19));
    }

    goal("lookups: steady-state simulated cycles over std::unordered with the same buckets, worst independent row",
         worstStd[0], 1.1, 2);
    goal("lookups: steady-state simulated cycles over std::unordered with the same buckets, worst chained row",
         worstStd[1], 1.1, 2);
    note("lookups: the array index is the floor, shown and not judged: worst independent row " +
         number(worstArray[0]) + "x, worst chained row " + number(worstArray[1]) + "x");
    note("lookups, steady state: each contestant looks up one whole round of its probe keys under the simulation "
         "uncounted before the counted lookups, which go on from there");
    note("lookup goals: over the random-key rows, the lookup curve's included; the weak cases show what a key set without random low bits costs");
    note("std::unordered_set/map: rehash(the osal bucket count), which libstdc++ rounds up to a prime; in the rows "
         "with a hash function of the user's, that function, called through its pointer as osal calls it");
    note("chained lookups: each key is chosen by the result of the lookup before (one lookup's misses at a time)");
}

}  // namespace bench
