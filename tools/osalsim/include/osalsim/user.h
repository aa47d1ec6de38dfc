// A user program of osalsim: a shared object, built with
// osal_add_user_program, that `osalsim run DRIVER.so --user PROGRAM.so
// [ARGS...]` runs after the drivers' load in a task of a user process of
// its own, as a program on the board host is run.
//
// The program is host code with the harness (sim/harness.h) at hand: it
// finds the drivers' entry points with sim::symbol and calls them from its
// own task, as its ioctls would enter the kernel, so that the buffers and
// windows a driver maps for it land in its own address space (sim::mapped
// says where; mapped addresses can be read and written). It lists /proc
// with sim::procTree, reads and writes its files with readProc and
// writeProc below, arms a signal for itself with sim::signal (an alarm)
// and sleeps on virtual time with sim::sleep.
#ifndef OSALSIM_USER_H
#define OSALSIM_USER_H

#include <cstdint>
#include <string>

#include "sim/harness.h"

// The program's entry function: argv[0] is the program's file as given,
// then its arguments; argv[argc] is null. The result is the program's exit
// status: osalsim shows it in the summary, and fails (exit status 1) when
// it is not 0.
extern "C" int user_main(int argc, char **argv);

namespace osalsim {

// Adds one line to the program's output, shown in osalsim's summary after
// the run in the order written.
void say(const std::string &line);
// The ticks from boot to that value of the tick counter (sim::jiffies()
// now, or a tick to come), as the log's stamps count time: the counter
// starts where --start-jiffies puts it, 300 s before its wrap by default.
std::uint32_t ticksSinceBoot(std::uint32_t jiffies);
// The text of the /proc file at path ("/proc/zembla/board0/status", or
// the same from /proc on), read as cat reads it: 0, or a negative error
// number (-ENOENT, -EISDIR, the file's own; see sim::procRead).
int readProc(const std::string &path, std::string &text);
// Writes text to the /proc file at path, as echo does: the bytes the file
// took, or a negative error number (-EIO: the file cannot be written).
int writeProc(const std::string &path, const std::string &text);

}  // namespace osalsim

#endif
