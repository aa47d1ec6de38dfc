// What the wrappers remember: live allocations and OSAL objects with the
// places that made them, and the OSAL call that each task is inside.
#ifndef CHECK_RECORDS_H
#define CHECK_RECORDS_H

#include "sim/osal_check.h"

namespace sim {
namespace check {

using Kind = Record::Kind;

// The desk's checks are asked for (by recordAllocations, checkLockOrder),
// before the first boot: only then does the loader put the wrappers into
// the modules' import slots. A program that never asks (the benchmarks, a
// plain test) runs its modules' calls unwrapped.
void askForChecks();
bool checksAsked();

// Remembers a new allocation or object made here, taken at the frames
// given (null: a backtrace is taken), replacing one at the same address of
// the same family; pool is the pool of a pool block. An object's creation
// made the records from serial innerFrom on (0: none).
void remember(Kind kind, const void *address, std::uint32_t size, const char *name = nullptr,
              const void *pool = nullptr, const Frames *taken = nullptr, std::uint64_t innerFrom = 0);
// The live allocation that holds address, else the pool block freed most
// lately that held it (its freedAt set); false for neither.
bool allocationHolding(const void *address, Record *found);
// Whether a live record of that kind starts at address.
bool liveAt(Kind kind, const void *address);
// The pool block freed most lately that started at address (its freedAt
// set); false for none.
bool freedBlockAt(const void *address, Record *found);
// Forgets every block of the pool (deleted with it).
void forgetBlocksOf(const void *pool);
// Forgets it; false when nothing of that family was remembered there. A
// pool block keeps the frames given (null: a backtrace) as where it was
// freed.
bool forget(Kind kind, const void *address, const Frames *freedAt = nullptr);
// "semaphore 0x... (created at PLACE)"; without a record, the address only.
std::string objectText(Kind kind, const void *address);

// The calling task enters the OSAL call name on object; calls made inside
// it (the module calling itself) keep the outer call's name.
void enterCall(const char *name, Kind kind, const void *object);
// Inside the call, the task may sleep for this mutex.
void awaitMutex(const void *mutex);
void leaveCall();
// The calling task took the mutex at (a return address) in its outermost
// enter: the wait texts name the place beside the holder.
void mutexTaken(const void *mutex, const void *at);

// The task whose kernel record holds the mutex (the record's owner word),
// and how many times; null for a free mutex.
Task *mutexHolder(const void *mutex, int *times);

}  // namespace check
}  // namespace sim

#endif
