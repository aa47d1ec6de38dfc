// printk: formats into a buffer of the kernel's size and appends to the log.
#include <cstdarg>
#include <cstdio>

#include "sim/harness.h"
#include "sim_internal.h"

#include <linux/kernel.h>

namespace {

// The longest text one printk call writes; longer texts are cut.
constexpr int printkBufferBytes = 1024;

}  // namespace

extern "C" int printk(const char *format, ...)
{
    sim::core::enter("printk");
    char text[printkBufferBytes];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0)
        return 0;
    if (length >= printkBufferBytes)
        length = printkBufferBytes - 1;
    sim::core::logWrite(text, static_cast<std::size_t>(length));
    return length;
}
