// The board's firmware, as far as the simulated host sees it.
#ifndef OSALSIM_FIRMWARE_H
#define OSALSIM_FIRMWARE_H

namespace osalsim {

// Writes the board's identification registers (board 4, processor 2) at
// the start of its memory window, as its firmware does at power-up.
void startBoardFirmware();

}  // namespace osalsim

#endif
