// The harness calls of a user program of osalsim (tools/osalsim/include/
// osalsim/user.h), for a real process on a real kernel: the names of the
// desk's sim/harness.h that user programs use, so that one source builds
// for both. The driver's request entry is an ioctl on its character
// device; /proc, mappings and the alarm are the process's own. osalsim::say
// prints the line ("sample_user: LINE").
#ifndef SIM_HARNESS_H
#define SIM_HARNESS_H

#include <string>
#include <vector>

#include "osal/types.h"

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
