// A small deterministic generator (xorshift) for the model-based tests:
// the same seed gives the same run on every build.
#ifndef TESTS_SUPPORT_RANDOM_H
#define TESTS_SUPPORT_RANDOM_H

#include "osal/types.h"

namespace support {

class Random {
public:
    explicit Random(UInt32 seed) : state_(seed * 2654435761u + 1) {}
    UInt32 next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // 0 .. bound - 1 (bound > 0)
    UInt32 below(UInt32 bound) { return next() % bound; }

private:
    UInt32 state_;
};

}  // namespace support

#endif
