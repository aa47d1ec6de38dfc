// The allocation workloads, for any allocator policy of allocators.h.
//
// A workload is prepared (a fresh heap, every ring slot filled, a warm-up
// of four steps per slot), then runs n steps, then is drained: only the
// steps are measured. The hot pair allocates and frees one size; its
// variant with neighbours first allocates three blocks and frees the middle
// one, the steady state of a heap with live blocks around the hot one. A
// ring keeps its slots live; each step frees the block of a random slot and
// allocates a new one of a random size (and alignment) in its place; the
// realloc ring grows the block of a random slot instead, and starts it
// again small once it would pass the largest size. The random steps are
// drawn once, with a fixed seed, and are the same for every allocator.
#ifndef BENCH_ALLOC_WORKLOADS_H
#define BENCH_ALLOC_WORKLOADS_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench.h"

namespace bench::alloc {

struct Shape {
    const char *key;
    const char *label;
    std::uint32_t slots;
    std::uint32_t minSize, maxSize;  // request sizes; for the realloc ring, the growth per step
    bool aligned;                    // requests aligned to 64 .. 4096
    bool grow;                       // the realloc ring
    bool scaling;                    // a small ring of another live count, for the curve
};

// The rings: small, large, aligned and realloc, then the small ring at
// other live counts.
const std::vector<Shape> &shapes();

struct Step {
    std::uint16_t slot;
    std::uint16_t size;
    std::uint16_t alignment;
};

// The fixed random steps of a ring (a power of two of them, used cyclically).
const std::vector<Step> &stepsOf(const Shape &shape);

[[noreturn]] inline void exhausted()
{
    std::fprintf(stderr, "bench: an allocator returned null\n");
    std::exit(2);
}

constexpr std::size_t hotSize = 64;

template <class A>
struct HotPair {
    bool neighbours;
    void *left = nullptr;
    void *right = nullptr;

    void prepare()
    {
        A::fresh();
        if (!neighbours)
            return;
        left = A::alloc(hotSize);
        void *middle = A::alloc(hotSize);
        right = A::alloc(hotSize);
        if (!left || !middle || !right)
            exhausted();
        A::release(middle, hotSize, 0);
    }
    void steps(std::uint64_t n)
    {
        for (std::uint64_t i = 0; i < n; i++) {
            void *p = A::alloc(hotSize);
            keep(p);
            A::release(p, hotSize, 0);
        }
    }
    void finish()
    {
        if (!neighbours)
            return;
        A::release(left, hotSize, 0);
        A::release(right, hotSize, 0);
    }
};

template <class A>
struct Ring {
    struct Slot {
        void *block;
        std::uint32_t size;
        std::uint32_t alignment;  // 0: allocated without one
    };
    enum Kind { Plain, Aligned, Grow };

    const Shape &shape;
    const Step *script;
    std::size_t mask;            // script length - 1
    std::vector<Slot> slots;
    std::size_t cursor = 0;
    std::size_t live = 0;        // bytes requested and not freed
    std::uint32_t *latency = nullptr;  // where timed steps store the ticks of each call

    explicit Ring(const Shape &s)
        : shape(s), script(stepsOf(s).data()), mask(stepsOf(s).size() - 1), slots(s.slots)
    {
    }

    Kind kind() const { return shape.grow ? Grow : shape.aligned ? Aligned : Plain; }

    void prepare()
    {
        A::fresh();
        fill();
    }

    // Every slot live, then the warm-up; on the heap as it is.
    void fill()
    {
        cursor = 0;
        live = 0;
        for (std::uint32_t i = 0; i < shape.slots; i++) {
            const Step &st = script[(i * 7919u) & mask];
            Slot &slot = slots[i];
            slot.size = shape.grow ? 16u + st.size % 49u : st.size;
            slot.alignment = shape.aligned ? st.alignment : 0;
            slot.block = slot.alignment ? A::aligned(slot.alignment, slot.size) : A::alloc(slot.size);
            if (!slot.block)
                exhausted();
            live += slot.size;
        }
        if (!options().smoke)
            steps(4u * shape.slots);
    }

    template <bool timed, class F>
    void call(F &&f)
    {
        if (timed) {
            std::uint64_t t0 = ticks();
            f();
            *latency++ = static_cast<std::uint32_t>(ticks() - t0);
        } else {
            f();
        }
    }

    template <bool timed, Kind k>
    __attribute__((always_inline)) void step()
    {
        const Step &st = script[cursor++ & mask];
        Slot &slot = slots[st.slot];
        std::uint32_t old = slot.size;
        std::uint32_t size;
        if (k == Grow) {
            size = old + st.size;
            if (size > 8192) {
                size = 16u + st.size / 8u;
                call<timed>([&] { A::release(slot.block, old, 0); });
                call<timed>([&] { slot.block = A::alloc(size); });
            } else {
                call<timed>([&] { slot.block = A::resize(slot.block, old, size); });
            }
        } else {
            size = st.size;
            call<timed>([&] { A::release(slot.block, old, slot.alignment); });
            if (k == Aligned) {
                slot.alignment = st.alignment;
                call<timed>([&] { slot.block = A::aligned(st.alignment, size); });
            } else {
                call<timed>([&] { slot.block = A::alloc(size); });
            }
        }
        if (!slot.block)
            exhausted();
        *static_cast<std::uint32_t *>(slot.block) = size;
        live += size - old;
        slot.size = size;
    }

    template <bool timed, Kind k>
    void run(std::uint64_t n)
    {
        for (std::uint64_t i = 0; i < n; i++)
            step<timed, k>();
    }

    template <bool timed>
    void dispatch(std::uint64_t n)
    {
        switch (kind()) {
        case Plain: run<timed, Plain>(n); break;
        case Aligned: run<timed, Aligned>(n); break;
        case Grow: run<timed, Grow>(n); break;
        }
    }

    void steps(std::uint64_t n) { dispatch<false>(n); }

    // n steps, each call timed into out (two per step at most).
    void timedSteps(std::uint64_t n, std::uint32_t *out)
    {
        latency = out;
        dispatch<true>(n);
    }

    // Calls timed so far since timedSteps began.
    std::size_t timedCalls(const std::uint32_t *out) const { return static_cast<std::size_t>(latency - out); }

    void finish()
    {
        for (Slot &slot : slots)
            A::release(slot.block, slot.size, slot.alignment);
        live = 0;
    }
};

// Seconds of n steps of a prepared workload.
template <class W>
double timeSteps(W &w, std::uint64_t n)
{
    w.prepare();
    double t0 = now();
    w.steps(n);
    double t = now() - t0;
    w.finish();
    return t;
}

}  // namespace bench::alloc

#endif
