// Faults reported like an oops. A crash in any task (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE) prints, before the process ends: the kind of fault and
// its address, the task, the faulting instruction, the backtrace, what the
// address is and the last lines of the kernel log. The handler runs on an
// alternate stack (each task thread gets one), so that an overflowing
// kernel stack is reported too. It is not async-signal-safe: the process
// ends anyway, and the report is worth the risk. Afterwards the signal
// takes its default action, so the process still dies of it. The checking
// build installs it too, in place of AddressSanitizer's handler of these
// signals: the sanitizer still reports every bad access it checks itself.
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check/hooks.h"
#include "check/oops.h"
#include "sim/check.h"
#include "sim/harness.h"
#include "sim_internal.h"

namespace sim {
namespace check {
namespace {

constexpr std::size_t alternateStackBytes = 256 * 1024;
constexpr std::size_t logLinesShown = 10;
constexpr UInt32 boardWindowBytes = 16u << 20;
// An unmapped address this near the stack pointer is a frame that found no room.
constexpr std::uintptr_t stackGuardReach = 64 * 1024;

const int faultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

std::atomic<bool> reporting{false};

const char *signalText(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic fault)";
    }
    return "signal";
}

#if defined(__powerpc__)
// The function's name of a symbolized address: the text before "+0x".
std::string functionOf(const void *address, bool returnAddress)
{
    std::string text = symbolize(address, returnAddress);
    return text.substr(0, text.rfind("+0x"));
}
#endif

// The interrupted instruction and the return addresses above it. On ppc
// the walk follows the back chain from the interrupted stack pointer (the
// C library's backtrace does not survive a signal frame under qemu): each
// frame's first word points at its caller's frame, whose second word holds
// the return address that the callee saved there.
Frames interruptedFrames(const ucontext_t *context, const void **pc, const void **sp)
{
#if defined(__i386__)
    *pc = reinterpret_cast<const void *>(context->uc_mcontext.gregs[REG_EIP]);
    *sp = reinterpret_cast<const void *>(context->uc_mcontext.gregs[REG_ESP]);
    Frames frames = backtrace();
    std::size_t first = 0;
    for (std::size_t i = 0; i < frames.size(); i++)
        if (frames[i] == *pc)
            first = i + 1;
    return Frames(frames.begin() + static_cast<std::ptrdiff_t>(first), frames.end());
#elif defined(__powerpc__)
    // The saved registers of ppc32: r1 is word 1, the next instruction word 32.
    const unsigned long *registers = context->uc_mcontext.uc_regs->gregs;
    *pc = reinterpret_cast<const void *>(registers[32]);
    *sp = reinterpret_cast<const void *>(registers[1]);
    Frames frames;
    const std::uintptr_t *frame = reinterpret_cast<const std::uintptr_t *>(registers[1]);
    while (frame != nullptr && frames.size() < 64) {
        const std::uintptr_t *caller = reinterpret_cast<const std::uintptr_t *>(frame[0]);
        if (caller <= frame || caller - frame > (1 << 20) / 4 || reinterpret_cast<std::uintptr_t>(caller) % 8 != 0)
            break;
        if (caller[1] != 0)
            frames.push_back(reinterpret_cast<const void *>(caller[1]));
        frame = caller;
    }
    // A leaf function keeps its return address in the link register (word
    // 36) and saves it nowhere: it is the first caller unless it points back
    // into the faulting function itself (the return of an earlier call).
    const void *link = reinterpret_cast<const void *>(registers[36]);
    if (functionOf(link, true) != functionOf(*pc, false) && (frames.empty() || frames.front() != link))
        frames.insert(frames.begin(), link);
    return frames;
#else
    *pc = *sp = nullptr;
    return backtrace();
#endif
}

void report(int signal, const siginfo_t *info, const ucontext_t *context)
{
    const void *pc = nullptr, *sp = nullptr;
    Frames callers = interruptedFrames(context, &pc, &sp);
    Task *task = current();
    std::fprintf(stderr, "osal stand-in kernel: Oops: %s at address %s", signalText(signal), hex(info->si_addr).c_str());
    if (task != nullptr)
        std::fprintf(stderr, " in task %s", taskLabel(task).c_str());
    std::string instruction = symbolize(pc, false);
    std::fprintf(stderr, "\n  faulting instruction: %s\n  backtrace:\n    #0 %s\n", instruction.c_str(),
                 instruction.c_str());
    for (std::size_t i = 0; i < callers.size(); i++)
        std::fprintf(stderr, "    #%zu %s\n", i + 1, symbolize(callers[i]).c_str());
    std::string what = describeAddress(info->si_addr);
    std::uintptr_t stack = reinterpret_cast<std::uintptr_t>(sp), at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (what.compare(0, 7, "nothing") == 0 && (at > stack ? at - stack : stack - at) <= stackGuardReach)
        what += ", next to the stack pointer " + hex(sp) + ": the task's stack is exhausted";
    std::fprintf(stderr, "  address %s: %s\n", hex(info->si_addr).c_str(), what.c_str());
    std::vector<std::string> lines = logLines();
    std::fprintf(stderr, "  last lines of the kernel log:\n");
    for (std::size_t i = lines.size() > logLinesShown ? lines.size() - logLinesShown : 0; i < lines.size(); i++)
        std::fprintf(stderr, "    %s\n", lines[i].c_str());
    std::fflush(stderr);
}

void onFault(int signal, siginfo_t *info, void *context)
{
    if (!reporting.exchange(true))
        report(signal, info, static_cast<const ucontext_t *>(context));
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    // A fault repeats when the instruction does; a signal sent is sent again.
    if (info->si_code <= 0)
        raise(signal);
}

void installHandlers(const Options &)
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    onTaskThread();
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : faultSignals)
        sigaction(signal, &action, nullptr);
}

const core::Registration registration({"oops", core::RankLog + 3, installHandlers, nullptr});

// A task thread's alternate signal stack, given back when the thread ends.
struct AlternateStack {
    std::unique_ptr<char[]> memory;
    ~AlternateStack()
    {
        if (!memory)
            return;
        stack_t none{};
        none.ss_flags = SS_DISABLE;
        sigaltstack(&none, nullptr);
    }
};

thread_local AlternateStack alternateStack;

}  // namespace

void onTaskThread()
{
    if (alternateStack.memory)
        return;
    alternateStack.memory.reset(new char[alternateStackBytes]);
    stack_t stack{};
    stack.ss_sp = alternateStack.memory.get();
    stack.ss_size = alternateStackBytes;
    sigaltstack(&stack, nullptr);
}

std::string describeAddress(const void *address)
{
    for (AddressDescriber describer : addressDescribers()) {
        std::string text = describer(address);
        if (!text.empty())
            return text;
    }
    const unsigned char *at = static_cast<const unsigned char *>(address);
    const unsigned char *ram = core::ramBase();
    if (ram != nullptr && at >= ram && at < ram + core::ramBytes()) {
        UInt32 frame = static_cast<UInt32>((at - ram) / 4096), first = 0, pages = 0;
        switch (core::pageState(frame, &first, &pages)) {
        case core::PageState::Kernel: return "a RAM page of the kernel's own image";
        case core::PageState::Free: return "a free RAM page";
        case core::PageState::Allocated:
            return "a RAM page in use, page " + std::to_string(frame - first) + " of an area of " +
                   std::to_string(pages) + " at " + hex(ram + first * 4096u);
        }
    }
    const unsigned char *board = boardMemory();
    if (board != nullptr && at >= board && at < board + boardWindowBytes) {
        char text[80];
        std::snprintf(text, sizeof text, "the board's window (bus address 0x%08x)",
                      static_cast<UInt32>(boardBusAddress() + (at - board)));
        return text;
    }
    for (Process *process : core::allProcesses())
        if (mapped(process, static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(address))))
            return "a user mapping of process " + std::to_string(core::processId(process));
    return reinterpret_cast<std::uintptr_t>(address) < 4096 ? "nothing (the null page)" : "nothing (no mapping)";
}

}  // namespace check
}  // namespace sim
