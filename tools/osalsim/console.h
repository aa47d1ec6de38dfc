// What osalsim shows of a run: the kernel log stamped with virtual time and
// the scheduler trace between its lines.
#ifndef OSALSIM_CONSOLE_H
#define OSALSIM_CONSOLE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"

namespace sim {
struct Task;
}

namespace osalsim {

// Ticks as seconds with six decimals, the whole seconds right-aligned in
// width characters: secondsText(1, 5) is "    0.004000".
std::string secondsText(std::uint32_t ticks, int width);

// What a task that gives up the CPU for why (the kernel call it sleeps in)
// waits on: the OSAL call and its object where it sleeps in one, else the
// kernel call and the object it sleeps on.
std::string waitName(sim::Task *task, const char *why);

// Collects the log lines (and with options.trace the hand-overs of the
// CPU) that it is given, until finish(), which must come before halt. With
// options.echo every entry is printed as it comes, with the task names of
// that moment; otherwise print() writes them all at the end, and the trace
// names each task as it was named last (a kernel thread takes its own name
// only once it runs).
class Console {
public:
    explicit Console(const Options &options);
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    // A complete log line, as the log observer gives it.
    void logLine(std::uint32_t jiffies, const std::string &line);
    // A hand-over of the CPU, as the scheduler's trace gives it (kept with
    // options.trace); only the task records are read.
    void handOver(std::uint32_t jiffies, sim::Task *from, const char *why, sim::Task *to);
    // Ends the collection (the hand-overs of halt are not shown): adds a
    // last line that was begun but never ended by a newline, stamped with
    // the tick given, and names the tasks of the trace while they exist.
    void finish(std::uint32_t jiffies);
    // Writes the collected entries, unless they were echoed or the run is quiet.
    void print(std::FILE *out) const;

private:
    struct Entry {
        std::uint32_t jiffies;
        std::string text;            // a log line, or what the trace says after the names
        sim::Task *from = nullptr;   // a hand-over of the CPU: from gives it to to
        sim::Task *to = nullptr;
    };

    void add(Entry entry);
    static std::string text(const Entry &entry);
    std::string format(const Entry &entry) const;

    const Options &options_;
    std::vector<Entry> entries_;
};

}  // namespace osalsim

#endif
