// The sample driver's user program. It calls the driver's request entry
// from its own task and process, as a program's ioctl would, and reads and
// writes the buffer the driver maps for it through the user address: a real
// host mapping of the same pages as the kernel address.
//
// It looks for /proc/zembla/board0, has a kernel buffer mapped into its
// process, writes a pattern the driver must read back through the kernel
// address, releases the buffer, waits for the streams to end (the first
// wait is interrupted by an alarm: -512, and made again), asks for the
// driver's status, reads its status file /proc/zembla/board0/status and
// finally makes a request that the driver ends with a
// fatal message (-33). Exit status 0 when every answer was right, else 1.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "osalsim/user.h"
#include "sample_device.h"

namespace {

// The alarm that interrupts the first wait for the streams, which end
// after 64 ms.
constexpr std::uint32_t alarmTicks = 5;

std::uint32_t pattern(std::uint32_t index) { return 0x5A5A0000u ^ (index * 0x9E3779B1u); }

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

struct Program {
    sampleRequestFun request;
    bool ok = true;

    void wrong(const std::string &line)
    {
        ok = false;
        osalsim::say("WRONG: " + line);
    }
    // The request's result, reported when it is not the one expected.
    bool ask(const char *what, std::uint32_t code, std::uint32_t *value, int expected = 0)
    {
        int result = request(code, value);
        if (result != expected)
            wrong(std::string(what) + " returned " + std::to_string(result) + ", not " + std::to_string(expected));
        return result == expected;
    }
};

}  // namespace

extern "C" int user_main(int, char **)
{
    Program program{reinterpret_cast<sampleRequestFun>(sim::symbol(SAMPLE_REQUEST_SYMBOL))};
    if (program.request == nullptr) {
        program.wrong("the driver exports no " SAMPLE_REQUEST_SYMBOL);
        return 1;
    }
    std::vector<std::string> tree = sim::procTree();
    if (std::find(tree.begin(), tree.end(), "zembla/board0/") != tree.end())
        osalsim::say("/proc/zembla/board0 is there");
    else
        program.wrong("no /proc/zembla/board0");

    std::uint32_t address = 0;
    if (program.ask("SAMPLE_MAP_BUFFER", SAMPLE_MAP_BUFFER, &address)) {
        if (!sim::mapped(sim::currentProcess(), address)) {
            program.wrong("the buffer at " + hex(address) + " is not mapped in the user process");
        } else {
            std::uint32_t *words = reinterpret_cast<std::uint32_t *>(static_cast<std::uintptr_t>(address));
            std::uint32_t sum = 0;
            for (std::uint32_t i = 0; i < SAMPLE_USER_BUFFER_BYTES / 4; i++) {
                words[i] = pattern(i);
                sum += words[i];
            }
            std::uint32_t readBack = 0;
            if (program.ask("SAMPLE_CHECK_BUFFER", SAMPLE_CHECK_BUFFER, &readBack)) {
                if (readBack == sum)
                    osalsim::say("wrote a pattern in the mapped buffer; the driver read it back: sum " + hex(sum));
                else
                    program.wrong("the driver read the sum " + hex(readBack) + ", the user wrote " + hex(sum));
            }
        }
        if (program.ask("SAMPLE_RELEASE_BUFFER", SAMPLE_RELEASE_BUFFER, nullptr) &&
            sim::mapped(sim::currentProcess(), address))
            program.wrong("the buffer is still mapped after its release");
    }

    // An alarm ends the first wait for the streams: -512, and the program
    // makes the request again, as the kernel restarts an interrupted
    // system call.
    sim::Task *self = sim::current();
    std::uint32_t alarm = sim::jiffies() + alarmTicks;
    sim::signal(self, alarm);
    if (program.ask("SAMPLE_WAIT_STREAMS", SAMPLE_WAIT_STREAMS, nullptr, -512))
        osalsim::say("the wait for the streams was interrupted at tick " +
                     std::to_string(osalsim::ticksSinceBoot(alarm)) +
                     " with -512, and restarted");
    sim::clearSignal(self);
    if (program.ask("SAMPLE_WAIT_STREAMS", SAMPLE_WAIT_STREAMS, nullptr))
        osalsim::say("the streams ended at tick " + std::to_string(osalsim::ticksSinceBoot(sim::jiffies())));
    program.ask("SAMPLE_STATUS", SAMPLE_STATUS, nullptr);
    std::string status;
    int read = osalsim::readProc("/proc/zembla/board0/status", status);
    if (read != 0)
        program.wrong("reading /proc/zembla/board0/status gave " + std::to_string(read));
    else if (status.empty() || status.back() != '\n')
        program.wrong("/proc/zembla/board0/status is not one line: \"" + status + "\"");
    else
        osalsim::say("/proc/zembla/board0/status: " + status.substr(0, status.size() - 1));

    // The identification registers are not memory of the board's pool.
    std::uint32_t registers = SAMPLE_BOARD_BUS;
    if (program.ask("SAMPLE_RELEASE_BOARD", SAMPLE_RELEASE_BOARD, &registers, -33))
        osalsim::say("releasing board address " + hex(registers) + " ended with -33, as intended");
    return program.ok ? 0 : 1;
}
