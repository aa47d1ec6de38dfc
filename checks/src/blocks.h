// The one registry of where each pool block and each run of pages was
// taken and freed in the checking build: the address checker
// (<linux/kasan.h>) tells of every block that a pool hands out or takes
// back and of every page run, and the records of the wrappers take their
// places from here rather than from a second backtrace. Empty in the
// other builds.
#ifndef CHECKS_BLOCKS_H
#define CHECKS_BLOCKS_H

#include <cstdint>

#include "sim/check.h"

namespace sim {
namespace check {

// Where the live block at payload was taken; false when none is known.
bool takenAt(const void *payload, Frames *frames);
// Where the freed block at payload was given back; false when none is known.
bool freedAt(const void *payload, Frames *frames);
// What the pages from address are to the driver ("kernel buffer", "page
// area"), for reports; by default "pages".
void namePages(const void *address, const char *kind);

// With the quarantine on (sim/osal_check.h; checking build), holds back
// the driver's free of payload (checked for a double or a foreign free
// first) and gives true; free is the pool's.
bool holdBack(void *payload, void (*free)(void *));
// The block at payload, held back, goes to its pool now: that free keeps
// the places of the driver's.
void releaseHeld(const void *payload);

}  // namespace check
}  // namespace sim

#endif
