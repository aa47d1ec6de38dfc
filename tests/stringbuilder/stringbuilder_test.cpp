// String builders: bucket layout of appends, formatting, copies, and a
// model-based run against a std::string.
#include <string>
#include <vector>

#include "support/pool.h"
#include "support/random.h"

#include "osal/list.h"
#include "osal/stringbuilder.h"

namespace {

using support::PooledTest;

using StringBuilderTest = PooledTest;

// Checks string builders at two levels: the text they hold, and the list of buckets that holds it.
// Tests append through the public calls, compare the layout from buckets() where it matters, and
// let expectBuilder() verify the record's internal links and its text. A randomized run repeats
// this against a std::string, and the last test makes an allocation fail. The fixture compares
// pool usage before and after each test, so every builder, copy and returned buffer has to be
// freed before the test ends.
struct Bucket {
    UInt32 areaSize;
    std::string bytes;  // the bytes in use
    bool operator==(const Bucket &other) const { return areaSize == other.areaSize && bytes == other.bytes; }
};

// Lets GoogleTest print a layout mismatch as sizes and texts; without it a Bucket would show as
// raw object bytes.
std::ostream &operator<<(std::ostream &out, const Bucket &bucket)
{
    return out << "{" << bucket.areaSize << ", \"" << bucket.bytes << "\"}";
}

std::vector<Bucket> buckets(StringBuilder *builder)
{
    std::vector<Bucket> result;
    for (ListCell *cell = builder->bucketList; cell != nullptr; cell = cell->next) {
        auto *bucket = static_cast<StringBucket *>(cell->element);
        // room counts the unused bytes at the end of the area, so the difference is the used part.
        // Keeping areaSize as well lets a test tell a bucket of the default size from one made to
        // fit a long append.
        result.push_back({bucket->areaSize, std::string(bucket->area, bucket->areaSize - bucket->room)});
    }
    return result;
}

std::string text(StringBuilder *builder)
{
    // The buffer is a pool block owned by the caller; leaving it allocated would fail the usage
    // check at teardown.
    char *buffer = stringToBuf(builder);
    // The explicit length keeps zero bytes inside the text, which a plain C string conversion
    // would cut at.
    std::string result(buffer, stringSize(builder));
    EXPECT_EQ(buffer[stringSize(builder)], '\0') << "the buffer ends in a zero byte";
    zemMempoolFree(buffer);
    return result;
}

// The record agrees with its buckets and holds exactly `expected`.
void expectBuilder(StringBuilder *builder, const std::string &expected)
{
    // The ASSERT macros return from this helper alone, so a caller goes on after a failure unless
    // it checks for one, as the model-based test does.
    ListCell *last = nullptr;
    UInt32 length = 0;
    std::string joined;
    for (ListCell *cell = builder->bucketList; cell != nullptr; cell = cell->next) {
        auto *bucket = static_cast<StringBucket *>(cell->element);
        // Has to hold before the subtractions below, which are unsigned and would wrap to a huge
        // length.
        ASSERT_LE(bucket->room, bucket->areaSize);
        ASSERT_GE(bucket->areaSize, builder->bucketSize) << "a bucket below bucketSize";
        // Not covered by the check above when bucketSize is 0: even then a bucket must have an
        // area, so an empty append may not create one.
        ASSERT_GT(bucket->areaSize, 0u);
        if (cell->next != nullptr) {
            ASSERT_EQ(bucket->room, 0u) << "a bucket before the last has room";
        }
        length += bucket->areaSize - bucket->room;
        joined.append(bucket->area, bucket->areaSize - bucket->room);
        last = cell;
    }
    if (last == nullptr) {
        // tail is the address of the link where the next cell goes: the list head itself while
        // there are no buckets, the next field of the last cell afterwards.
        ASSERT_EQ(builder->tail, &builder->bucketList);
        ASSERT_EQ(builder->current, nullptr);
    } else {
        ASSERT_EQ(builder->tail, &last->next);
        ASSERT_EQ(builder->current, last->element);
    }
    ASSERT_EQ(builder->length, length);
    ASSERT_EQ(stringSize(builder), expected.size());
    ASSERT_EQ(joined, expected);
    // Reads the text a second time through stringToBuf, whose copying is separate from the walk
    // above.
    ASSERT_EQ(text(builder), expected);
}

TEST_F(StringBuilderTest, NewBuilderIsEmpty)
{
    StringBuilder *builder = stringCreate(16);
    EXPECT_EQ(builder->bucketSize, 16u);
    expectBuilder(builder, "");
    char *buffer = stringToBuf(builder);
    EXPECT_EQ(buffer[0], '\0');
    zemMempoolFree(buffer);
    stringDelete(builder);
}

// An append fills the last bucket, and the rest, however long, goes into
// one new bucket of at least bucketSize bytes.
TEST_F(StringBuilderTest, AppendsFillTheLastBucketThenMakeOne)
{
    // For bucketSize 8, "abc" leaves room for 5 of the next 20 bytes; the other 15 exceed 8, so
    // the new bucket is exactly 15 long. With bucketSize 0 each bucket is as long as its append
    // and is full at once.
    struct Case {
        UInt32 bucketSize;
        std::vector<std::string> appends;
        std::vector<Bucket> layout;
    } cases[] = {
        {4, {"abc", "defgh"}, {{4, "abcd"}, {4, "efgh"}}},
        {4, {"0123456789"}, {{10, "0123456789"}}},
        {4, {"ab", "cd", "e"}, {{4, "abcd"}, {4, "e"}}},
        {4, {"abcd", "efgh"}, {{4, "abcd"}, {4, "efgh"}}},
        {8, {"abc", "defghijklmnopqrstuvw"}, {{8, "abcdefgh"}, {15, "ijklmnopqrstuvw"}}},
        {4, {"", "", "ab", ""}, {{4, "ab"}}},
        {4, {""}, {}},
        {0, {"ab", "c"}, {{2, "ab"}, {1, "c"}}},
    };
    for (const Case &c : cases) {
        StringBuilder *builder = stringCreate(c.bucketSize);
        std::string all;
        for (const std::string &piece : c.appends) {
            stringAddBufLen(builder, piece.data(), piece.size());
            all += piece;
        }
        EXPECT_EQ(buckets(builder), c.layout) << all;
        expectBuilder(builder, all);
        stringDelete(builder);
    }
}

TEST_F(StringBuilderTest, TextsCharsAndBytes)
{
    StringBuilder *builder = stringCreate(4);
    stringAddBuf(builder, "ab");
    // Only the low byte is stored: 0x141 becomes 0x41, 'A'.
    stringAddChar(builder, 0x141);
    stringAddChar(builder, 0);
    // The count decides the length here, so the zero in the middle is data; stringAddBuf would
    // stop at it.
    stringAddBufLen(builder, "\xff\x00z", 3);
    stringAddBuf(builder, "");
    expectBuilder(builder, std::string("abA\0\xff\0z", 7));
    stringDelete(builder);
}

TEST_F(StringBuilderTest, NumbersAreFormattedAndCutAtEightyCharacters)
{
    // The limit applies to the formatted result, not to the digits: "%080d" gives exactly 80
    // characters and survives whole, "%0100d" loses its last 20 and with them the 42, and "%79d!!"
    // makes 81 and loses one exclamation mark.
    struct Case {
        const char *format;
        Int32 number;
        std::string expected;
    } cases[] = {
        {"%d", -5, "-5"},
        {"%x", 255, "ff"},
        {"%u", -1, "4294967295"},
        {"[%08X]", 0xBEEF, "[0000BEEF]"},
        {"no conversion", 3, "no conversion"},
        {"%080d", 42, std::string(78, '0') + "42"},
        {"%0100d", 42, std::string(80, '0')},
        {"%79d!!", 7, std::string(78, ' ') + "7!"},
    };
    for (const Case &c : cases) {
        StringBuilder *builder = stringCreate(8);
        // Leaves 7 bytes of room in the first bucket, so longer results are also split across two
        // buckets.
        stringAddBuf(builder, "<");
        stringAddNum(builder, c.format, c.number);
        expectBuilder(builder, "<" + c.expected);
        stringDelete(builder);
    }
}

TEST_F(StringBuilderTest, AddStringAppendsAnotherBuilderOrItself)
{
    StringBuilder *source = stringCreate(4);
    StringBuilder *destination = stringCreate(4);
    stringAddBuf(source, "hello");
    stringAddBuf(destination, "> ");
    stringAddString(destination, source);
    expectBuilder(destination, "> hello");
    expectBuilder(source, "hello");

    // The text must exactly double: the append has to stop at what was held when the call began,
    // although the list it reads grows meanwhile.
    stringAddString(source, source);
    expectBuilder(source, "hellohello");
    // "hello" exceeds bucketSize 4 and got a full bucket of 5; with no room left, the second half
    // needs a bucket of its own, again of 5.
    EXPECT_EQ(buckets(source), (std::vector<Bucket>{{5, "hello"}, {5, "hello"}}));

    StringBuilder *empty = stringCreate(4);
    stringAddString(empty, empty);
    expectBuilder(empty, "");
    stringAddString(source, empty);
    expectBuilder(source, "hellohello");
    stringDelete(empty);
    stringDelete(source);
    stringDelete(destination);
}

TEST_F(StringBuilderTest, CopyHoldsTheTextInOneBucket)
{
    // A copy uses bucketSize 128 whatever the source has. Five bytes therefore sit in an area of
    // 128, 300 bytes get an area of exactly 300, and an empty source gives no bucket at all.
    struct Case {
        std::string text;
        std::vector<Bucket> layout;
    } cases[] = {
        {"", {}},
        {"short", {{128, "short"}}},
        {std::string(300, 'x'), {{300, std::string(300, 'x')}}},
    };
    for (const Case &c : cases) {
        StringBuilder *source = stringCreate(7);
        // Single characters spread the source over many buckets: 300 of them at bucketSize 7 fill
        // 42 and put 6 in a 43rd, which the copy must join.
        for (char ch : c.text)
            stringAddChar(source, static_cast<unsigned char>(ch));
        StringBuilder *copy = stringCopy(source);
        EXPECT_EQ(copy->bucketSize, 128u);
        EXPECT_EQ(buckets(copy), c.layout);
        expectBuilder(copy, c.text);
        expectBuilder(source, c.text);
        stringDelete(copy);
        stringDelete(source);
    }
}

TEST_F(StringBuilderTest, EmptyStartsAFreshFirstBucket)
{
    StringBuilder *builder = stringCreate(4);
    // Ten bytes make a first bucket of 10, so the area of 4 seen after emptying shows that this
    // bucket was not kept.
    stringAddBuf(builder, "abcdefghij");
    stringAddBuf(builder, "k");
    stringEmpty(builder);
    expectBuilder(builder, "");
    EXPECT_EQ(builder->bucketSize, 4u);
    stringAddBuf(builder, "xy");
    EXPECT_EQ(buckets(builder), (std::vector<Bucket>{{4, "xy"}}));
    expectBuilder(builder, "xy");
    stringDelete(builder);
}

// Appends of every kind against a std::string; text already held never
// moves (every bucket keeps its data area).
TEST_F(StringBuilderTest, ModelBasedAppends)
{
    for (UInt32 seed = 1; seed <= 6; seed++) {
        support::Random random(seed);
        // The range 0 to 19 includes bucketSize 0, where each append that adds text makes a new
        // bucket.
        StringBuilder *builder = stringCreate(random.below(20));
        std::string model;
        for (int step = 0; step < 150; step++) {
            // Area addresses before the step, compared with those after it to detect a reallocated
            // or merged bucket.
            std::vector<char *> areas;
            for (ListCell *cell = builder->bucketList; cell != nullptr; cell = cell->next)
                areas.push_back(static_cast<StringBucket *>(cell->element)->area);
            switch (random.below(7)) {
            case 0: {
                std::string piece(random.below(40), '\0');
                for (char &ch : piece)
                    ch = static_cast<char>(random.below(256));
                stringAddBufLen(builder, piece.data(), piece.size());
                model += piece;
                break;
            }
            case 1: {
                // Letters only, since stringAddBuf ends at the first zero byte; zero bytes are
                // left to the case above.
                std::string piece(random.below(12), 'a' + static_cast<char>(random.below(26)));
                stringAddBuf(builder, piece.c_str());
                model += piece;
                break;
            }
            case 2: {
                UInt32 ch = random.next();
                stringAddChar(builder, ch);
                model += static_cast<char>(ch & 0xFF);
                break;
            }
            case 3: {
                Int32 number = static_cast<Int32>(random.next());
                stringAddNum(builder, "%d,", number);
                model += std::to_string(number) + ",";
                break;
            }
            case 4:
                // Self-appends double the text, so without this bound the size would grow
                // exponentially over the 150 steps.
                if (model.size() < 2000) {
                    stringAddString(builder, builder);
                    model += model;
                }
                break;
            case 5: {
                StringBuilder *copy = stringCopy(builder);
                // Changing the copy must not reach the original, which is checked against the
                // unchanged model at the end of the step.
                stringAddBuf(copy, "tail");
                expectBuilder(copy, model + "tail");
                stringDelete(copy);
                break;
            }
            default:
                // Emptying happens in about one step of 56, which lets texts grow long in between.
                if (random.below(8) == 0) {
                    stringEmpty(builder);
                    model.clear();
                    // The old areas are gone after emptying, so there is nothing left whose
                    // address must stay.
                    areas.clear();
                }
                break;
            }
            std::vector<char *> after;
            for (ListCell *cell = builder->bucketList; cell != nullptr; cell = cell->next)
                after.push_back(static_cast<StringBucket *>(cell->element)->area);
            // Comes first because std::equal reads as many entries of after as areas has.
            ASSERT_GE(after.size(), areas.size());
            ASSERT_TRUE(std::equal(areas.begin(), areas.end(), after.begin())) << "held text moved";
            // Stops the run at the first bad step; a plain call would let the loop continue on a
            // builder already known to differ.
            ASSERT_NO_FATAL_FAILURE(expectBuilder(builder, model)) << "seed " << seed << " step " << step;
        }
        stringDelete(builder);
    }
}

// Carries the arguments through the single void pointer of support::raises, which takes a plain
// function and so a lambda without captures.
struct Append {
    StringBuilder *builder;
    const char *bytes;
    UInt32 count;
};

// A bucket that the pool cannot give ends the call with the fatal message;
// the builder keeps its text and nothing is left allocated.
TEST_F(StringBuilderTest, ExhaustionIsFatalAndKeepsTheText)
{
    StringBuilder *builder = stringCreate(4);
    stringAddBuf(builder, "abc");
    // 8 MiB is meant to exceed what the pool has free, so that the append needs growth, which the
    // fault then refuses. The vector lives outside the body because a long jump runs no
    // destructors there.
    std::vector<char> big(8u << 20, 'q');
    Append append{builder, big.data(), static_cast<UInt32>(big.size())};
    sim::failAfter(sim::Fault::Pages, 1);
    bool raised = support::raises(
        [](void *data) {
            auto *a = static_cast<Append *>(data);
            stringAddBufLen(a->builder, a->bytes, a->count);
        },
        &append);
    EXPECT_TRUE(raised);
    // The fixture cleared the log at setup, so comparing all of it also shows that the message
    // came exactly once.
    EXPECT_EQ(sim::log(), "fatal  : Memory allocation failure\n");
    // The new bucket is asked for before any byte is copied: a failed append
    // leaves the text as it was, the room of the last bucket included.
    expectBuilder(builder, "abc");
    // Fits the one free byte of the last bucket, 3 of 4 being used, and so needs no new
    // allocation.
    stringAddBuf(builder, "d");
    expectBuilder(builder, "abcd");
    stringDelete(builder);
}

}  // namespace
