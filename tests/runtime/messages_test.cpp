// Messages of the four severities and the task exits.
#include "runtime_fixture.h"

#include "Libraries/Runtime/zemMsgDefs.h"

namespace {

using MessageTest = RuntimeMachine;

// Checks how reported messages turn into log lines, and how a fatal message or a task exit leaves
// the code that caused it. The tests report through these four records, then compare the whole
// simulated log, which is why loops clear it between cases. Messages below fatal come back to the
// caller. A fatal one jumps to the handler of the current thread context, and without a handler
// the task ends.
MessageRecord infoMessage = {MSG_INFO, "info %d"};
MessageRecord warningMessage = {MSG_WARNING, "warning %s"};
MessageRecord errorMessage = {MSG_ERROR, "error %d%s"};
MessageRecord fatalMessage = {MSG_FATAL, "fatal %d"};

TEST_F(MessageTest, LevelNamesAreSevenCharacters)
{
    const char *const names[] = {"info   ", "warning", "error  ", "fatal  "};
    for (int i = 0; i < 4; i++)
        EXPECT_STREQ(levelRepresentations[i], names[i]);
}

TEST_F(MessageTest, SeveritiesBelowFatalReturn)
{
    struct Case {
        MessageRecord *message;
        const char *line;
        UInt32 errorsFound;
    } cases[] = {
        {&infoMessage, "info   : info 5", 0},
        {&warningMessage, "warning: warning 5", 0},
        {&errorMessage, "error  : error 5!", 1},
    };
    for (const Case &c : cases) {
        // Set back for each case, so that the expected count stands for one message and is not a
        // running sum.
        zemGlobalContext.errorsFound = 0;
        sim::clearLog();
        // The warning's %s needs a string, while the other formats begin with %d. infoMessage uses
        // the 5 and ignores the extra argument; errorMessage prints both, as "5!".
        if (c.message == &warningMessage)
            msgReport(c.message, "5");
        else
            msgReport(c.message, 5, "!");
        EXPECT_EQ(sim::logLines(), std::vector<std::string>{c.line});
        EXPECT_EQ(msgErrorsFound(), c.errorsFound) << c.line;
    }
}

TEST_F(MessageTest, PositionComesFirst)
{
    struct Case {
        // Printed as a plain signed number: zero does not suppress the position and a negative
        // line keeps its sign.
        int line;
        const char *text;
    } cases[] = {
        {7, "zemList.c, line 7; info   : info 9"},
        {-3, "zemList.c, line -3; info   : info 9"},
        {0, "zemList.c, line 0; info   : info 9"},
    };
    for (const Case &c : cases) {
        MessagePosition position = {"zemList.c", c.line};
        sim::clearLog();
        msgReportWithPos(&infoMessage, &position, 9);
        EXPECT_EQ(sim::logLines(), std::vector<std::string>{c.text});
    }
}

// A context with a handler of the test's own, so that what a raise leaves
// in the context can be read after the jump.
class HandlerTest : public RuntimeMachine {
protected:
    void SetUp() override
    {
        // The base set-up comes first because its mirkInit fills the free list that mirkNewContext
        // takes from.
        RuntimeMachine::SetUp();
        ASSERT_EQ(mirkNewContext(0, &context), 0);
        // Must be set before the push, since the pop in TearDown finds the context by this thread
        // number.
        context->nativeThread = zemCurrentNativeThread();
        zemPushThreadContext(context);
    }
    void TearDown() override
    {
        // Popped before it is deleted; otherwise a context on the free list would still be the
        // current one of this thread.
        EXPECT_EQ(zemPopThreadContext(context->nativeThread), context);
        mirkDeleteContext(0, context);
        RuntimeMachine::TearDown();
    }
    ThreadContext *context = nullptr;
};

TEST_F(HandlerTest, FatalMessageJumpsToTheHandler)
{
    JumpBuffer buffer;
    // volatile because a local changed between setjmp and the jump back has no defined value
    // afterwards without it.
    volatile bool returned = false;
    context->handler = &buffer;
    // Returns twice: 0 from the direct call, then 1 when the raise jumps back here.
    int jumped = _ppcsetjmp(&buffer);
    if (jumped == 0) {
        msgReport(&fatalMessage, 12);
        returned = true;
    }
    EXPECT_EQ(jumped, 1);
    EXPECT_FALSE(returned);
    EXPECT_EQ(context->raisedMessage, &fatalMessage);
    EXPECT_EQ(context->errorsFound, 1);
    EXPECT_EQ(sim::logLines(), std::vector<std::string>{"fatal  : fatal 12"});
}

TEST_F(HandlerTest, OutOfMemoryIsAFatalMessage)
{
    JumpBuffer buffer;
    context->handler = &buffer;
    if (_ppcsetjmp(&buffer) == 0)
        zemOutOfMemory();
    EXPECT_EQ(context->raisedMessage, &msgMemoryOverflow);
    EXPECT_EQ(sim::log(), "fatal  : Memory allocation failure\n");
}

TEST_F(HandlerTest, TaskExitsJumpSilently)
{
    // The lambda captures nothing, so it converts to the plain function pointer type of the other
    // two and can supply the argument of __EXIT.
    void (*const exits[])() = {osalExit, osalThreadExit, [] { __EXIT(5); }};
    for (auto exitCall : exits) {
        JumpBuffer buffer;
        volatile bool returned = false;
        context->handler = &buffer;
        // Cleared in each round, so that the check below cannot be met by the message that the
        // round before had raised.
        context->raisedMessage = nullptr;
        if (_ppcsetjmp(&buffer) == 0) {
            exitCall();
            returned = true;
        }
        EXPECT_FALSE(returned);
        EXPECT_EQ(context->raisedMessage, &osalMsgTerminated);
        // The exit message has fatal severity too, but unlike a fatal message passed to msgReport
        // it is neither counted nor logged.
        EXPECT_EQ(context->errorsFound, 0);
    }
    EXPECT_EQ(sim::log(), "");
    EXPECT_EQ(osalMsgTerminated.severity, UInt32(MSG_FATAL));
    EXPECT_STREQ(osalMsgTerminated.format, "Task terminated");
}

// Without a handler the calling task ends after one line; its code after
// the call does not run.
TEST_F(MessageTest, ExitWithoutHandlerEndsTheTask)
{
    struct Case {
        const char *name;
        int (*body)();
        const char *firstLine;
    } cases[] = {
        {"osalExit", [] { osalExit(); return 1; }, nullptr},
        {"osalThreadExit", [] { osalThreadExit(); return 1; }, nullptr},
        {"__EXIT", [] { __EXIT(3); return 1; }, nullptr},
        {"fatal", [] { msgReport(&fatalMessage, 4); return 1; }, "fatal  : fatal 4"},
        {"outOfMemory", [] { zemOutOfMemory(); return 1; }, "fatal  : Memory allocation failure"},
    };
    for (const Case &c : cases) {
        sim::clearLog();
        sim::Task *task = sim::spawn(c.name, c.body);
        sim::run();
        ASSERT_TRUE(sim::finished(task)) << c.name;
        // A body whose call came back would return 1, so -1 shows that the task ended inside the
        // call.
        EXPECT_EQ(sim::exitCode(task), -1) << c.name;
        std::vector<std::string> expected;
        if (c.firstLine)
            expected.push_back(c.firstLine);
        expected.push_back(
            "source/drivers/Linux/osal/zemOsalKernel: Task exit without a handler, task ended");
        EXPECT_EQ(sim::logLines(), expected) << c.name;
    }
}

}  // namespace
