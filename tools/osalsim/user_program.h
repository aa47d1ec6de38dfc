// A user program of one's own (osalsim/user.h): opened before boot, played
// after the drivers' load in a task of a user process of its own.
#ifndef OSALSIM_USER_PROGRAM_H
#define OSALSIM_USER_PROGRAM_H

#include <cstdint>
#include <string>
#include <vector>

namespace osalsim {

struct UserProgram {
    std::string path;                    // as given: the program's argv[0]
    std::string name;                    // its file's name without .so, which its task takes
    std::vector<std::string> arguments;  // argv[1] on
    int (*entry)(int argc, char **argv) = nullptr;
    bool ran = false;                    // the entry function returned
    int status = 0;                      // its result
    std::vector<std::string> output;     // the lines it said
};

// Opens the shared object at path and finds its user_main (program.name is
// the caller's); false with a message in error for a file that cannot be
// opened or has no user_main.
bool openUserProgram(const std::string &path, const std::vector<std::string> &arguments, UserProgram &program,
                     std::string &error);

// Runs the program's entry function in the calling task, collecting what
// it says in program.output; returns its exit status. startJiffies is the
// tick counter at boot, from which the program's ticksSinceBoot counts.
int playUserProgram(UserProgram &program, std::uint32_t startJiffies);

}  // namespace osalsim

#endif
