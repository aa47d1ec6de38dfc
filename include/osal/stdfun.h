/* Integer functions, bit fields of little-endian bit streams, and the
   standard element functions with the function types of the containers.
   None of these functions allocates, locks, keeps state or reports through
   the error stack. */
#ifndef OSAL_STDFUN_H
#define OSAL_STDFUN_H

#include "osal/types.h"

/* hash(element); the containers use the low bits. Elements that the
   container's equality function finds equal must hash alike. */
typedef UInt32 (*stdHashFun)(Pointer element);
/* equal(stored, probe): non-zero when equal; stored is the container's element. */
typedef UInt32 (*stdEqualFun)(Pointer stored, Pointer probe);
/* lessEq(a, b): non-zero when a may stand before b. */
typedef UInt32 (*stdLessEqFun)(Pointer a, Pointer b);
/* Element traversal callback f(element, data); its result is ignored. */
typedef void (*stdEltFun)(Pointer element, Pointer data);
/* Pair traversal callback f(domain, range, data); its result is ignored. */
typedef void (*stdPairFun)(Pointer domain, Pointer range, Pointer data);

OSAL_EXTERN_C_BEGIN

/* Ceiling of log2 v (1 << zemLOG2(n) is the smallest power of two not
   below n); 0xFFFFFFFF for 0. */
UInt32 zemLOG2(UInt32 v);
/* Greatest common divisor; zemGCD(a, 0) = a, zemGCD(0, b) = b. */
UInt32 zemGCD(UInt32 a, UInt32 b);
/* b * (a / zemGCD(a, b)), wrapping modulo 2^32; 0 when either is 0.
   Choice: zemLCM(0, 0) is 0, like every other case with a zero argument. */
UInt32 zemLCM(UInt32 a, UInt32 b);
/* Number of 1 bits. */
UInt32 zemNrofBits(UInt32 x);
/* 1 when value fits a field of nbits bits (signed: two's complement with
   the sign bit counted in nbits; unsigned: a negative value fits only 64
   bits, as its 64-bit pattern), else 0.
   Choice: widths above 64 act as 64; a signed field of width 0 holds no value. */
UInt32 inRange(Int64 value, UInt32 nbits, UInt32 isSigned);
/* Writes the low nbits (0 to 32) bits of value at bit position of the
   stream; stream bit p is bit p mod 8 of byte p div 8 on every host. Reads
   and writes back the one or two whole 32-bit words that hold the field,
   not atomically. Choice: widths above 32 act as 32; a negative position
   counts back from the buffer (floor division by 32). */
void zemPutBits(UInt32 value, Int32 position, UInt32 nbits, UInt32 *buffer);
/* Reads the nbits (0 to 32) bits at bit position of the stream,
   zero-extended; same stream order and choices as zemPutBits. */
UInt32 zemGetBits(Int32 position, UInt32 nbits, UInt32 *buffer);
/* Does nothing. */
void STOP(void);

/* The element functions. The hash containers recognise the integer and
   pointer pairs by address and look up inline instead of calling them.
   Equality and ordering results are exactly 1 or 0. */

/* The element itself. */
UInt32 stdIntHash(Pointer element);
UInt32 stdIntEqual(Pointer a, Pointer b);
/* a <= b as signed 32-bit integers. */
UInt32 stdIntLessEq(Pointer a, Pointer b);
/* h = (h * 13) ^ (h >> 16) ^ c over the unsigned bytes c of the NUL-terminated string. */
UInt32 stdStringHash(Pointer string);
/* strcmp(a, b) == 0. */
UInt32 stdStringEqual(Pointer a, Pointer b);
/* strcmp(a, b) <= 0. */
UInt32 stdStringLessEq(Pointer a, Pointer b);
/* The word rotated right by 5: records aligned to 32 bytes spread over
   every bucket. */
UInt32 stdPointerHash(Pointer element);
UInt32 stdPointerEqual(Pointer a, Pointer b);
/* a <= b as unsigned 32-bit words. */
UInt32 stdPointerLessEq(Pointer a, Pointer b);

OSAL_EXTERN_C_END

#endif
