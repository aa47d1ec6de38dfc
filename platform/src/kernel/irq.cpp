// Local interrupt masking of the one CPU. Nothing interrupts the simulated
// CPU, so the mask only matters as a contract: no task may sleep, or make a
// call that may sleep, while it is set.
#include "sim/harness.h"
#include "sim_internal.h"

#include <asm/system.h>

namespace sim {
namespace {

// The external-interrupt enable bit of the machine state register: the
// value that local_irq_save_flags returns while interrupts are enabled.
constexpr unsigned long msrEE = 0x8000;

bool masked = false;

void bootInterrupts(const Options &) { masked = false; }

const core::Registration registration({"interrupts", core::RankInterrupts, bootInterrupts, nullptr});

}  // namespace

namespace core {

bool interruptsMasked() { return masked; }

void mightSleep(const char *call)
{
    if (masked)
        bug("%s may sleep, but local interrupts are masked", call);
}

}  // namespace core
}  // namespace sim

using namespace sim;

extern "C" {

unsigned long local_irq_save_flags(void)
{
    core::enter("local_irq_save_flags");
    unsigned long previous = masked ? 0 : msrEE;
    masked = true;
    return previous;
}

void local_irq_restore_flags(unsigned long flags)
{
    core::enter("local_irq_restore_flags");
    masked = (flags & msrEE) == 0;
}

}  // extern "C"
