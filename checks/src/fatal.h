// The OSAL thread that a fatal message ends. The module prints only the
// message's own line; the desk names the thread: when the thread's
// function has ended, an "osal check:" line gives the task, the place of
// the msgReport call and the error records the thread had then. Nothing
// is said of a thread that ends by osalThreadExit or by returning.
#ifndef CHECKS_FATAL_H
#define CHECKS_FATAL_H

#include "osal.h"

namespace sim {
namespace check {

// The calling task is about to report message: a fatal one in an OSAL
// thread ends the thread's function, and is remembered with its place and
// the thread's error records.
void fatalReported(const MessageRecord *message);

// The module's kernel_thread through start, with a function that runs
// function(argument) (an OSAL thread's) and then says whether a fatal
// message ended the thread.
int startThread(int (*start)(int (*)(void *), void *, unsigned long), int (*function)(void *), void *argument,
                unsigned long flags);

}  // namespace check
}  // namespace sim

#endif
