// A booted machine with the context pool set up as module load leaves it
// (32 static contexts free), without the module's service start-up.
#ifndef TESTS_RUNTIME_FIXTURE_H
#define TESTS_RUNTIME_FIXTURE_H

#include <string>
#include <vector>

#include "support/machine.h"
#include "support/words.h"

#include "osal/errors.h"
#include "osal/messages.h"
#include "osal/runtime.h"
#include "Libraries/Runtime/zemContexts.h"

using support::P;

class RuntimeMachine : public BootedMachine {
protected:
    void SetUp() override
    {
        BootedMachine::SetUp();
        mirkInit();
        sim::clearLog();
    }
};

inline bool isStaticContext(const ThreadContext *context)
{
    return context >= staticContexts && context < staticContexts + STATIC_CONTEXTS;
}

#endif
