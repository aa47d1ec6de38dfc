// The board's firmware: the identification registers that drivers read
// first.
#include "firmware.h"

#include <cstdint>
#include <cstring>

#include "sample_device.h"
#include "sim/harness.h"

namespace osalsim {
namespace {

constexpr std::uint32_t boardIdentifier = 4;
constexpr std::uint32_t processorIdentifier = 2;

}  // namespace

void startBoardFirmware()
{
    unsigned char *window = sim::boardMemory();
    std::memcpy(window + SAMPLE_REG_BOARD_ID, &boardIdentifier, sizeof boardIdentifier);
    std::memcpy(window + SAMPLE_REG_PROCESSOR_ID, &processorIdentifier, sizeof processorIdentifier);
}

}  // namespace osalsim
