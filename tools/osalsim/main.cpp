// osalsim: the simulated board host on the command line. See --help.
#include <cstdio>
#include <string>

#include "options.h"
#include "session.h"

int main(int argc, char **argv)
{
    osalsim::Options options;
    std::string error;
    if (!osalsim::parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "osalsim: %s (see osalsim --help)\n", error.c_str());
        return osalsim::StatusUsage;
    }
    if (options.command == osalsim::Options::Command::Help) {
        std::fputs(osalsim::helpText(), stdout);
        return osalsim::StatusOk;
    }
    return osalsim::runSession(options);
}
