// Simulated RAM: a memfd mapped shared at kernel address 0xC0000000, which
// is physical address 0, so that kernel = physical + 0xC0000000 holds for
// real pointers. Other mappings of the same memfd (a process's view of a
// kernel buffer) see the same bytes.
//
// Between two machines the address range stays held by an inaccessible
// mapping, so that no host allocation (heap, thread stacks) moves into it
// and the next boot finds it free.
//
// A forked child (a death test) sees the RAM copy-on-write, so that what it
// writes before it dies does not land in its parent's machine. Mappings
// that the child makes of ramFd() show the parent's pages.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/harness.h"
#include "sim_internal.h"

namespace sim {
namespace {

constexpr std::uintptr_t kernelBase = 0xC0000000u;
constexpr UInt32 pageBytes = 4096;
constexpr UInt32 smallestRam = 2u << 20;
constexpr UInt32 largestRam = 512u << 20;

int fd = -1;
UInt32 bytes = 0;
UInt32 held = 0;  // bytes from kernelBase on held by an inaccessible mapping

void *kernelAddress() { return reinterpret_cast<void *>(kernelBase); }

void privateInChild()
{
    if (bytes == 0)
        return;
    void *at = mmap(kernelAddress(), bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0);
    if (at != kernelAddress())
        core::bug("a forked child cannot make the RAM its own: %s", std::strerror(errno));
}

void bootRam(const Options &options)
{
    static bool forkHandled = false;
    if (!forkHandled) {
        pthread_atfork(nullptr, nullptr, privateInChild);
        forkHandled = true;
    }
    UInt32 size = options.ramBytes;
    if (size < smallestRam || size > largestRam || size % pageBytes != 0)
        core::bug("RAM of %u bytes: a multiple of 4096 from %u to %u bytes is needed", size, smallestRam,
                  largestRam);
    fd = memfd_create("osal-ram", MFD_CLOEXEC);
    if (fd < 0)
        core::bug("memfd_create for the RAM failed: %s", std::strerror(errno));
    if (ftruncate(fd, size) != 0)
        core::bug("cannot size the RAM to %u bytes: %s", size, std::strerror(errno));
    if (held != 0) {
        munmap(kernelAddress(), held);
        held = 0;
    }
    // Some emulators ignore MAP_FIXED_NOREPLACE: the address must be checked.
    void *at = mmap(kernelAddress(), size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
    if (at != kernelAddress()) {
        if (at != MAP_FAILED)
            munmap(at, size);
        core::bug("the RAM cannot be mapped at 0x%08lx: the host uses that range",
                  static_cast<unsigned long>(kernelBase));
    }
    bytes = size;
}

void haltRam()
{
    void *at = mmap(kernelAddress(), bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE,
                    -1, 0);
    if (at != kernelAddress())
        core::bug("cannot hold the RAM's address range after halt: %s", std::strerror(errno));
    held = bytes;
    close(fd);
    fd = -1;
    bytes = 0;
}

const core::Registration registration({"ram", core::RankRam, bootRam, haltRam});

}  // namespace

namespace core {

unsigned char *ramBase() { return bytes == 0 ? nullptr : static_cast<unsigned char *>(kernelAddress()); }

UInt32 ramBytes() { return bytes; }

int ramFd() { return fd; }

}  // namespace core
}  // namespace sim
