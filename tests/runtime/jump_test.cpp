// The jump routines: _ppcsetjmp returns a second time for each long jump.
#include <cstring>

#include "runtime_fixture.h"

#include "Libraries/Runtime/zemJump.h"

namespace {

using JumpTest = RuntimeMachine;

TEST(Jump, ValueZeroBecomesOne)
{
    struct Case {
        int value;
        int returned;
    } cases[] = {{0, 1}, {1, 1}, {5, 5}, {-1, -1}, {0x7fffffff, 0x7fffffff}};
    for (const Case &c : cases) {
        JumpBuffer buffer;
        volatile int jumps = 0;
        int returned = _ppcsetjmp(&buffer);
        if (jumps++ == 0) {
            EXPECT_EQ(returned, 0);
            _ppclongjmp(&buffer, c.value);
        }
        EXPECT_EQ(jumps, 2);
        EXPECT_EQ(returned, c.returned) << c.value;
    }
}

// Deep calls that use many registers before they jump back.
__attribute__((noinline)) int descend(JumpBuffer *buffer, int depth, volatile int *reached)
{
    int a = depth * 7, b = depth * 11, c = depth * 13, d = depth * 17, e = depth * 19;
    if (depth < 0)
        return 0;
    if (depth == 0) {
        *reached = 1;
        _ppclongjmp(buffer, 42);
    }
    int r = descend(buffer, depth - 1, reached);
    return r + a * b + c * d + e;
}

TEST(Jump, OutOfNestedCallsKeepsTheCallersState)
{
    JumpBuffer buffer;
    volatile int reached = 0;
    // Values that live across the calls, in callee-saved registers or the frame.
    const int x = static_cast<int>(reinterpret_cast<std::uintptr_t>(&buffer) & 0xff) + 3;
    const int y = x * 5, z = x ^ 0x5a5a, w = x + 1000;
    int returned = _ppcsetjmp(&buffer);
    if (returned == 0) {
        descend(&buffer, 20, &reached);
        ADD_FAILURE() << "descend returned";
    }
    EXPECT_EQ(returned, 42);
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(y, x * 5);
    EXPECT_EQ(z, x ^ 0x5a5a);
    EXPECT_EQ(w, x + 1000);
}

TEST(Jump, ReservedWordsAreNeverWritten)
{
    JumpBuffer buffer;
    std::memset(&buffer, 0xC3, sizeof buffer);
    volatile int jumps = 0;
    _ppcsetjmp(&buffer);
    if (jumps++ == 0)
        _ppclongjmp(&buffer, 1);
    for (int i = 23; i < 100; i++)
        EXPECT_EQ(buffer.words[i], 0xC3C3C3C3u) << "word " << i;
}

// A task that sleeps between its set and its jump, while another task
// sets and jumps on a buffer of its own.
int setSleepJump(UInt32 ticks, int value)
{
    JumpBuffer buffer;
    volatile int jumps = 0;
    volatile int local = value * 11;
    int returned = _ppcsetjmp(&buffer);
    if (jumps++ == 0) {
        sim::sleep(ticks);
        _ppclongjmp(&buffer, value);
    }
    return returned * 100 + local;
}

TEST_F(JumpTest, EachTaskJumpsToItsOwnBuffer)
{
    sim::Task *first = sim::spawn("first", [] { return setSleepJump(2, 2); });
    sim::Task *second = sim::spawn("second", [] { return setSleepJump(1, 3); });
    sim::sleep(5);
    ASSERT_TRUE(sim::finished(first));
    ASSERT_TRUE(sim::finished(second));
    EXPECT_EQ(sim::exitCode(first), 222);
    EXPECT_EQ(sim::exitCode(second), 333);
}

#if defined(__powerpc__)
// Word 1 holds r1, word 2 r2, word 4 r13 and word 22 r31 of the caller.
__attribute__((noinline)) void layoutProbe(JumpBuffer *buffer, UInt32 *r1, UInt32 *r2, UInt32 *r13)
{
    UInt32 sp, toc, sda;
    asm volatile("mr %0,1\n\tmr %1,2\n\tmr %2,13" : "=r"(sp), "=r"(toc), "=r"(sda));
    *r1 = sp;
    *r2 = toc;
    *r13 = sda;
    _ppcsetjmp(buffer);
}

TEST(Jump, PowerPcBufferLayout)
{
    JumpBuffer buffer;
    UInt32 r1, r2, r13;
    layoutProbe(&buffer, &r1, &r2, &r13);
    EXPECT_EQ(buffer.words[1], r1);
    EXPECT_EQ(buffer.words[2], r2);
    EXPECT_EQ(buffer.words[4], r13);
}

// crProbe(buffer, setjmp, longjmp): sets the condition register to
// 0x12345678, calls setjmp, sets it to 0x9ABCDEF0 and long-jumps; returns
// the condition register as the second return of setjmp finds it.
extern "C" UInt32 crProbe(JumpBuffer *buffer, int (*set)(JumpBuffer *), void (*jump)(JumpBuffer *, int));
asm(R"(
	.text
	.globl crProbe
	.type crProbe, @function
crProbe:
	mflr 0
	stwu 1, -48(1)
	stw 0, 52(1)
	stw 28, 16(1)
	stw 29, 20(1)
	stw 30, 24(1)
	stw 31, 28(1)
	mfcr 0
	stw 0, 32(1)
	mr 31, 3
	mr 29, 4
	mr 28, 5
	lis 0, 0x1234
	ori 0, 0, 0x5678
	mtcrf 0xff, 0
	mtctr 29
	bctrl
	mfcr 30
	cmpwi 3, 0
	bne 1f
	lis 0, 0x9abc
	ori 0, 0, 0xdef0
	mtcrf 0xff, 0
	mr 3, 31
	li 4, 7
	mtctr 28
	bctrl
1:
	mr 3, 30
	lwz 0, 32(1)
	mtcrf 0xff, 0
	lwz 28, 16(1)
	lwz 29, 20(1)
	lwz 30, 24(1)
	lwz 31, 28(1)
	lwz 0, 52(1)
	mtlr 0
	addi 1, 1, 48
	blr
	.size crProbe, . - crProbe
)");

TEST(Jump, PowerPcLongJumpRestoresConditionFieldsTwoToFour)
{
    JumpBuffer buffer;
    UInt32 cr = crProbe(&buffer, _ppcsetjmp, _ppclongjmp);
    EXPECT_EQ(buffer.words[3], 0x12345678u);
    // cr2, cr3, cr4 from the buffer; cr0, cr1, cr5, cr6, cr7 as at the jump.
    EXPECT_EQ(cr, 0x9A345EF0u);
}
#endif

}  // namespace
