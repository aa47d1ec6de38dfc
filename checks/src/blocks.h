// The one registry of where each pool block was taken and freed in the
// checking build: the address checker (<linux/kasan.h>) tells of every
// block that a pool hands out or takes back, and the records of the
// wrappers take their places from here rather than from a second
// backtrace. Empty in the other builds.
#ifndef CHECKS_BLOCKS_H
#define CHECKS_BLOCKS_H

#include "sim/check.h"

namespace sim {
namespace check {

// Where the live block at payload was taken; false when none is known.
bool takenAt(const void *payload, Frames *frames);
// Where the freed block at payload was given back; false when none is known.
bool freedAt(const void *payload, Frames *frames);

}  // namespace check
}  // namespace sim

#endif
