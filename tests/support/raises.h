// Running a body as a guarded call does, on a context of its own with a
// handler installed, to see whether it ended by a raise. Free of gtest, so
// that the fuzz harnesses and the suites share it.
#ifndef OSAL_TESTS_SUPPORT_RAISES_H
#define OSAL_TESTS_SUPPORT_RAISES_H

#include <cstdio>
#include <cstdlib>

#include "osal/runtime.h"

namespace support {

// True when body(data) ended by a long jump (a fatal message) instead of
// returning. The body must hold no object with a destructor. A context that
// cannot be had, or that the registry does not give back, is a fault of
// the test itself: the process aborts.
inline bool raises(void (*body)(void *), void *data)
{
    ThreadContext *context = nullptr;
    if (mirkNewContext(0, &context) != 0) {
        std::fprintf(stderr, "support::raises: no context for the call\n");
        std::abort();
    }
    context->nativeThread = zemCurrentNativeThread();
    zemPushThreadContext(context);
    JumpBuffer buffer;
    volatile bool raised = true;
    context->handler = &buffer;
    if (_ppcsetjmp(&buffer) == 0) {
        body(data);
        raised = false;
    }
    context->handler = nullptr;
    if (zemPopThreadContext(context->nativeThread) != context) {
        std::fprintf(stderr, "support::raises: the registry lost the call's context\n");
        std::abort();
    }
    mirkDeleteContext(0, context);
    return raised;
}

}  // namespace support

#endif
