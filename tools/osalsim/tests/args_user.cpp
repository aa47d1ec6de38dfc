// A small user program for osalsim's tests: it says its arguments, sleeps
// a quarter of a virtual second in its own process and ends with the
// status given as its first argument.
#include <cstdlib>
#include <string>

#include "osalsim/user.h"

extern "C" int user_main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
        osalsim::say("argv[" + std::to_string(i) + "] \"" + argv[i] + "\"");
    if (argv[argc] != nullptr || sim::currentProcess() == nullptr)
        return 100;
    sim::sleep(250 / 4);
    osalsim::say("awake at tick " + std::to_string(osalsim::ticksSinceBoot(sim::jiffies())));
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
