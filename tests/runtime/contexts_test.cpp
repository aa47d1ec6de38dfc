// The context free list and the registry of contexts by native thread.
#include <cstring>

#include "runtime_fixture.h"

#include "osal/stdfun.h"

namespace {

using ContextPoolTest = RuntimeMachine;

// The 32 static contexts are handed out by index, 0 to 31, and every further request fails with
// -33 and one panic line.
TEST_F(ContextPoolTest, StaticContextsComeInArrayOrderThenPanic)
{
    for (int i = 0; i < STATIC_CONTEXTS; i++) {
        ThreadContext *context = nullptr;
        ASSERT_EQ(mirkNewContext(1, &context), 0);
        EXPECT_EQ(context, &staticContexts[i]);
    }
    EXPECT_EQ(threadContextCount, 0u);
    EXPECT_EQ(sim::log(), "");

    // The out pointer starts at an address that is not a static context, so the checks below show
    // that a failed call leaves it unwritten.
    ThreadContext *untouched = &zemGlobalContext;
    EXPECT_EQ(mirkNewContext(1, &untouched), -33);
    EXPECT_EQ(untouched, &zemGlobalContext);
    // Without a default pool a refill has nothing to take from.
    EXPECT_EQ(mirkNewContext(0, &untouched), -33);
    EXPECT_EQ(sim::logLines(), (std::vector<std::string>{
                                   "MIRK PANIC : could not obtain new thread context!",
                                   "MIRK PANIC : could not obtain new thread context!",
                               }));
}

// The free list is last in, first out: with b released after a, the next two requests give b and
// then a, before any context not yet used.
TEST_F(ContextPoolTest, ReleasedContextIsZeroAndTakenFirst)
{
    ThreadContext *a, *b;
    ASSERT_EQ(mirkNewContext(1, &a), 0);
    ASSERT_EQ(mirkNewContext(1, &b), 0);
    // Filling the context with 0xA5 makes sure the comparison below passes only if the release
    // itself clears it.
    std::memset(a, 0xA5, sizeof *a);

    mirkDeleteContext(1, a);
    // Two of 32 contexts were taken, leaving 30, and the release makes 31. The link of a leads to
    // staticContexts[2], which was the head after [0] and [1] had gone.
    EXPECT_EQ(threadContextCount, 31u);
    EXPECT_EQ(threadContextList, a);
    EXPECT_EQ(a->link, &staticContexts[2]);
    ThreadContext expected = {};
    expected.link = a->link;
    EXPECT_EQ(std::memcmp(a, &expected, sizeof expected), 0) << "a released context is zero but link";

    mirkDeleteContext(0, b);
    ThreadContext *again;
    ASSERT_EQ(mirkNewContext(1, &again), 0);
    EXPECT_EQ(again, b);
    ASSERT_EQ(mirkNewContext(1, &again), 0);
    EXPECT_EQ(again, a);
}

TEST_F(ContextPoolTest, CleanupEmptiesTheListOfStaticContexts)
{
    mirkCleanup();
    EXPECT_EQ(threadContextCount, 0u);
    EXPECT_EQ(threadContextList, nullptr);
    for (const ThreadContext &context : staticContexts)
        EXPECT_EQ(context.link, nullptr);
}

// The contexts released last sit at the head, so the list is second, first, staticContexts[30],
// staticContexts[31]. The request has to walk past the two on this stack.
TEST_F(ContextPoolTest, StaticContextForUnloadSkipsOtherContexts)
{
    ThreadContext first, second;
    ThreadContext *taken;
    // Taking 30 contexts leaves only two static ones, so the search reaches the end of the list
    // within the test.
    for (int i = 0; i < 30; i++)
        ASSERT_EQ(mirkNewContext(1, &taken), 0);
    mirkDeleteContext(0, &first);
    mirkDeleteContext(0, &second);
    ASSERT_EQ(threadContextCount, 4u);

    ASSERT_EQ(mirkNewStaticContext(&taken), 0);
    EXPECT_EQ(taken, &staticContexts[30]);
    EXPECT_EQ(threadContextCount, 3u);
    // The context came out of the middle: the head stays, and its predecessor now links to the one
    // behind it.
    EXPECT_EQ(threadContextList, &second);
    EXPECT_EQ(second.link, &first);
    EXPECT_EQ(first.link, &staticContexts[31]);

    ASSERT_EQ(mirkNewStaticContext(&taken), 0);
    EXPECT_EQ(taken, &staticContexts[31]);
    EXPECT_EQ(first.link, nullptr);
    EXPECT_EQ(sim::log(), "");
    // Two contexts are still in the list, but neither belongs to staticContexts, so the request
    // fails and leaves both in place.
    EXPECT_EQ(mirkNewStaticContext(&taken), -33);
    EXPECT_EQ(threadContextCount, 2u);
    EXPECT_EQ(sim::logLines(),
              std::vector<std::string>{"MIRK PANIC : could not obtain new thread context!"});
}

using RegistryTest = RuntimeMachine;

// Push takes only the context, so nativeThread has to be set before it: the registry files and
// finds the context by that field.
ThreadContext *newContextFor(UInt32 nativeThread)
{
    ThreadContext *context = nullptr;
    EXPECT_EQ(mirkNewContext(1, &context), 0);
    context->nativeThread = nativeThread;
    return context;
}

// The tests index hashBuckets with this value, so it has to agree with the bucket the registry
// picks.
UInt32 bucketOf(UInt32 nativeThread)
{
    return stdPointerHash(P(nativeThread)) % REGISTRY_BUCKETS;
}

TEST_F(RegistryTest, NestedContextsOfOneThread)
{
    const UInt32 self = zemCurrentNativeThread();
    ThreadContext *outer = newContextFor(self);
    ThreadContext *inner = newContextFor(self);

    // Push returns the context the thread had until then, or nullptr for the first one.
    EXPECT_EQ(zemPushThreadContext(outer), nullptr);
    EXPECT_EQ(zemGetThreadContext(), outer);
    EXPECT_EQ(zemPushThreadContext(inner), outer);
    EXPECT_EQ(zemGetThreadContext(), inner);

    EXPECT_EQ(zemPopThreadContext(self), inner);
    EXPECT_EQ(zemGetThreadContext(), outer);
    EXPECT_EQ(zemPopThreadContext(self), outer);
    // Popping with nothing left gives nullptr, while the lookup falls back to zemGlobalContext and
    // so still returns a usable context.
    EXPECT_EQ(zemPopThreadContext(self), nullptr);
    EXPECT_EQ(zemGetThreadContext(), &zemGlobalContext);
}

TEST_F(RegistryTest, PushClearsHandlerFlagAndStack)
{
    ThreadContext *context = newContextFor(0x1000);
    JumpBuffer buffer;
    context->handler = &buffer;
    context->errorsFound = 1;
    context->errors.count = 5;
    context->errors.records[0] = {"Osal", 3, "kept"};
    // Push resets the handler, the flag and the record count, but leaves the slots: the text
    // "kept" is still there under a count of 0.
    zemPushThreadContext(context);
    EXPECT_EQ(context->handler, nullptr);
    EXPECT_EQ(context->errorsFound, 0);
    EXPECT_EQ(context->errors.count, 0u);
    EXPECT_STREQ(context->errors.records[0].text, "kept");
    EXPECT_EQ(zemPopThreadContext(0x1000), context);
}

TEST_F(RegistryTest, ThreadsSharingABucketFindOnlyTheirOwn)
{
    const UInt32 self = zemCurrentNativeThread();
    const UInt32 other = self ^ 0x400;       // differs above bit 9
    const UInt32 third = self ^ 0x40000000;  // and far above
    // Each id differs from self in one bit. These checks stop the test if the hash no longer puts
    // all three in one bucket, since the rest would then prove nothing.
    ASSERT_EQ(bucketOf(other), bucketOf(self));
    ASSERT_EQ(bucketOf(third), bucketOf(self));

    ThreadContext *mine = newContextFor(self);
    ThreadContext *theirs = newContextFor(other);
    ThreadContext *theirsInner = newContextFor(other);
    ThreadContext *thirds = newContextFor(third);
    EXPECT_EQ(zemPushThreadContext(mine), nullptr);
    EXPECT_EQ(zemPushThreadContext(theirs), nullptr);
    EXPECT_EQ(zemPushThreadContext(thirds), nullptr);
    EXPECT_EQ(zemPushThreadContext(theirsInner), theirs);
    // A pushed context becomes the head of its bucket, so the inner context of a thread is met
    // before its outer one.
    ASSERT_EQ(hashBuckets[bucketOf(self)], theirsInner);

    EXPECT_EQ(zemGetThreadContext(), mine);
    EXPECT_EQ(zemPopThreadContext(third), thirds);
    EXPECT_EQ(zemPopThreadContext(other), theirsInner);
    EXPECT_EQ(zemGetThreadContext(), mine);
    EXPECT_EQ(zemPopThreadContext(self), mine);
    // The bucket still holds theirs at this point, so nullptr shows that pop compares the thread
    // and does not just take what is there.
    EXPECT_EQ(zemPopThreadContext(self), nullptr);
    EXPECT_EQ(zemPopThreadContext(other), theirs);
    EXPECT_EQ(hashBuckets[bucketOf(self)], nullptr);
}

TEST_F(RegistryTest, PopOfAnUnknownThreadLeavesTheBucket)
{
    ThreadContext *context = newContextFor(0x2000);
    zemPushThreadContext(context);
    const UInt32 sameBucket = 0x2000 ^ 0x10000;
    ASSERT_EQ(bucketOf(sameBucket), bucketOf(0x2000));
    EXPECT_EQ(zemPopThreadContext(sameBucket), nullptr);
    EXPECT_EQ(hashBuckets[bucketOf(0x2000)], context);
    EXPECT_EQ(zemPopThreadContext(0x2000), context);
}

TEST_F(RegistryTest, EventRecordIsCopied)
{
    ThreadContext *context = newContextFor(0x3000);
    unsigned char event[64];
    // The bytes run from 1 to 190 without repeating or wrapping. Clearing event[0] after the call
    // then shows that the context holds its own copy.
    for (int i = 0; i < 64; i++)
        event[i] = static_cast<unsigned char>(i * 3 + 1);
    EXPECT_EQ(zemThreadContextRecordEvent(context, event), 1u);
    event[0] = 0;
    EXPECT_EQ(zemThreadContextGetEvent(context), static_cast<void *>(context->event));
    EXPECT_EQ(context->event[0], 1);
    EXPECT_EQ(context->event[63], 63 * 3 + 1);
}

}  // namespace
