// A small user program for osalsim's tests: it has the driver map the
// board's registers into its own process, reads them through that mapping
// and has them unmapped.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "osalsim/user.h"

extern "C" int user_main(int, char **)
{
    auto request = reinterpret_cast<int (*)(std::uint32_t, std::uint32_t *)>(sim::symbol("windowRequest"));
    std::uint32_t address = 0;
    if (request == nullptr || request(1, &address) != 0 || !sim::mapped(sim::currentProcess(), address))
        return 1;
    std::uint32_t registers[2];
    std::memcpy(registers, reinterpret_cast<const void *>(static_cast<std::uintptr_t>(address)), sizeof registers);
    char line[96];
    std::snprintf(line, sizeof line, "board %u, processor %u through the window at 0x%08x", registers[0],
                  registers[1], address);
    osalsim::say(line);
    if (request(0, &address) != 0 || sim::mapped(sim::currentProcess(), address))
        return 2;
    osalsim::say("window unmapped");
    return 0;
}
