/* Board and processor names, and the processor speeds of a clock setting.
   The names are constant texts that live as long as the module; callers
   neither change nor free them. Nothing here fails or keeps state. */
#ifndef OSAL_IDENTIFICATION_H
#define OSAL_IDENTIFICATION_H

#include "osal/types.h"

OSAL_EXTERN_C_BEGIN

/* The board's name; "Unknown CPU board" for an identifier without one. */
const char *brdGetBoardName(UInt32 board);
/* The daughter board's name; "Unknown daughter board" above 5. */
const char *brdGetDaughterBoardName(UInt32 daughterBoard);
/* The processor's name; "Unknown" for every identifier but 1 to 3. */
const char *procGetProcessorName(Int32 processor);
/* Stores s1 = 27m / (p d) in *speed1 and s2 = 27m / (d q) in *speed2, with
   32-bit products and signed divisions truncating toward zero; returns s1.
   Choice: a speed whose divisor product is 0 is 0, and a product of -1
   negates 27m modulo 2^32 (no division trap). */
Int32 procGetSpeed(Int32 p, Int32 q, Int32 m, Int32 d, Int32 *speed1, Int32 *speed2);

OSAL_EXTERN_C_END

#endif
