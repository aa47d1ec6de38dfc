// The user program's interface of osalsim, for a real process on a real
// kernel: the same names as the desk's (sim/harness.h, osalsim/user.h), so
// that one source of a user program builds for both. The driver's request
// entry is an ioctl on its character device; /proc, mappings and the
// alarm are the process's own.
#ifndef OSALSIM_USER_H
#define OSALSIM_USER_H

#include <string>
#include <vector>

#include "osal/types.h"

extern "C" int user_main(int argc, char **argv);

namespace osalsim {

// Prints one line of the program's output ("sample_user: LINE").
void say(const std::string &line);

}  // namespace osalsim

namespace sim {

struct Task;
struct Process;

// The driver's request entry (only SAMPLE_REQUEST_SYMBOL): a function that
// makes the request as an ioctl of the driver's device; null when the
// device cannot be opened.
void *symbol(const char *name);
Task *current();
Process *currentProcess();
// Ticks of the kernel's HZ since the program started.
UInt32 jiffies();
// Arms SIGALRM for when jiffies() reaches atJiffies (now for 0); the
// handler does not restart system calls, so an interrupted wait returns.
void signal(Task *task, UInt32 atJiffies = 0);
// Disarms the alarm.
void clearSignal(Task *task);
// Whether the address is in a mapping of the process (/proc/self/maps).
bool mapped(Process *process, UInt32 address);
// Start of the board's window on the PCI bus (BAR 2 of the board), 0 when
// there is no board.
UInt32 boardBusAddress();
// Every entry under /proc/zembla, depth first, as paths from /proc on with
// '/' behind a directory.
std::vector<std::string> procTree();

}  // namespace sim

#endif
