// The self-test's calls into the kernel on the desk: the stand-in's
// harness. User addresses are host mappings of the process; an address
// that the process does not map counts as a fault.
#include <cstring>

#include "sim/harness.h"

#include "selftest_kernel.h"

extern "C" unsigned long selftestCurrentTask(void)
{
    return reinterpret_cast<unsigned long>(sim::current());
}

extern "C" void selftestCurrentTaskName(char *name)
{
    std::strncpy(name, sim::taskName(sim::current()), 15);
    name[15] = 0;
}

extern "C" void selftestSignal(unsigned long task)
{
    sim::signal(reinterpret_cast<sim::Task *>(task));
}

extern "C" unsigned int selftestBoardOpen(void)
{
    return sim::boardBusAddress();
}

extern "C" void selftestBoardClose(void)
{
}

extern "C" int selftestUserWrite(unsigned int address, unsigned int value)
{
    if (!sim::mapped(sim::currentProcess(), address))
        return -1;
    std::memcpy(reinterpret_cast<void *>(static_cast<std::uintptr_t>(address)), &value, sizeof value);
    return 0;
}

extern "C" int selftestUserRead(unsigned int address, unsigned int *value)
{
    if (!sim::mapped(sim::currentProcess(), address))
        return -1;
    std::memcpy(value, reinterpret_cast<const void *>(static_cast<std::uintptr_t>(address)), sizeof *value);
    return 0;
}
