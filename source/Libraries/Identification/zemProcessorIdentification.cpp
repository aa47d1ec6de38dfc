/* Names of the processors, and the two processor speeds of a clock setting. */
#include "osal/identification.h"

namespace {

/* numerator / divisor truncated toward zero, in 32-bit arithmetic that
   never traps: 0 for a zero divisor, the negation modulo 2^32 for -1. */
Int32 speedQuotient(UInt32 numerator, UInt32 divisor)
{
    if (divisor == 0) {
        return 0;
    }
    if ((Int32)divisor == -1) {
        return (Int32)(0u - numerator);
    }
    return (Int32)numerator / (Int32)divisor;
}

} // namespace

extern "C" {

const char *procGetProcessorName(Int32 processor)
{
    switch (processor) {
    case 1:
        return "Zembla Technologies Inc. Tarn";
    case 2:
        return "Zembla Technologies Inc. QEL15";
    case 3:
        return "Zembla Technologies Inc. QEL16";
    default:
        return "Unknown";
    }
}

Int32 procGetSpeed(Int32 p, Int32 q, Int32 m, Int32 d, Int32 *speed1, Int32 *speed2)
{
    UInt32 n = 27u * (UInt32)m;
    Int32 s1 = speedQuotient(n, (UInt32)p * (UInt32)d);
    Int32 s2 = speedQuotient(n, (UInt32)d * (UInt32)q);
    *speed1 = s1;
    *speed2 = s2;
    return s1;
}

} // extern "C"
