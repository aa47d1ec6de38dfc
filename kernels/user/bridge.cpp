// The real-process side of a user program of osalsim (sim/harness.h in
// this directory): main() calls the program's user_main, and the sim::
// calls are answered by the kernel: ioctls on the driver's device, SIGALRM,
// /proc/self/maps, sysfs and /proc.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "osalsim/user.h"
#include "sample_device.h"

namespace {

// The kernels' tick rate, as on the board.
constexpr unsigned kernelHz = 250;
// The driver's character device and the board's PCI identity (qemu's
// ivshmem-plain) with the BAR of its window.
constexpr const char *devicePath = "/dev/zembla_sample";
constexpr const char *boardVendor = "0x1af4";
constexpr const char *boardDevice = "0x1110";
constexpr int boardBar = 2;
// An error code that sampleRequest gives but that is no errno: the
// kernel restarts or turns it into EINTR.
constexpr int restartSys = 512;

int device = -1;
timespec started;

// A request as a program makes it: an ioctl whose number carries the
// request, with one 32-bit word in and out.
int requestByIoctl(UInt32 request, UInt32 *value)
{
    std::uint32_t word = value != nullptr ? *value : 0;
    if (ioctl(device, _IOWR('Z', request, std::uint32_t), &word) < 0)
        return errno == EINTR ? -restartSys : -errno;
    if (value != nullptr)
        *value = word;
    return 0;
}

void onAlarm(int) {}

std::string readLine(const std::string &path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

void walk(const std::string &root, const std::string &relative, std::vector<std::string> &paths)
{
    DIR *directory = opendir((root + relative).c_str());
    if (directory == nullptr)
        return;
    std::vector<std::string> names;
    while (dirent *entry = readdir(directory))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(directory);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string path = relative + name;
        DIR *child = opendir((root + path).c_str());
        if (child != nullptr) {
            closedir(child);
            paths.push_back(path + "/");
            walk(root, path + "/", paths);
        } else {
            paths.push_back(path);
        }
    }
}

}  // namespace

namespace osalsim {

void say(const std::string &line)
{
    std::printf("sample_user: %s\n", line.c_str());
    std::fflush(stdout);
}

// The bridge's tick counter starts at the program's start.
std::uint32_t ticksSinceBoot(std::uint32_t jiffies) { return jiffies; }

int readProc(const std::string &path, std::string &text)
{
    std::string full = path.rfind("/proc/", 0) == 0 ? path : "/proc/" + path;
    int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    text.clear();
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    int result = n < 0 ? -errno : 0;
    close(fd);
    return result;
}

int writeProc(const std::string &path, const std::string &text)
{
    std::string full = path.rfind("/proc/", 0) == 0 ? path : "/proc/" + path;
    int fd = open(full.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    ssize_t n = write(fd, text.data(), text.size());
    int result = n < 0 ? -errno : static_cast<int>(n);
    close(fd);
    return result;
}

}  // namespace osalsim

namespace sim {

void *symbol(const char *name)
{
    if (std::strcmp(name, SAMPLE_REQUEST_SYMBOL) != 0)
        return nullptr;
    if (device < 0)
        device = open(devicePath, O_RDWR | O_CLOEXEC);
    return device < 0 ? nullptr : reinterpret_cast<void *>(&requestByIoctl);
}

Task *current() { return reinterpret_cast<Task *>(&started); }

Process *currentProcess() { return reinterpret_cast<Process *>(&started); }

UInt32 jiffies()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long nanoseconds = (now.tv_sec - started.tv_sec) * 1000000000LL + (now.tv_nsec - started.tv_nsec);
    return static_cast<UInt32>(nanoseconds / (1000000000LL / kernelHz));
}

void signal(Task *, UInt32 atJiffies)
{
    struct sigaction action {};
    action.sa_handler = onAlarm;  // no SA_RESTART: the interrupted call returns EINTR
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    UInt32 now = jiffies();
    UInt32 ticks = atJiffies > now ? atJiffies - now : 0;
    itimerval timer{};
    long microseconds = static_cast<long>(ticks) * (1000000L / kernelHz);
    timer.it_value.tv_sec = microseconds / 1000000L;
    timer.it_value.tv_usec = std::max(1L, microseconds % 1000000L);
    setitimer(ITIMER_REAL, &timer, nullptr);
}

void clearSignal(Task *)
{
    itimerval timer{};
    setitimer(ITIMER_REAL, &timer, nullptr);
}

bool mapped(Process *, UInt32 address)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2 && address >= start && address < end)
            return true;
    }
    return false;
}

UInt32 boardBusAddress()
{
    const std::string devices = "/sys/bus/pci/devices/";
    std::vector<std::string> names;
    walk(devices, "", names);
    for (std::string name : names) {
        name = name.substr(0, name.find('/'));
        if (readLine(devices + name + "/vendor") != boardVendor || readLine(devices + name + "/device") != boardDevice)
            continue;
        std::ifstream resources(devices + name + "/resource");
        std::string line;
        for (int bar = 0; std::getline(resources, line); bar++)
            if (bar == boardBar)
                return static_cast<UInt32>(std::stoull(line.substr(0, line.find(' ')), nullptr, 16));
    }
    return 0;
}

std::vector<std::string> procTree()
{
    std::vector<std::string> paths;
    DIR *zembla = opendir("/proc/zembla");
    if (zembla == nullptr)
        return paths;
    closedir(zembla);
    paths.push_back("zembla/");
    walk("/proc/", "zembla/", paths);
    return paths;
}

}  // namespace sim

int main(int argc, char **argv)
{
    clock_gettime(CLOCK_MONOTONIC, &started);
    return user_main(argc, argv);
}
