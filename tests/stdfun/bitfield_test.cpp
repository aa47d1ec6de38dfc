// Bit fields of the little-endian bit stream. Every check looks at the
// bytes of the buffer, never at host words, so that the same expectations
// hold on little- and big-endian hosts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/random.h"

#include "osal/stdfun.h"

namespace {

constexpr int bufferBytes = 16;

// A buffer of four 32-bit words seen as bytes.
struct Stream {
    alignas(4) unsigned char bytes[bufferBytes];

    explicit Stream(unsigned char fill = 0) { std::memset(bytes, fill, sizeof bytes); }
    UInt32 *words() { return reinterpret_cast<UInt32 *>(bytes); }
};

// Stream bit p is bit p mod 8 of byte p div 8.
bool streamBit(const unsigned char *bytes, int p)
{
    return (bytes[p / 8] >> (p % 8)) & 1;
}

void setStreamBit(unsigned char *bytes, int p, bool bit)
{
    bytes[p / 8] = (unsigned char)((bytes[p / 8] & ~(1 << (p % 8))) | (bit << (p % 8)));
}

UInt32 lowBits(UInt32 nbits)
{
    return nbits == 32 ? ~0u : (1u << nbits) - 1;
}

void fillPattern(Stream &stream, UInt32 seed)
{
    support::Random random(seed);
    for (unsigned char &b : stream.bytes)
        b = (unsigned char)(random.next() >> 16);
}

TEST(BitField, WorkedValuesOnAZeroBuffer)
{
    struct Case {
        UInt32 value;
        Int32 position;
        UInt32 nbits;
        std::vector<unsigned char> expected;  // bytes 0 onwards; the rest stay 0
    } cases[] = {
        {0x5, 0, 3, {0x05}},
        {0xABC, 4, 12, {0xC0, 0xAB}},
        {0xFFFF, 24, 16, {0x00, 0x00, 0x00, 0xFF, 0xFF}},
        {0x12345678, 36, 32, {0, 0, 0, 0, 0x80, 0x67, 0x45, 0x23, 0x01}},
        {0x12345678, 32, 32, {0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12}},
        {0x1F, 5, 3, {0xE0}},
        {0x1F, 4, 3, {0x70}},  // masked to 0x7
        {0xFFFFFFFF, 0, 0, {}},
        {1, 127, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}},
    };
    for (const Case &c : cases) {
        Stream stream;
        zemPutBits(c.value, c.position, c.nbits, stream.words());
        unsigned char expected[bufferBytes] = {};
        std::copy(c.expected.begin(), c.expected.end(), expected);
        for (int i = 0; i < bufferBytes; i++) {
            EXPECT_EQ(stream.bytes[i], expected[i])
                << "byte " << i << " after putting " << std::hex << c.value << " at " << std::dec
                << c.position << ", width " << c.nbits;
        }
        EXPECT_EQ(zemGetBits(c.position, c.nbits, stream.words()), c.value & lowBits(c.nbits))
            << "reading back at " << c.position << ", width " << c.nbits;
    }
}

TEST(BitField, ReadsLittleEndianBytes)
{
    Stream stream;
    const unsigned char bytes[] = {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A};
    std::memcpy(stream.bytes, bytes, sizeof bytes);
    struct Case {
        Int32 position;
        UInt32 nbits, value;
    } cases[] = {
        {0, 32, 0x12345678}, {32, 32, 0x9ABCDEF0}, {0, 8, 0x78},       {8, 8, 0x56},
        {4, 12, 0x567},      {24, 16, 0xF012},   {28, 8, 0x01},      {16, 32, 0xDEF01234},
        {60, 4, 0x9},        {3, 0, 0},            {63, 1, 1},         {31, 2, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(zemGetBits(c.position, c.nbits, stream.words()), c.value) << "at " << c.position << ", width " << c.nbits;
    }
}

// Every position in the first three words and every width, on a buffer
// full of other bits: the field gets exactly the low bits of the value, in
// stream order, every other bit keeps its value, and reading gives them back.
TEST(BitField, ChangesOnlyTheFieldAtEveryPositionAndWidth)
{
    const UInt32 value = 0xC3A5F01Eu;
    for (Int32 position = 0; position < 96; position++) {
        for (UInt32 nbits = 0; nbits <= 32; nbits++) {
            Stream stream;
            fillPattern(stream, (UInt32)position * 33 + nbits);
            Stream expected = stream;
            for (UInt32 i = 0; i < nbits; i++) {
                setStreamBit(expected.bytes, position + (int)i, (value >> i) & 1);
            }
            zemPutBits(value, position, nbits, stream.words());
            ASSERT_EQ(std::memcmp(stream.bytes, expected.bytes, bufferBytes), 0)
                << "put at " << position << ", width " << nbits;
            ASSERT_EQ(zemGetBits(position, nbits, stream.words()), value & lowBits(nbits))
                << "get at " << position << ", width " << nbits;
        }
    }
}

TEST(BitField, GetMatchesTheBitsOfTheStream)
{
    Stream stream;
    fillPattern(stream, 7);
    for (Int32 position = 0; position < 96; position++) {
        for (UInt32 nbits = 0; nbits <= 32; nbits++) {
            UInt32 expected = 0;
            for (UInt32 i = 0; i < nbits; i++) {
                expected |= (UInt32)streamBit(stream.bytes, position + (int)i) << i;
            }
            ASSERT_EQ(zemGetBits(position, nbits, stream.words()), expected)
                << "at " << position << ", width " << nbits;
        }
    }
}

// A field that ends at a word boundary touches that word only: the next
// word may lie outside the buffer.
TEST(BitField, FieldEndingAtAWordBoundaryStaysInItsWord)
{
    UInt32 words[2] = {0, 0x5A5A5A5Au};
    zemPutBits(0xFFFF, 16, 16, words);
    EXPECT_EQ(words[1], 0x5A5A5A5Au);
    EXPECT_EQ(zemGetBits(16, 16, words), 0xFFFFu);
    words[1] = 0xFFFFFFFFu;
    EXPECT_EQ(zemGetBits(16, 16, words), 0xFFFFu);
}

} // namespace
