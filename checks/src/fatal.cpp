// The OSAL thread that a fatal message ends. The wrapper of msgReport sees
// the message before it is printed, in the thread, with its place and the
// thread's error records (the long jump that follows ends the thread's
// function and its records with it); the wrapper of kernel_thread runs
// every thread's function that the module starts (an OSAL thread's) inside
// a start of its own, which logs
// what the wrapper remembered once the function has returned, after the
// module's own lines.
#include <cstdio>
#include <list>
#include <map>
#include <mutex>

#include "fatal.h"
#include "records.h"
#include "sim/harness.h"

namespace sim {
namespace check {
namespace {

// What is said of a thread that a fatal message ended.
struct Ending {
    std::string place;                 // of the msgReport call
    std::vector<std::string> records;  // the error records, oldest first
};

struct Start {
    int (*function)(void *);
    void *argument;
};

std::mutex lock;
std::map<Task *, Ending> endings;
// Handed to threads that have not started yet; a machine's halt may end
// them before they start, so each boot clears the list.
std::list<Start> starts;
// Whether the calling task is a thread that the module started: an OSAL
// thread. Initial-exec, as the floor's other words of a thread.
__attribute__((tls_model("initial-exec"))) thread_local bool inOsalThread = false;

void bootThreads()
{
    std::lock_guard<std::mutex> guard(lock);
    endings.clear();
    starts.clear();
}

const struct BootRegistration {
    BootRegistration() { addBootHook(bootThreads); }
} bootRegistration;

// Called newest first: each record goes in front of the older ones.
void collectRecord(int, const char *library, UInt32 code, const char *text, Pointer data)
{
    char line[400];
    std::snprintf(line, sizeof line, "-> Error %2d by library %-10s : %s", static_cast<int>(code), library, text);
    auto records = static_cast<std::vector<std::string> *>(data);
    records->insert(records->begin(), line);
}

// Logs the lines of a thread that a fatal message ended, if it was.
void sayHowItEnded(Task *task)
{
    Ending ending;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto found = endings.find(task);
        if (found == endings.end())
            return;
        ending = std::move(found->second);
        endings.erase(found);
    }
    logLine("osal check: thread " + taskLabel(task) + " ended by the fatal message at " + ending.place);
    for (const std::string &record : ending.records)
        logLine("osal check:   " + record);
}

int threadStart(void *handed)
{
    Start start{};
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto at = starts.begin(); at != starts.end(); ++at) {
            if (&*at == handed) {
                start = *at;
                starts.erase(at);
                break;
            }
        }
    }
    inOsalThread = true;
    int result = start.function(start.argument);
    sayHowItEnded(current());
    return result;
}

}  // namespace

void fatalReported(const MessageRecord *message)
{
    if (message == nullptr || message->severity != MSG_FATAL || !inOsalThread)
        return;
    Ending ending;
    ending.place = placeText(backtrace(1));
    auto records = reinterpret_cast<decltype(&errReportBacktrace)>(symbol("errReportBacktrace"));
    if (records != nullptr)
        records(nullptr, collectRecord, &ending.records);
    std::lock_guard<std::mutex> guard(lock);
    endings[current()] = std::move(ending);
}

int startThread(int (*start)(int (*)(void *), void *, unsigned long), int (*function)(void *), void *argument,
                unsigned long flags)
{
    Start *handed = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        starts.push_back({function, argument});
        handed = &starts.back();
    }
    int pid = start(threadStart, handed, flags);
    if (pid < 0) {
        std::lock_guard<std::mutex> guard(lock);
        starts.remove_if([handed](const Start &entry) { return &entry == handed; });
    }
    return pid;
}

}  // namespace check
}  // namespace sim
