// The checks of mutex use: an exit by a task that does not hold the mutex,
// and (when asked for) two mutexes taken in both orders.
#ifndef CHECK_MUTEXES_H
#define CHECK_MUTEXES_H

namespace sim {
namespace check {

// The calling task has just entered the mutex (osalMutexEnter gave 0).
void mutexEntered(const void *mutex);
// The calling task is about to exit the mutex: warns in the kernel log
// when it does not hold it.
void mutexLeaving(const void *mutex);
// The mutex is being deleted: the orders it took part in go with it (a
// new mutex at its address is another one).
void mutexDeleted(const void *mutex);

}  // namespace check
}  // namespace sim

#endif
