// The interrupt mask's side of the report of a call that may sleep while
// local interrupts are masked.
#ifndef CHECK_MASKED_SLEEP_H
#define CHECK_MASKED_SLEEP_H

namespace sim {
namespace check {

// Reports, in the kernel log, that the calling task makes call, which may
// sleep, while local interrupts are masked since the local_irq_save whose
// return address is maskedAt.
void reportMaskedSleep(const char *call, const void *maskedAt);

}  // namespace check
}  // namespace sim

#endif
