// listSort of random integers against std::forward_list::sort, with
// std::sort of a vector as the floor; ns per element. Every sort first
// writes fresh random values into the cells it sorts (the same for every
// contestant), so that no run sorts sorted data.
#include <algorithm>
#include <cstdint>
#include <forward_list>
#include <string>
#include <vector>

#include "bench.h"
#include "machine.h"
#include "osal/list.h"
#include "osal/stdfun.h"

namespace bench {

namespace {

// Keeps the integer in the pointer itself, so a cell needs no storage behind it. Going through
// intptr_t extends the sign to pointer width, and casting back to Int32 gives the same value,
// negative ones included.
inline Pointer P(Int32 v) { return reinterpret_cast<Pointer>(static_cast<std::intptr_t>(v)); }

}  // namespace

void listSection()
{
    const double maxSpread = 0.2;
    section("list sort of random integers", {"osal listSort", "std::forward_list", "std::sort vector"});
    const std::size_t lengths[] = {100, 1000, 10000, 100000, 1000000};
    for (std::size_t n : lengths) {
        if (options().smoke && n > 1000)
            break;
        progress("list: sort of " + std::to_string(n));
        Machine machine;
        std::vector<Int32> values(2 * n);
        std::uint32_t x = 0x2545F491u;
        for (Int32 &v : values)
            v = static_cast<Int32>(xorshift(x));
        std::size_t offset = 0;
        auto source = [&] {
            offset = (offset + 977) % n;
            return values.data() + offset;
        };

        List list = nullptr;
        for (std::size_t i = 0; i < n; i++)
            list = listCons(P(0), list);
        std::forward_list<Int32> forward(n);
        std::vector<Int32> vector(n);

        std::vector<Contestant> contestants = {
            {"osal", [&](std::uint64_t k) {
                 double t0 = now();
                 for (std::uint64_t i = 0; i < k; i++) {
                     const Int32 *v = source();
                     for (ListCell *c = list; c; c = c->next)
                         c->element = P(*v++);
                     listSort(&list, stdIntLessEq);
                 }
                 return now() - t0;
             }},
            {"forward_list", [&](std::uint64_t k) {
                 double t0 = now();
                 for (std::uint64_t i = 0; i < k; i++) {
                     const Int32 *v = source();
                     for (Int32 &e : forward)
                         e = *v++;
                     forward.sort();
                 }
                 return now() - t0;
             }},
            {"vector", [&](std::uint64_t k) {
                 double t0 = now();
                 for (std::uint64_t i = 0; i < k; i++) {
                     const Int32 *v = source();
                     std::copy(v, v + n, vector.begin());
                     std::sort(vector.begin(), vector.end());
                 }
                 return now() - t0;
             }},
        };
        // Sorts of more than 10000 elements take too long under callgrind.
        // The long sorts share the memory bus with the machine's other
        // work: rounds are added until they agree within 20 %, and a
        // length whose rounds never do is marked.
        std::vector<Figure> perElement = compare(contestants, n <= 10000 ? 1 : 0, 0, maxSpread);
        bool reliable = true;
        for (Figure &v : perElement) {
            v /= static_cast<double>(n);
            reliable = reliable && v.high - v.low < maxSpread * v.value;
        }
        row("sort " + std::to_string(n) + " elements" + (reliable || options().smoke ? "" : " (unreliable: rounds spread by over 20 %)"),
            "ns/elem", perElement);
        keep(list);
    }
}

}  // namespace bench
