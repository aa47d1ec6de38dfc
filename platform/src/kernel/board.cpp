// ioremap: views of bus ranges (the RAM or the board's window) in the
// kernel's virtual area, which lies 16 MiB above the end of the directly
// mapped RAM. Each view covers whole pages; the address handed out keeps
// the page offset of the bus address.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>

#include "sim/harness.h"
#include "sim_internal.h"

#include <asm/io.h>
#include <asm/page.h>

namespace sim {
namespace {

constexpr UInt32 areaGap = 16u << 20;
constexpr UInt32 areaBytes = 64u << 20;

UInt32 areaStart = 0;
struct View {
    UInt32 length;
    std::uint64_t bus;  // bus address of the view's first byte
};
std::map<UInt32, View> views;  // first address -> the view, of every view in the area

void bootIoremap(const Options &)
{
    areaStart = static_cast<UInt32>(PAGE_OFFSET) + core::ramBytes() + areaGap;
    if (!core::holdRange(areaStart, areaBytes))
        core::bug("the kernel's virtual area cannot be held at 0x%08x: the host uses that range", areaStart);
}

void haltIoremap()
{
    core::releaseRange(areaStart, areaBytes);
    views.clear();
    areaStart = 0;
}

const core::Registration registration({"ioremap", core::RankDevices, bootIoremap, haltIoremap});

// The first free place of len bytes in the area, or 0.
UInt32 findRoom(UInt32 len)
{
    std::uint64_t at = areaStart;
    for (const auto &view : views) {
        if (view.first >= at + len)
            break;
        at = view.first + view.second.length;
    }
    return at + len <= std::uint64_t(areaStart) + areaBytes ? static_cast<UInt32>(at) : 0;
}

}  // namespace

namespace core {

void forEachView(std::uint64_t bus, UInt32 bytes, const std::function<void(UInt32 at, UInt32 bytes)> &f)
{
    for (const auto &view : views) {
        std::uint64_t from = std::max(bus, view.second.bus);
        std::uint64_t to = std::min(bus + bytes, view.second.bus + view.second.length);
        if (from < to)
            f(view.first + static_cast<UInt32>(from - view.second.bus), static_cast<UInt32>(to - from));
    }
}

}  // namespace core
}  // namespace sim

using namespace sim;

extern "C" {

void *ioremap(unsigned long address, unsigned long size)
{
    const char *call = "ioremap";
    core::enter(call);
    core::mightSleep(call);
    std::uint64_t base = address & PAGE_MASK;
    std::uint64_t len = ((address & ~PAGE_MASK) + std::uint64_t(size) + PAGE_SIZE - 1) & ~std::uint64_t(PAGE_SIZE - 1);
    int fd;
    UInt32 offset;
    if (size == 0 || len > areaBytes || !core::busBacking(base, len, &fd, &offset))
        return nullptr;
    UInt32 at = findRoom(static_cast<UInt32>(len));
    if (at == 0)
        return nullptr;
    core::mapSharedView(at, static_cast<UInt32>(len), fd, offset);
    views.emplace(at, View{static_cast<UInt32>(len), base});
    return reinterpret_cast<void *>(static_cast<std::uintptr_t>(at + (address & ~PAGE_MASK)));
}

// An address that no ioremap gave is reported in the kernel log and left alone.
void iounmap(volatile void *address)
{
    const char *call = "iounmap";
    core::enter(call);
    core::mightSleep(call);
    UInt32 at = static_cast<UInt32>(reinterpret_cast<std::uintptr_t>(address)) & PAGE_MASK;
    auto found = views.find(at);
    if (found == views.end()) {
        char text[80];
        int length = std::snprintf(text, sizeof text, "iounmap: no mapping at 0x%08x\n", at);
        core::logWrite(text, static_cast<std::size_t>(length));
        return;
    }
    core::holdAgain(found->first, found->second.length);
    views.erase(found);
}

}  // extern "C"
