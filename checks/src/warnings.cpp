// The count of misuse warnings since boot, and the lines that make them.
#include <atomic>

#include "sim/osal_check.h"
#include "warnings.h"

namespace sim {
namespace check {
namespace {

std::atomic<std::uint32_t> count{0};

void bootWarnings() { count = 0; }

const struct BootRegistration {
    BootRegistration() { addBootHook(bootWarnings); }
} bootRegistration;

}  // namespace

void warn(const std::string &text, bool counted)
{
    if (counted)
        count++;
    logLine("osal check: " + text);
}

std::uint32_t warnings() { return count; }

}  // namespace check
}  // namespace sim
