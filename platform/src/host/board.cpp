// The simulated PCI board: its memory window is a memfd of its own that the
// bus sees at 0x80000000, beside the RAM, which the bus sees at physical
// address 0. The harness reads and writes the window through a host view.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/harness.h"
#include "sim_internal.h"

namespace sim {
namespace {

constexpr UInt32 windowBus = 0x80000000u;
constexpr UInt32 windowBytes = 16u << 20;

int fd = -1;
unsigned char *view = nullptr;

void bootBoard(const Options &)
{
    fd = memfd_create("osal-board", MFD_CLOEXEC);
    if (fd < 0)
        core::bug("memfd_create for the board failed: %s", std::strerror(errno));
    if (ftruncate(fd, windowBytes) != 0)
        core::bug("cannot size the board's window to %u bytes: %s", windowBytes, std::strerror(errno));
    void *at = mmap(nullptr, windowBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED)
        core::bug("cannot map the board's window: %s", std::strerror(errno));
    view = static_cast<unsigned char *>(at);
}

void haltBoard()
{
    munmap(view, windowBytes);
    view = nullptr;
    close(fd);
    fd = -1;
}

const core::Registration registration({"board", core::RankDevices, bootBoard, haltBoard});

}  // namespace

namespace core {

bool busBacking(std::uint64_t bus, std::uint64_t bytes, int *file, UInt32 *offset)
{
    if (bytes == 0)
        return false;
    if (bus + bytes <= ramBytes()) {
        *file = ramFd();
        *offset = static_cast<UInt32>(bus);
        return true;
    }
    if (bus >= windowBus && bus + bytes <= std::uint64_t(windowBus) + windowBytes) {
        *file = fd;
        *offset = static_cast<UInt32>(bus - windowBus);
        return true;
    }
    return false;
}

}  // namespace core

unsigned char *boardMemory() { return view; }

UInt32 boardBusAddress() { return windowBus; }

}  // namespace sim
