// Host address ranges that the stand-in holds with inaccessible mappings and
// fills with views of memory: the user region of the processes and the
// kernel's ioremap area. A held range keeps host allocations (heap, thread
// stacks) out, so a view can be placed at a fixed address inside it with
// MAP_FIXED without ever replacing a mapping of the host.
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "sim/harness.h"
#include "sim_internal.h"

namespace sim {
namespace core {
namespace {

void *hostAddress(UInt32 at) { return reinterpret_cast<void *>(static_cast<std::uintptr_t>(at)); }

// Replaces part of a held range by a new mapping; anything but the address
// asked for breaks the stand-in.
void replace(UInt32 at, UInt32 bytes, int protection, int flags, int fd, UInt32 offset, const char *what)
{
    void *got = mmap(hostAddress(at), bytes, protection, flags | MAP_FIXED, fd, offset);
    if (got != hostAddress(at))
        bug("cannot map %s at 0x%08x (%u bytes): %s", what, at, bytes, std::strerror(errno));
}

}  // namespace

bool holdRange(UInt32 at, UInt32 bytes)
{
    // Some emulators ignore MAP_FIXED_NOREPLACE and take the address as a
    // hint: the address given back decides.
    void *got = mmap(hostAddress(at), bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE,
                     -1, 0);
    if (got == hostAddress(at))
        return true;
    if (got != MAP_FAILED)
        munmap(got, bytes);
    return false;
}

void releaseRange(UInt32 at, UInt32 bytes)
{
    if (munmap(hostAddress(at), bytes) != 0)
        bug("cannot give back 0x%08x (%u bytes): %s", at, bytes, std::strerror(errno));
}

void mapPrivateMemory(UInt32 at, UInt32 bytes)
{
    replace(at, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0, "user memory");
}

void mapSharedView(UInt32 at, UInt32 bytes, int fd, UInt32 offset)
{
    replace(at, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset, "a view of memory");
}

void holdAgain(UInt32 at, UInt32 bytes)
{
    replace(at, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0, "a held range");
}

}  // namespace core
}  // namespace sim
