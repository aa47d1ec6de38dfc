// The kernel log as dmesg shows it, with virtual timestamps: the tick at
// which a line's first piece was written, counted from boot (so a tick
// counter that starts near its wrap-around still gives rising stamps).
#include "console.h"

#include "sim/check.h"
#include "sim/harness.h"

namespace osalsim {
namespace {

// The name and pid are read from the task record at the moment of the call, so the task must still
// exist; a name "init" with pid 1 gives "init(1)".
std::string taskLabel(sim::Task *task)
{
    return std::string(sim::taskName(task)) + "(" + std::to_string(sim::taskPid(task)) + ")";
}

std::string reason(sim::Task *from, const char *why)
{
    // The reason is compared by its characters, not by its address. "exit" and "sim::run" are not
    // waits, so they are answered before waitName is asked.
    std::string call(why);
    if (call == "exit")
        return "ends";
    if (call == "sim::run")
        return "yields";
    return "sleeps in " + waitName(from, why);
}

}  // namespace

std::string waitName(sim::Task *task, const char *why)
{
    std::string text = sim::check::waitText(task);
    // An empty wait text means that the harness knows no better name, and the caller's own word is
    // used.
    return text.empty() ? why : text;
}

std::string secondsText(std::uint32_t ticks, int width)
{
    char text[32];
    // The product is exact because 250 divides a million: 251 ticks are 1 second and 1 tick of
    // 4000 microseconds, "1.004000".
    std::snprintf(text, sizeof text, "%*u.%06u", width, ticks / ticksPerSecond,
                  (ticks % ticksPerSecond) * (1000000 / ticksPerSecond));
    return text;
}

// Only a reference is kept, so the options must outlive the console.
Console::Console(const Options &options) : options_(options) {}

void Console::logLine(std::uint32_t jiffies, const std::string &line)
{
    add({jiffies, line});
}

void Console::handOver(std::uint32_t jiffies, sim::Task *from, const char *why, sim::Task *to)
{
    if (options_.trace)
        add({jiffies, reason(from, why), from, to});
}

std::string Console::text(const Entry &entry)
{
    // A null from marks a log line, and its text is already complete.
    if (entry.from == nullptr)
        return entry.text;
    return "sched: " + taskLabel(entry.from) + " " + entry.text + " -> " + taskLabel(entry.to);
}

// dmesg-style: "[    0.004000] text", the time since boot.
std::string Console::format(const Entry &entry) const
{
    // The subtraction is unsigned and survives the wrap-around: with a start of 0xFFFFFF06, tick 0
    // is 250 ticks later and is shown as 1.000000.
    return "[" + secondsText(entry.jiffies - options_.startJiffies, 5) + "] " + text(entry);
}

void Console::add(Entry entry)
{
    if (options_.echo) {
        std::printf("%s\n", format(entry).c_str());
        // Flushed line by line, so that what was logged is already out if the process ends
        // abruptly.
        std::fflush(stdout);
    } else {
        entries_.push_back(std::move(entry));
    }
}

void Console::finish(std::uint32_t jiffies)
{
    std::string raw = sim::log();
    // A log that ends in a newline has no line pending. Otherwise the piece after the last newline
    // is added: "a\nb" gives "b", and a log without a newline is taken whole.
    if (!raw.empty() && raw.back() != '\n') {
        std::string::size_type newline = raw.rfind('\n');
        std::string line = newline == std::string::npos ? raw : raw.substr(newline + 1);
        add({jiffies, line});
    }
    // Turns each hand-over into plain text while its tasks can still be read. Clearing the
    // pointers makes text() return that string unchanged, so print() touches no task and the
    // "sched:" prefix is not added twice.
    for (Entry &entry : entries_) {
        entry.text = text(entry);
        entry.from = entry.to = nullptr;
    }
}

void Console::print(std::FILE *out) const
{
    if (options_.echo || options_.quiet)
        return;
    for (const Entry &entry : entries_)
        std::fprintf(out, "%s\n", format(entry).c_str());
}

}  // namespace osalsim
