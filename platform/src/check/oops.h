// The scheduler's side of the oops report.
#ifndef CHECK_OOPS_H
#define CHECK_OOPS_H

namespace sim {
namespace check {

// Gives the calling thread (a task's) an alternate signal stack, so that
// a fault on an exhausted stack is still reported.
void onTaskThread();

}  // namespace check
}  // namespace sim

#endif
