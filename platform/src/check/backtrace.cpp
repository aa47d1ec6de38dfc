// Backtraces of the calling thread, and the place in them that a report
// names: the first frame outside the stand-in kernel and the module, which
// is the driver's (or the test's) call into them.
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include "sim/check.h"

namespace sim {
namespace check {
namespace {

constexpr int maxFrames = 64;

struct link_map *objectOf(const void *address)
{
    Dl_info info;
    struct link_map *map = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return map;
}

// The stand-in kernel and the module: frames inside them are not a site.
bool insideTheSystem(const void *address)
{
    static struct link_map *const kernel = objectOf(reinterpret_cast<const void *>(&objectOf));
    static struct link_map *osal = nullptr;
    if (osal == nullptr) {
        if (void *handle = dlopen("libosal.so", RTLD_NOW | RTLD_NOLOAD)) {
            dlinfo(handle, RTLD_DI_LINKMAP, &osal);
            dlclose(handle);
        }
    }
    struct link_map *map = objectOf(static_cast<const char *>(address) - 1);
    return map != nullptr && (map == kernel || map == osal);
}

}  // namespace

Frames backtrace(unsigned skip)
{
    void *frames[maxFrames];
    int count = ::backtrace(frames, maxFrames);
    Frames result;
    // frames[0] is this function.
    for (int i = 1 + static_cast<int>(skip); i < count; i++)
        result.push_back(frames[i]);
    return result;
}

const void *siteOf(const Frames &frames)
{
    for (const void *frame : frames)
        if (!insideTheSystem(frame))
            return frame;
    return frames.empty() ? nullptr : frames.front();
}

std::string placeText(const Frames &frames)
{
    const void *site = siteOf(frames);
    return site == nullptr ? std::string("an unknown place") : symbolize(site);
}

}  // namespace check
}  // namespace sim
