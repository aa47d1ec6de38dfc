/* Integer functions, bit fields of little-endian bit streams and the
   standard element functions.

   Every function here is a leaf: no allocation, no lock, no state, no
   error record. The bit stream is little-endian on every host: stream bit p
   is bit p mod 8 of byte p div 8, so a big-endian host swaps each word after
   loading it and before storing it back. 64-bit work (inRange) is done on
   two 32-bit halves so that no helper routine of the compiler is called. */
#include <linux/string.h>

#include "osal/stdfun.h"

namespace {

/* The word at address as a little-endian word, whatever the host order. */
inline UInt32 loadLittleEndian(const UInt32 *address)
{
    UInt32 word = *address;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
#endif
    return word;
}

inline void storeLittleEndian(UInt32 *address, UInt32 word)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
#endif
    *address = word;
}

/* Replaces the bits under mask of the little-endian word at address by bits. */
inline void updateWord(UInt32 *address, UInt32 mask, UInt32 bits)
{
    storeLittleEndian(address, (loadLittleEndian(address) & ~mask) | (bits & mask));
}

/* 2^n - 1 for 0 <= n <= 32. */
inline UInt32 fieldMask(UInt32 n)
{
    return n == 0 ? 0 : 0xFFFFFFFFu >> (32 - n);
}

/* A bit-field width; widths above 32 count as 32. */
inline UInt32 fieldWidth(UInt32 nbits)
{
    return nbits > 32 ? 32 : nbits;
}

inline UInt32 word(Pointer p)
{
    return (UInt32)(unsigned long)p;
}

} // namespace

extern "C" {

UInt32 zemLOG2(UInt32 v)
{
    if (v == 0) {
        return 0xFFFFFFFFu;
    }
    UInt32 result = (v & (v - 1)) == 0 ? 0xFFFFFFFFu : 0;
    while (v != 0) {
        result++;
        v >>= 1;
    }
    return result;
}

UInt32 zemGCD(UInt32 a, UInt32 b)
{
    while (b != 0) {
        UInt32 remainder = a % b;
        a = b;
        b = remainder;
    }
    return a;
}

UInt32 zemLCM(UInt32 a, UInt32 b)
{
    UInt32 gcd = zemGCD(a, b);
    if (gcd == 0) {
        return 0;
    }
    return b * (a / gcd);
}

UInt32 zemNrofBits(UInt32 x)
{
    UInt32 count = 0;
    while (x != 0) {
        x &= x - 1;
        count++;
    }
    return count;
}

UInt32 inRange(Int64 value, UInt32 nbits, UInt32 isSigned)
{
    if (isSigned && nbits == 0) {
        return 0;
    }
    UInt32 magnitudeBits = isSigned ? nbits - 1 : nbits;
    if (magnitudeBits > 64) {
        magnitudeBits = 64;
    }
    UInt64 pattern = (UInt64)value;
    UInt32 high = (UInt32)(pattern >> 32);
    UInt32 low = (UInt32)pattern;
    if (isSigned && value < 0) {
        high = ~high;
        low = ~low;
    }
    UInt32 lowMask = fieldMask(magnitudeBits > 32 ? 32 : magnitudeBits);
    UInt32 highMask = magnitudeBits > 32 ? fieldMask(magnitudeBits - 32) : 0;
    return (high & ~highMask) == 0 && (low & ~lowMask) == 0 ? 1 : 0;
}

void zemPutBits(UInt32 value, Int32 position, UInt32 nbits, UInt32 *buffer)
{
    nbits = fieldWidth(nbits);
    UInt32 mask = fieldMask(nbits);
    UInt32 v = value & mask;
    UInt32 *w = buffer + (position >> 5);
    UInt32 o = (UInt32)position & 31;
    updateWord(w, mask << o, v << o);
    if (o + nbits > 32) {
        updateWord(w + 1, mask >> (32 - o), v >> (32 - o));
    }
}

UInt32 zemGetBits(Int32 position, UInt32 nbits, UInt32 *buffer)
{
    nbits = fieldWidth(nbits);
    UInt32 mask = fieldMask(nbits);
    const UInt32 *w = buffer + (position >> 5);
    UInt32 o = (UInt32)position & 31;
    UInt32 field = (loadLittleEndian(w) & (mask << o)) >> o;
    if (o + nbits > 32) {
        field |= (loadLittleEndian(w + 1) & (mask >> (32 - o))) << (32 - o);
    }
    return field;
}

void STOP(void)
{
}

UInt32 stdIntHash(Pointer element)
{
    return word(element);
}

UInt32 stdIntEqual(Pointer a, Pointer b)
{
    return a == b ? 1 : 0;
}

UInt32 stdIntLessEq(Pointer a, Pointer b)
{
    return (Int32)word(a) <= (Int32)word(b) ? 1 : 0;
}

UInt32 stdStringHash(Pointer string)
{
    UInt32 h = 0;
    for (const unsigned char *c = (const unsigned char *)string; *c != 0; c++) {
        h = (h * 13) ^ (h >> 16) ^ *c;
    }
    return h;
}

UInt32 stdStringEqual(Pointer a, Pointer b)
{
    return strcmp((const char *)a, (const char *)b) == 0 ? 1 : 0;
}

UInt32 stdStringLessEq(Pointer a, Pointer b)
{
    return strcmp((const char *)a, (const char *)b) <= 0 ? 1 : 0;
}

UInt32 stdPointerHash(Pointer element)
{
    UInt32 x = word(element);
    return (x << 27) | (x >> 5);
}

UInt32 stdPointerEqual(Pointer a, Pointer b)
{
    return word(a) == word(b) ? 1 : 0;
}

UInt32 stdPointerLessEq(Pointer a, Pointer b)
{
    return word(a) <= word(b) ? 1 : 0;
}

} // extern "C"
