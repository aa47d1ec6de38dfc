// Local interrupt masking of the one CPU. Nothing interrupts the simulated
// CPU, so the mask only matters as a contract: no task may sleep, or make a
// call that may sleep, while it is set. Such a call is reported once per
// stretch of masked interrupts (the first call of the stretch), and the
// task goes on; a task that gives up the CPU runs on with interrupts
// enabled, as schedule() enables them.
#include "check/masked_sleep.h"
#include "sim/harness.h"
#include "sim_internal.h"

#include <asm/system.h>

namespace sim {
namespace {

// The external-interrupt enable bit of the machine state register: the
// value that local_irq_save_flags returns while interrupts are enabled.
constexpr unsigned long msrEE = 0x8000;

bool masked = false;
// Where the stretch began (the return address of local_irq_save_flags),
// and whether a call that may sleep has been reported in it.
const void *maskedAt = nullptr;
bool reported = false;

void bootInterrupts(const Options &) { masked = false; }

const core::Registration registration({"interrupts", core::RankInterrupts, bootInterrupts, nullptr});

}  // namespace

namespace core {

bool interruptsMasked() { return masked; }

void mightSleep(const char *call)
{
    if (masked && !reported) {
        reported = true;
        check::reportMaskedSleep(call, maskedAt);
    }
}

void unmaskToSwitch() { masked = false; }

}  // namespace core
}  // namespace sim

using namespace sim;

extern "C" {

unsigned long local_irq_save_flags(void)
{
    core::enter("local_irq_save_flags");
    unsigned long previous = masked ? 0 : msrEE;
    if (!masked) {
        maskedAt = __builtin_return_address(0);
        reported = false;
    }
    masked = true;
    return previous;
}

void local_irq_restore_flags(unsigned long flags)
{
    core::enter("local_irq_restore_flags");
    masked = (flags & msrEE) == 0;
}

}  // extern "C"
