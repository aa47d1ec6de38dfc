// The checks' misuse warnings: "osal check:" lines in the kernel log,
// counted for osalsim's exit status and the driver-test fixture.
#ifndef CHECK_WARNINGS_H
#define CHECK_WARNINGS_H

#include <string>

namespace sim {
namespace check {

// Logs "osal check: " and text; counted as one misuse unless counted is
// false (the further lines of one misuse).
void warn(const std::string &text, bool counted = true);

}  // namespace check
}  // namespace sim

#endif
