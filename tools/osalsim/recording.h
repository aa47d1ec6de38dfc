// A run as a picture shows it: one track per task with the slices in which
// it ran and waited, instant events (signals, raises, fatal messages) and
// counters of the machine's memory, on a common time axis.
//
// Virtual time moves in ticks, and code runs in no virtual time at all, so
// many hand-overs of the CPU share one tick. To show their order, the
// recording spreads what happened in one tick evenly across that tick: the
// k-th of n things of tick t is placed at t + k/n ticks. Every slice and
// event keeps its true tick.
#ifndef OSALSIM_RECORDING_H
#define OSALSIM_RECORDING_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "osal/runtime.h"

namespace sim {
struct Task;
}

namespace osalsim {

constexpr double microsecondsPerTick = 4000.0;

struct Recording {
    struct Track {
        int pid;
        std::string name;  // what the task did (insmod sample_driver), else its name as it was last
    };
    // init only orchestrates: while it holds the CPU, the machine is idle.
    enum class SliceKind { Running, Waiting, Idle };
    struct Slice {
        int pid;
        SliceKind kind;
        std::string name;    // "running", "idle", or what the task waits in: the call and its object
        std::string detail;  // of a wait: all that is known of it (where its object was made, ...)
        double start, end;  // microseconds of virtual time since boot
        std::uint32_t jiffies;  // the tick at which it began
    };
    enum class EventKind { Signal, Raise, Fatal };
    struct Event {
        int pid;
        EventKind kind;
        std::string text;
        double at;
        std::uint32_t jiffies;
    };
    struct Sample {
        double at;
        std::uint32_t value;
    };
    struct Counter {
        std::string name;
        std::vector<Sample> samples;  // a sample whenever the value changed
    };

    std::vector<Track> tracks;  // in the order the tasks were created
    std::vector<Slice> slices;  // ordered by start
    std::vector<Event> events;  // ordered by time
    std::vector<Counter> counters;  // pages in use, kmalloc records, default-pool bytes in use
    double end = 0;             // the end of the last tick of the run
};

// "running", "wait", "idle"; "signal", "raise", "fatal".
const char *sliceKindName(Recording::SliceKind kind);
const char *eventKindName(Recording::EventKind kind);

// Collects a run from boot on; its callbacks are the scheduler's trace, the
// log observer and the signal observer, and init's own looks at the default
// pool. Raises are the guards' own counts, read at every hand-over and log
// line. finish() builds the recording, while the tasks still exist.
class Recorder {
public:
    explicit Recorder(std::uint32_t startJiffies);

    // A hand-over of the CPU, called while the scheduler holds it.
    void handOver(std::uint32_t jiffies, sim::Task *from, const char *why, sim::Task *to);
    // A complete log line, called in the task that wrote it.
    void logLine(std::uint32_t jiffies, const std::string &line);
    // A signal that became pending, called while the scheduler holds the CPU.
    void signal(std::uint32_t jiffies, sim::Task *task);
    // The default pool's bytes in use as init sees them, when it has a pool.
    void poolInUse(std::uint32_t bytes);
    // Names the task's track after what it does rather than after the task.
    void nameTrack(sim::Task *task, const std::string &name);

    Recording finish(std::uint32_t jiffies);

private:
    enum class Kind { HandOver, Event, Counter };
    struct Item {
        Kind kind = Kind::HandOver;
        std::uint32_t tick = 0;     // since boot
        sim::Task *from = nullptr;  // HandOver: from gives the CPU to task; Event: on task
        sim::Task *task = nullptr;
        std::string text;           // HandOver: what from waits in ("" when it ends); Event: its text
        Recording::EventKind event = Recording::EventKind::Signal;
        std::size_t counter = 0;    // Counter: which, and its value
        std::uint32_t value = 0;
    };

    Item event(std::uint32_t jiffies, sim::Task *task, const std::string &text) const;
    void add(Item item);
    void noticeGuards(std::uint32_t jiffies, sim::Task *task);
    void count(std::size_t counter, std::uint32_t tick, std::uint32_t value);

    std::uint32_t startJiffies_;
    sim::Task *init_;
    std::vector<Item> items_;
    std::vector<sim::Task *> tasks_;     // every task seen, in the order of their pids
    std::map<sim::Task *, std::string> trackNames_;  // of nameTrack
    std::vector<std::uint32_t> last_;    // the value of each counter last added
    std::vector<bool> counted_;
    const OsalGuardResults *guards_ = nullptr;  // in the module's image, once it is loaded
    OsalGuardResults seen_{};
};

}  // namespace osalsim

#endif
