// The words of a mutex record that the checks read, from the module's own
// definition of the record (Libraries/Osal/osal/mutexRecord.h): a change
// of its layout breaks the build of mutexView.cpp, not the checks.
#ifndef CHECKS_MUTEX_VIEW_H
#define CHECKS_MUTEX_VIEW_H

#include <cstdint>

namespace sim {
namespace check {

// 0 for a free mutex, -n while one task holds it n times.
std::int32_t mutexCount(const void *mutex);
// The holder's kernel task record, null for a free mutex.
const void *mutexOwner(const void *mutex);

}  // namespace check
}  // namespace sim

#endif
