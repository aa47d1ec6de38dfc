// The recording of a run. While the run goes, the callbacks only append
// items, stamped with their tick: the scheduler's callbacks hold its lock
// and may not enter the kernel, so they read nothing but the task records
// and the memory counters. finish() places the items on the time axis and
// pairs the hand-overs into slices: a task runs from the hand-over that
// gives it the CPU to the one in which it gives it up, and waits from then
// until it gets the CPU again (init runs from boot).
#include "recording.h"

#include <algorithm>
#include <map>

#include "console.h"
#include "sim/harness.h"

namespace osalsim {
namespace {

const char fatalPrefix[] = "fatal  :";

enum CounterIndex { PagesCounter, KmallocCounter, PoolCounter, CounterCount };
const char *const counterNames[CounterCount] = {"pages in use", "kmalloc records", "default-pool bytes in use"};

}  // namespace

const char *sliceKindName(Recording::SliceKind kind)
{
    switch (kind) {
    case Recording::SliceKind::Running: return "running";
    case Recording::SliceKind::Waiting: return "wait";
    case Recording::SliceKind::Idle: return "idle";
    }
    return "?";
}

const char *eventKindName(Recording::EventKind kind)
{
    switch (kind) {
    case Recording::EventKind::Signal: return "signal";
    case Recording::EventKind::Raise: return "raise";
    case Recording::EventKind::Fatal: return "fatal";
    }
    return "?";
}

Recorder::Recorder(std::uint32_t startJiffies)
    : startJiffies_(startJiffies), last_(CounterCount, 0), counted_(CounterCount, false)
{
}

void Recorder::add(Item item)
{
    for (sim::Task *task : {item.from, item.task})
        if (task != nullptr && std::find(tasks_.begin(), tasks_.end(), task) == tasks_.end())
            tasks_.push_back(task);
    items_.push_back(std::move(item));
}

void Recorder::count(std::size_t counter, std::uint32_t tick, std::uint32_t value)
{
    if (counted_[counter] && last_[counter] == value)
        return;
    counted_[counter] = true;
    last_[counter] = value;
    Item item;
    item.kind = Kind::Counter;
    item.tick = tick;
    item.counter = counter;
    item.value = value;
    items_.push_back(item);
}

Recorder::Item Recorder::event(std::uint32_t jiffies, sim::Task *task, const std::string &text) const
{
    Item item;
    item.kind = Kind::Event;
    item.tick = jiffies - startJiffies_;
    item.task = task;
    item.text = text;
    return item;
}

void Recorder::handOver(std::uint32_t jiffies, sim::Task *from, const char *why, sim::Task *to)
{
    std::uint32_t tick = jiffies - startJiffies_;
    Item item;
    item.tick = tick;
    item.from = from;
    item.task = to;
    if (std::string(why) != "exit")
        item.text = waitName(from, why);
    add(std::move(item));
    noticeGuards(jiffies, from);
    count(PagesCounter, tick, sim::pagesInUse());
    count(KmallocCounter, tick, sim::kmallocInUse());
}

void Recorder::logLine(std::uint32_t jiffies, const std::string &line)
{
    noticeGuards(jiffies, sim::current());
    if (line.compare(0, sizeof fatalPrefix - 1, fatalPrefix) != 0)
        return;
    Item item = event(jiffies, sim::current(), line);
    item.event = Recording::EventKind::Fatal;
    add(std::move(item));
}

// The guards count their results in the module as they return: a count
// that grew since the last look grew in the task that held the CPU since
// then. The module's unload puts the counts back to 0.
void Recorder::noticeGuards(std::uint32_t jiffies, sim::Task *task)
{
    if (guards_ == nullptr)
        guards_ = static_cast<const OsalGuardResults *>(sim::symbol("osalGuardResults"));
    if (guards_ == nullptr)
        return;
    OsalGuardResults now = *guards_;
    for (UInt32 n = seen_.raised; n < now.raised; n++) {
        Item item = event(jiffies, task, "a guarded call ended with -33");
        item.event = Recording::EventKind::Raise;
        add(std::move(item));
    }
    for (UInt32 n = seen_.restarted; n < now.restarted; n++) {
        Item item = event(jiffies, task, "a guarded call ended with -512");
        item.event = Recording::EventKind::Raise;
        add(std::move(item));
    }
    seen_ = now;
}

void Recorder::signal(std::uint32_t jiffies, sim::Task *task)
{
    Item item = event(jiffies, task, "signal pending");
    item.event = Recording::EventKind::Signal;
    add(std::move(item));
}

void Recorder::poolInUse(std::uint32_t bytes) { count(PoolCounter, sim::jiffies() - startJiffies_, bytes); }

void Recorder::nameTrack(sim::Task *task, const std::string &name) { trackNames_[task] = name; }

Recording Recorder::finish(std::uint32_t jiffies)
{
    Recording recording;
    std::uint32_t lastTick = jiffies - startJiffies_;
    recording.end = (lastTick + 1) * microsecondsPerTick;
    for (std::size_t i = 0; i < CounterCount; i++)
        recording.counters.push_back({counterNames[i], {}});

    struct Open {
        bool running = false;
        bool waiting = false;
        double since = 0;
        std::uint32_t tick = 0;
        std::string waitsIn;
    };
    std::map<int, Open> open;  // by pid
    // init holds the CPU at boot: it gives it up in the first hand-over.
    auto first = std::find_if(items_.begin(), items_.end(), [](const Item &item) { return item.kind == Kind::HandOver; });
    int initPid = first == items_.end() ? 0 : sim::taskPid(first->from);
    auto close = [&](int pid, Open &state, double at) {
        if (state.running && pid == initPid)
            recording.slices.push_back({pid, Recording::SliceKind::Idle, "idle", "", state.since, at, state.tick});
        else if (state.running)
            recording.slices.push_back({pid, Recording::SliceKind::Running, "running", "", state.since, at, state.tick});
        // The name stops before the parenthesis of what else is known.
        if (state.waiting)
            recording.slices.push_back({pid, Recording::SliceKind::Waiting, state.waitsIn.substr(0, state.waitsIn.find(" (")),
                                        state.waitsIn, state.since, at, state.tick});
        state.running = state.waiting = false;
    };

    for (std::size_t first = 0; first < items_.size();) {
        std::size_t last = first;
        while (last < items_.size() && items_[last].tick == items_[first].tick)
            last++;
        for (std::size_t i = first; i < last; i++) {
            const Item &item = items_[i];
            double at = (item.tick + static_cast<double>(i - first) / static_cast<double>(last - first)) *
                        microsecondsPerTick;
            switch (item.kind) {
            case Kind::HandOver: {
                int fromPid = sim::taskPid(item.from), toPid = sim::taskPid(item.task);
                bool seen = open.count(fromPid) != 0;
                Open &from = open[fromPid];
                if (!seen)
                    from.running = true;
                close(fromPid, from, at);
                if (!item.text.empty()) {
                    from.waiting = true;
                    from.waitsIn = item.text;
                    from.since = at;
                    from.tick = item.tick;
                }
                Open &to = open[toPid];
                close(toPid, to, at);
                to.running = true;
                to.since = at;
                to.tick = item.tick;
                break;
            }
            case Kind::Event:
                recording.events.push_back({sim::taskPid(item.task), item.event, item.text, at, item.tick});
                break;
            case Kind::Counter:
                recording.counters[item.counter].samples.push_back({at, item.value});
                break;
            }
        }
        first = last;
    }
    for (auto &[pid, state] : open)
        close(pid, state, recording.end);
    std::stable_sort(recording.slices.begin(), recording.slices.end(),
                     [](const Recording::Slice &a, const Recording::Slice &b) { return a.start < b.start; });

    std::vector<sim::Task *> tasks = tasks_;
    std::sort(tasks.begin(), tasks.end(), [](sim::Task *a, sim::Task *b) { return sim::taskPid(a) < sim::taskPid(b); });
    for (sim::Task *task : tasks) {
        auto named = trackNames_.find(task);
        recording.tracks.push_back({sim::taskPid(task), named != trackNames_.end() ? named->second : sim::taskName(task)});
    }
    return recording;
}

}  // namespace osalsim
