// Backtraces of the calling thread, and the place in them that a report
// names: the first frame outside the system (the stand-in kernel, and the
// module and the checks, which count themselves in), which is the driver's
// (or the test's) call into them.
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>

#include <algorithm>
#include <string>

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

struct System {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::vector<struct link_map *> objects;
    std::vector<std::string> awaited;  // named objects not yet in the process
};

System &systemObjects()
{
    static System known;
    return known;
}

// Objects named by countAsSystem that have come into the process since. Under the mutex.
void findAwaited(System &known)
{
    for (auto name = known.awaited.begin(); name != known.awaited.end();) {
        void *handle = dlopen(name->c_str(), RTLD_NOW | RTLD_NOLOAD);
        struct link_map *map = nullptr;
        if (handle != nullptr && dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) {
            known.objects.push_back(map);
            name = known.awaited.erase(name);
        } else {
            ++name;
        }
        if (handle != nullptr)
            dlclose(handle);
    }
}

bool insideTheSystem(const void *address)
{
    static struct link_map *const kernel = objectOf(reinterpret_cast<const void *>(&objectOf));
    struct link_map *map = objectOf(static_cast<const char *>(address) - 1);
    if (map == nullptr)
        return false;
    if (map == kernel)
        return true;
    System &known = systemObjects();
    pthread_mutex_lock(&known.mutex);
    if (!known.awaited.empty())
        findAwaited(known);
    bool inside = std::find(known.objects.begin(), known.objects.end(), map) != known.objects.end();
    pthread_mutex_unlock(&known.mutex);
    return inside;
}

}  // namespace

void countAsSystem(const void *address)
{
    System &known = systemObjects();
    pthread_mutex_lock(&known.mutex);
    if (struct link_map *map = objectOf(address))
        known.objects.push_back(map);
    pthread_mutex_unlock(&known.mutex);
}

void countAsSystem(const char *name)
{
    System &known = systemObjects();
    pthread_mutex_lock(&known.mutex);
    known.awaited.push_back(name);
    pthread_mutex_unlock(&known.mutex);
}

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
