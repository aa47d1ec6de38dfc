// The one reader of the module's mutex record (its wait queue is opaque
// words of the port's size).
#include "Libraries/Osal/osal/mutexRecord.h"
#include "mutexView.h"

namespace sim {
namespace check {

std::int32_t mutexCount(const void *mutex) { return static_cast<const MutexRecord *>(mutex)->count; }

const void *mutexOwner(const void *mutex)
{
    return reinterpret_cast<const void *>(static_cast<std::uintptr_t>(static_cast<const MutexRecord *>(mutex)->owner));
}

}  // namespace check
}  // namespace sim
