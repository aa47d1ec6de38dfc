// The demo's part of the machine: the board's firmware and the user
// program of the sample driver.
#ifndef OSALSIM_DEMO_H
#define OSALSIM_DEMO_H

#include <string>
#include <vector>

namespace osalsim {

// Writes the board's identification registers (board 4, processor 2) at
// the start of its memory window, as its firmware does at power-up.
void startBoardFirmware();

// What the user program saw: one line per step, and whether every answer
// of the driver was the right one.
struct DemoReport {
    bool ok = true;
    std::vector<std::string> lines;
};

// The sample driver's user program, run in a task of a process of its own:
// it looks for /proc/zembla/board0, has a kernel buffer mapped into its
// process, writes a pattern the driver must read back through the kernel
// address, releases the buffer, waits for the streams to end (the first
// wait is interrupted by a signal: -512, and made again), asks for the
// driver's status and finally makes a request that the driver ends with a
// fatal message (-33). Returns 0 when every answer was right, else 1.
int playSampleUser(DemoReport &report);

}  // namespace osalsim

#endif
