// The driver-call guard: contexts, handlers and the kernel results.
#include <cstring>

#include "runtime_fixture.h"

#include "drivers/Linux/osal/osalKernel.h"
#include "osal/mempool.h"

namespace {

// Runs small bodies under the driver-call guard and checks what each leaves behind: the result,
// the log lines, the free list of thread contexts and the registry. A guard takes a context from
// the list, registers it for the current task, runs the body and releases the context, whether the
// body returns or raises. The bodies hand over what they saw through the globals seen and nested,
// which a test resets before it relies on them. Further tests cover the counted driver guards,
// guards nested on one task and guards interleaved on two.
const std::string terminated =
    "source/drivers/Linux/osal/zemOsalKernel: Driver call terminated due to unhandled exception";
// Logged after the line above when a raise ends as GUARD_RAISED. A call that is to be restarted
// logs only the first line.
const std::string errorRaised = "source/drivers/Linux/osal/zemOsalKernel: Error raised during driver call";

// What a body saw of its context; filled in by the bodies below.
struct Seen {
    // The address remains comparable after the call, but what it points to does not last: the
    // guard zeroes a context when it releases it.
    ThreadContext *context;
    // Taken while the body runs, so that the fields can be checked after the release.
    ThreadContext copy;
    bool afterRaise;
};
Seen seen;

// Body that returns normally. A seen.context still null after a guard call thus proves that the
// body never ran.
void record(Pointer)
{
    seen.context = zemGetThreadContext();
    seen.copy = *seen.context;
}

using GuardTest = RuntimeMachine;

TEST_F(GuardTest, CompletedBodyGivesZeroAndLeavesNoTrace)
{
    // The buckets are compared as raw pointers, so an entry left behind or a changed chain head
    // shows as a difference.
    ThreadContext *registryBefore[REGISTRY_BUCKETS];
    std::memcpy(registryBefore, hashBuckets, sizeof hashBuckets);
    seen = {};

    EXPECT_EQ(driverCallGuard(GUARD_LOAD, record, nullptr), 0);
    EXPECT_EQ(sim::log(), "");
    EXPECT_EQ(seen.context, &staticContexts[0]);
    // The count is that of the free contexts; 32 means the one used has gone back, and the next
    // line shows it at the head of the list again.
    EXPECT_EQ(threadContextCount, 32u);
    EXPECT_EQ(threadContextList, &staticContexts[0]);
    EXPECT_EQ(std::memcmp(registryBefore, hashBuckets, sizeof hashBuckets), 0);
    // Outside a guard the task has no context of its own, and the lookup falls back to the global
    // one.
    EXPECT_EQ(zemGetThreadContext(), &zemGlobalContext);
}

TEST_F(GuardTest, ContextIsPreparedByKind)
{
    struct Case {
        GuardKind kind;
        UInt8 inCleanup;
    } cases[] = {{GUARD_LOAD, 0}, {GUARD_THREAD_START, 0}, {GUARD_UNLOAD, 1}};
    // The checks use the copy, because by this point the context itself has been zeroed.
    for (const Case &c : cases) {
        seen = {};
        EXPECT_EQ(driverCallGuard(c.kind, record, nullptr), 0);
        ASSERT_NE(seen.context, &zemGlobalContext);
        EXPECT_EQ(seen.copy.inCleanup, c.inCleanup);
        EXPECT_EQ(seen.copy.nativeThread, zemCurrentNativeThread());
        EXPECT_NE(seen.copy.handler, nullptr);
        // An unload has -1 in self where the other kinds have a real pointer, so code that runs
        // during an unload must not follow self.
        if (c.kind == GUARD_UNLOAD) {
            EXPECT_EQ(seen.copy.self, reinterpret_cast<OsalThread>(-1));
        } else {
            // The guard's own suspend semaphore, in its frame on this stack.
            EXPECT_NE(seen.copy.self, nullptr);
            EXPECT_NE(seen.copy.self, reinterpret_cast<OsalThread>(-1));
        }
    }
    EXPECT_EQ(sim::log(), "");
}

// Bodies that leave their call by a raise, with the records they leave.
void raiseEmpty(Pointer)
{
    osalExit();
}

// Two counted records of an interrupted wait, the innermost first. Load, thread start and
// osalDriverCall turn them into GUARD_RESTART; the unload guards give GUARD_RAISED.
void raiseInterrupted(Pointer)
{
    errClear();
    errPush("Osal", OSAL_INTERRUPTED, "file a,\tline 1\t(raised)");
    errPush("Osal", OSAL_INTERRUPTED, "file b,\tline 2\t(failed: osalSemP (queue->get))");
    osalThreadExit();
}

// The second errClear() takes the record out of the count, so the guard must treat the stack as
// empty.
void raiseInterruptedUncounted(Pointer)
{
    errClear();
    errPush("Osal", OSAL_INTERRUPTED, "bottom");
    errClear();
    osalExit();
}

// The interrupted record sits between two others, and that alone must not restart the call. The
// three also show the backtrace order, oldest first.
void raiseThree(Pointer)
{
    errClear();
    errPush(ZEM_MEMPOOL_LIBRARY, ZEM_MEMPOOL_NO_MEMORY, "one");
    errPush("Osal", OSAL_INTERRUPTED, "two");
    errPush("Osal", OSAL_NO_MEMORY, "three");
    osalExit();
}

MessageRecord fatal = {MSG_FATAL, "gave up on %s"};

// The fatal report logs its text and does not return to the body. It leaves the counted interrupt
// in place, so the call still ends as GUARD_RESTART.
void raiseFatalAfterInterrupt(Pointer)
{
    errClear();
    errPush("Osal", OSAL_INTERRUPTED, "waited");
    msgReport(&fatal, "waiting");
}

// An interrupted wait that the body handled and cleared, then a raise that
// pushes nothing: the old ("Osal", 3) still sits in slot 0, uncounted.
void interruptHandled()
{
    errClear();
    errPush("Osal", 3, "file a,\tline 1\t(raised)");
    errPush("Osal", 3, "file b,\tline 2\t(failed: osalSemP (queue->get))");
    errClear();
}

void fatalAfterHandledInterrupt(Pointer)
{
    interruptHandled();
    msgReport(&fatal, "the frame");
}

// Running out of memory must not be taken for an interrupted wait just because an old record still
// lies in slot 0.
void outOfMemoryAfterHandledInterrupt(Pointer)
{
    interruptHandled();
    zemOutOfMemory();
}

void exitAfterHandledInterrupt(Pointer)
{
    interruptHandled();
    osalExit();
}

// Has the same code as an interrupted wait but another library, so the guard has to compare both
// before it asks for a restart.
void raiseOtherLibraryCode3(Pointer)
{
    errClear();
    errPush("ExtMem", 3, "not osal");
    osalExit();
}

void outOfMemory(Pointer)
{
    zemOutOfMemory();
}

TEST_F(GuardTest, RaisedBodiesOfLoadAndThreadStart)
{
    // The code is padded to two characters and the library name to ten, so "Osal" gets six blanks
    // before the separator, while the longer pool manager name is printed in full.
    const std::string three[] = {"-> Error  2 by library Memory Pool manager : one",
                                 "-> Error  3 by library Osal       : two",
                                 "-> Error  4 by library Osal       : three"};
    struct Case {
        const char *name;
        void (*body)(Pointer);
        bool signalPending;
        int result;
        std::vector<std::string> lines;
    } cases[] = {
        {"empty stack", raiseEmpty, false, GUARD_RAISED, {terminated, errorRaised}},
        {"interrupted", raiseInterrupted, false, GUARD_RESTART, {terminated}},
        {"fatal after interrupt", raiseFatalAfterInterrupt, false, GUARD_RESTART,
         {"fatal  : gave up on waiting", terminated}},
        // A cleared ("Osal", 3) is history: without a signal nothing restarts the call.
        {"interrupted, uncounted", raiseInterruptedUncounted, false, GUARD_RAISED, {terminated, errorRaised}},
        {"fatal after a handled interrupt", fatalAfterHandledInterrupt, false, GUARD_RAISED,
         {"fatal  : gave up on the frame", terminated, errorRaised}},
        {"out of memory after a handled interrupt", outOfMemoryAfterHandledInterrupt, false, GUARD_RAISED,
         {"fatal  : Memory allocation failure", terminated, errorRaised}},
        {"exit after a handled interrupt", exitAfterHandledInterrupt, false, GUARD_RAISED, {terminated, errorRaised}},
        // A signal still pending ends a call that says nothing else.
        {"empty stack, signal pending", raiseEmpty, true, GUARD_RESTART, {terminated}},
        {"exit after a handled interrupt, signal pending", exitAfterHandledInterrupt, true, GUARD_RESTART, {terminated}},
        // Counted records say why the call ended, signal or not.
        {"three records, signal pending", raiseThree, true, GUARD_RAISED,
         {terminated, errorRaised, three[0], three[1], three[2]}},
        {"code 3 of another library", raiseOtherLibraryCode3, false, GUARD_RAISED,
         {terminated, errorRaised, "-> Error  3 by library ExtMem     : not osal"}},
        {"three records", raiseThree, false, GUARD_RAISED, {terminated, errorRaised, three[0], three[1], three[2]}},
        {"out of memory", outOfMemory, false, GUARD_RAISED,
         {"fatal  : Memory allocation failure", terminated, errorRaised}},
    };
    // Load and thread start share one table, because a raise must end the same way in both.
    for (GuardKind kind : {GUARD_LOAD, GUARD_THREAD_START}) {
        for (const Case &c : cases) {
            sim::clearLog();
            // The signal is set before the call and cleared right after it, or it would turn the
            // next row's empty stack into a restart.
            if (c.signalPending)
                sim::signal(sim::current());
            EXPECT_EQ(driverCallGuard(kind, c.body, nullptr), c.result) << c.name;
            sim::clearSignal(sim::current());
            EXPECT_EQ(sim::logLines(), c.lines) << c.name;
            EXPECT_EQ(threadContextCount, 32u) << c.name;
            EXPECT_EQ(zemGetThreadContext(), &zemGlobalContext) << c.name;
            // Only the link may differ, as the context is back in the free list. Anything else
            // left over, such as an uncounted record, would be seen by the next call that takes
            // this context.
            ThreadContext zero = {};
            zero.link = staticContexts[0].link;
            EXPECT_EQ(std::memcmp(&staticContexts[0], &zero, sizeof zero), 0)
                << c.name << ": the released context is zero";
        }
    }
}

TEST_F(GuardTest, UnloadGuardLogsOneLineAndNoBacktrace)
{
    // Even the interrupted body gives GUARD_RAISED here, and the three records of the first body
    // are not printed. The driver's own unload guard, tested further down, does print them.
    for (auto body : {raiseThree, raiseInterrupted, raiseEmpty}) {
        sim::clearLog();
        EXPECT_EQ(driverCallGuard(GUARD_UNLOAD, body, nullptr), GUARD_RAISED);
        EXPECT_EQ(sim::logLines(), (std::vector<std::string>{terminated, errorRaised}));
    }
}

TEST_F(GuardTest, UnloadGuardTakesAStaticContext)
{
    ThreadContext notStatic[2] = {};
    // Each release puts its context at the head, so the list now starts with notStatic[1], then
    // notStatic[0], then the static ones: 32 + 2 = 34 free contexts.
    mirkDeleteContext(0, &notStatic[0]);
    mirkDeleteContext(0, &notStatic[1]);
    seen = {};
    EXPECT_EQ(driverCallGuard(GUARD_UNLOAD, record, nullptr), 0);
    // The unload guard passes over the two at the head. On release its context goes to the head,
    // which is why it now links to notStatic[1].
    EXPECT_EQ(seen.context, &staticContexts[0]);
    EXPECT_EQ(threadContextList, &staticContexts[0]);
    EXPECT_EQ(staticContexts[0].link, &notStatic[1]);
    EXPECT_EQ(threadContextCount, 34u);
    // The other guards take the head of the list.
    ThreadContext *head;
    // Takes the static context off the head again, so that notStatic[1] is first when the load
    // guard looks for one.
    ASSERT_EQ(mirkNewContext(1, &head), 0);
    EXPECT_EQ(driverCallGuard(GUARD_LOAD, record, nullptr), 0);
    EXPECT_EQ(seen.context, &notStatic[1]);
}

TEST_F(GuardTest, NoContextMeansNoBody)
{
    ThreadContext *taken;
    // Empties the free list, so the guards below find no context to take.
    for (int i = 0; i < STATIC_CONTEXTS; i++)
        ASSERT_EQ(mirkNewContext(1, &taken), 0);
    for (GuardKind kind : {GUARD_LOAD, GUARD_THREAD_START, GUARD_UNLOAD}) {
        seen = {};
        sim::clearLog();
        EXPECT_EQ(driverCallGuard(kind, record, nullptr), GUARD_RAISED);
        EXPECT_EQ(seen.context, nullptr);
        // The panic line stands alone: no raise took place, so the two termination lines must not
        // appear.
        EXPECT_EQ(sim::logLines(),
                  std::vector<std::string>{"MIRK PANIC : could not obtain new thread context!"});
    }
}

// A driver's guards are the module's: the same lines and results, and
// every result counted.
TEST_F(GuardTest, DriverGuardsGiveTheModulesResultsAndCountThem)
{
    const std::string two = "-> Error  3 by library Osal       : two";
    // The function pointer chooses between the two driver guards, so that both go through the same
    // checks of result, log and counters.
    struct Case {
        const char *name;
        int (*guard)(void (*)(Pointer), Pointer);
        void (*body)(Pointer);
        int result;
        std::vector<std::string> lines;
    } cases[] = {
        {"call, completed", osalDriverCall, record, 0, {}},
        {"call, interrupted", osalDriverCall, raiseInterrupted, GUARD_RESTART, {terminated}},
        {"call, three records", osalDriverCall, raiseThree, GUARD_RAISED,
         {terminated, errorRaised, "-> Error  2 by library Memory Pool manager : one", two,
          "-> Error  4 by library Osal       : three"}},
        {"unload, completed", osalDriverUnload, record, 0, {}},
        // Nothing restarts an unload: the backtrace says why it ended.
        {"unload, interrupted", osalDriverUnload, raiseInterrupted, GUARD_RAISED,
         {terminated, errorRaised, "-> Error  3 by library Osal       : file a,\tline 1\t(raised)",
          "-> Error  3 by library Osal       : file b,\tline 2\t(failed: osalSemP (queue->get))"}},
    };
    for (const Case &c : cases) {
        // The counters run on from call to call, so the checks use differences: one counter goes
        // up by one and the other two stay.
        OsalGuardResults before = osalGuardResults;
        sim::clearLog();
        seen = {};
        EXPECT_EQ(c.guard(c.body, nullptr), c.result) << c.name;
        EXPECT_EQ(sim::logLines(), c.lines) << c.name;
        EXPECT_EQ(osalGuardResults.completed - before.completed, c.result == 0 ? 1u : 0u) << c.name;
        EXPECT_EQ(osalGuardResults.raised - before.raised, c.result == GUARD_RAISED ? 1u : 0u) << c.name;
        EXPECT_EQ(osalGuardResults.restarted - before.restarted, c.result == GUARD_RESTART ? 1u : 0u) << c.name;
        EXPECT_EQ(threadContextCount, 32u) << c.name;
        // Only record() fills in seen.copy; for the other bodies it is still zero and would say
        // nothing about the context.
        if (c.body == record) {
            bool unload = c.guard == osalDriverUnload;
            EXPECT_EQ(seen.copy.inCleanup, unload ? 1 : 0) << c.name;
            EXPECT_EQ(seen.copy.self == reinterpret_cast<OsalThread>(-1), unload) << c.name;
        }
    }
}

TEST_F(GuardTest, GuardWithoutContextCountsAsRaised)
{
    ThreadContext *taken;
    for (int i = 0; i < STATIC_CONTEXTS; i++)
        ASSERT_EQ(mirkNewContext(1, &taken), 0);
    OsalGuardResults before = osalGuardResults;
    EXPECT_EQ(osalDriverCall(record, nullptr), GUARD_RAISED);
    EXPECT_EQ(osalDriverUnload(record, nullptr), GUARD_RAISED);
    // Both calls fail before their body starts, yet each has to appear in the counters, or the
    // three would not add up to the number of calls.
    EXPECT_EQ(osalGuardResults.raised - before.raised, 2u);
    EXPECT_EQ(osalGuardResults.completed, before.completed);
}

// The outer body runs an inner guard whose body raises; the outer context
// and its handler are intact afterwards.
struct Nested {
    ThreadContext *outer;
    JumpBuffer *outerHandler;
    ThreadContext *inner;
    int innerResult;
    ThreadContext *afterInner;
    JumpBuffer *handlerAfterInner;
    bool outerReturned;
};
// Filled in by the two bodies below and read by the test after the outer guard has returned.
Nested nested;

// Raises with its own context on top, so control must come back to the inner guard and not to the
// outer one.
void innerBody(Pointer)
{
    nested.inner = zemGetThreadContext();
    osalExit();
}

void outerBody(Pointer)
{
    nested.outer = zemGetThreadContext();
    nested.outerHandler = nested.outer->handler;
    // The inner guard returns normally although its body raised, and the outer body goes on from
    // here.
    nested.innerResult = driverCallGuard(GUARD_LOAD, innerBody, nullptr);
    nested.afterInner = zemGetThreadContext();
    // Were the inner guard's handler left in the outer context, the raise below would jump into a
    // frame that has already returned.
    nested.handlerAfterInner = nested.afterInner->handler;
    osalExit();
}

TEST_F(GuardTest, NestedGuardsOnOneTask)
{
    nested = {};
    EXPECT_EQ(driverCallGuard(GUARD_THREAD_START, outerBody, nullptr), GUARD_RAISED);
    EXPECT_NE(nested.outer, nested.inner);
    EXPECT_EQ(nested.innerResult, GUARD_RAISED);
    EXPECT_EQ(nested.afterInner, nested.outer);
    EXPECT_EQ(nested.handlerAfterInner, nested.outerHandler);
    // The inner pair of lines comes first, since the outer body raises only after the inner guard
    // has returned.
    EXPECT_EQ(sim::logLines(),
              (std::vector<std::string>{terminated, errorRaised, terminated, errorRaised}));
    EXPECT_EQ(threadContextCount, 32u);
}

// Takes away the registration that the guard made for this task, so the guard finds nothing when
// it comes to remove it.
void popOwnContext(Pointer)
{
    zemPopThreadContext(zemCurrentNativeThread());
}

TEST_F(GuardTest, ContextMissIsReportedAndTheContextStillReleased)
{
    // The body returned normally, so the result stays 0 in spite of the miss. The guard must
    // release the context it took even though the registry no longer has it, or the list would
    // lose one with each such call.
    EXPECT_EQ(driverCallGuard(GUARD_LOAD, popOwnContext, nullptr), 0);
    EXPECT_EQ(sim::logLines(), std::vector<std::string>{"@@@@ context miss!"});
    EXPECT_EQ(threadContextCount, 32u);
    EXPECT_EQ(threadContextList, &staticContexts[0]);
}

// A MSG_ERROR report is counted but does not raise, so the body goes on and the guard still
// returns 0.
void errorThenReturn(Pointer)
{
    static MessageRecord error = {MSG_ERROR, "bad"};
    msgReport(&error);
    seen.copy.errorsFound = static_cast<UInt8>(msgErrorsFound());
}

// The added 10 tells a count of 0 from a body that never ran: 10 means that no error was seen, 11
// that the first call's error was carried over.
void readErrorsFound(Pointer)
{
    seen.copy.errorsFound = static_cast<UInt8>(msgErrorsFound() + 10);
}

TEST_F(GuardTest, ErrorsFoundLastsOneGuardedCall)
{
    EXPECT_EQ(driverCallGuard(GUARD_LOAD, errorThenReturn, nullptr), 0);
    EXPECT_EQ(seen.copy.errorsFound, 1);
    EXPECT_EQ(driverCallGuard(GUARD_LOAD, readErrorsFound, nullptr), 0);
    EXPECT_EQ(seen.copy.errorsFound, 10);
}

// The same guard in two tasks that interleave: each raise lands in its own task.
int sleepThenRaise(UInt32 ticks)
{
    // The lambda has to convert to a plain function pointer and so cannot capture; the ticks reach
    // it through this struct, which lives in the frame until the guard returns.
    struct Arg {
        UInt32 ticks;
    } arg = {ticks};
    return driverCallGuard(
        GUARD_THREAD_START,
        [](Pointer a) {
            errClear();
            // One tick pushes the interrupted code, 3, and any other count pushes 4, so the two
            // tasks must end with different results.
            errPush("Osal", static_cast<Arg *>(a)->ticks == 1 ? 3 : 4, "x");
            // Sleeping between the push and the raise lets the other task push and raise
            // meanwhile, while this one's record is still waiting on its stack.
            sim::sleep(static_cast<Arg *>(a)->ticks);
            osalExit();
        },
        &arg);
}

TEST_F(GuardTest, GuardsOnTwoTasksStayApart)
{
    // The slow task starts first but raises last. A context or handler shared between the tasks
    // would swap or spoil the two exit codes.
    sim::Task *slow = sim::spawn("slow", [] { return sleepThenRaise(2); });
    sim::Task *fast = sim::spawn("fast", [] { return sleepThenRaise(1); });
    // Five ticks outlast both sleeps of one and two ticks, so both tasks should be done before
    // their exit codes are read.
    sim::sleep(5);
    ASSERT_TRUE(sim::finished(slow) && sim::finished(fast));
    EXPECT_EQ(sim::exitCode(fast), GUARD_RESTART);
    EXPECT_EQ(sim::exitCode(slow), GUARD_RAISED);
    EXPECT_EQ(threadContextCount, 32u);
}

}  // namespace
