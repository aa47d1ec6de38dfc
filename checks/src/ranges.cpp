// The kernel's string functions that modules call (memset, memcpy,
// memmove), checked over their whole range in the checking build as the
// kernel's address checker checks them: a range that reaches bytes no
// driver may touch is reported by AddressSanitizer at the access's start,
// with its size, and the stand-in's lines name its first bad byte.
// AddressSanitizer's own interceptors behind them report the first bad
// byte only, and lose the start.
#include <sanitizer/asan_interface.h>

#include <cstddef>

#include "sim/check.h"

namespace sim {
namespace check {
namespace {

struct Real {
    void *(*memset)(void *destination, int c, std::size_t n);
    void *(*memcpy)(void *destination, const void *source, std::size_t n);
    void *(*memmove)(void *destination, const void *source, std::size_t n);
};

Real real;

// Reports an access of n bytes at start that reaches poisoned bytes, from
// the caller of the wrapper, whose frame the checking build keeps (frame
// pointers in every function).
#pragma GCC diagnostic ignored "-Wframe-address"
__attribute__((always_inline)) inline void checkRange(const void *start, std::size_t n, bool write)
{
    if (n != 0 && __asan_region_is_poisoned(const_cast<void *>(start), n) != nullptr)
        __asan_report_error(__builtin_return_address(0), __builtin_frame_address(1), __builtin_frame_address(1),
                            const_cast<void *>(start), write, n);
}

void *memsetWrapper(void *destination, int c, std::size_t n)
{
    checkRange(destination, n, true);
    return real.memset(destination, c, n);
}

void *memcpyWrapper(void *destination, const void *source, std::size_t n)
{
    checkRange(source, n, false);
    checkRange(destination, n, true);
    return real.memcpy(destination, source, n);
}

void *memmoveWrapper(void *destination, const void *source, std::size_t n)
{
    checkRange(source, n, false);
    checkRange(destination, n, true);
    return real.memmove(destination, source, n);
}

const ImportWrapper ranges[] = {
    {"memset", reinterpret_cast<void *>(memsetWrapper), reinterpret_cast<void **>(&real.memset)},
    {"memcpy", reinterpret_cast<void *>(memcpyWrapper), reinterpret_cast<void **>(&real.memcpy)},
    {"memmove", reinterpret_cast<void *>(memmoveWrapper), reinterpret_cast<void **>(&real.memmove)},
    {nullptr, nullptr, nullptr},
};

const struct RangeRegistration {
    RangeRegistration() { addImportWrappers(ranges, nullptr); }
} rangeRegistration;

}  // namespace
}  // namespace check
}  // namespace sim
