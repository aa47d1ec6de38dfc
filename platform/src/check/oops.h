// The scheduler's side of the oops report.
#ifndef CHECK_OOPS_H
#define CHECK_OOPS_H

// The checking build (AddressSanitizer) keeps the sanitizer's own fault
// handler.
#if defined(__SANITIZE_ADDRESS__)
#define CHECK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHECK_SANITIZED 1
#endif
#endif
#ifndef CHECK_SANITIZED
#define CHECK_SANITIZED 0
#endif

namespace sim {
namespace check {

// Gives the calling thread (a task's) an alternate signal stack, so that
// a fault on an exhausted stack is still reported.
void onTaskThread();

}  // namespace check
}  // namespace sim

#endif
