// The Trace Event Format: a JSON object whose traceEvents array holds one
// object per event, with its phase ("ph"), process and thread ("pid",
// "tid") and time stamp ("ts", microseconds). Metadata events ("M") name
// the process and the threads; the tasks keep their pids as thread ids.
#include "trace_json.h"

#include <cmath>
#include <cstdio>

#include "text_file.h"

namespace osalsim {
namespace {

constexpr int hostPid = 1;  // every task is a thread of the one board host

// Whole nanoseconds, so that a slice's end (ts + dur) is exactly the next one's start.
long long nanoseconds(double microseconds) { return std::llround(microseconds * 1000); }

std::string microseconds(long long nanoseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", nanoseconds / 1000, nanoseconds % 1000);
    return text;
}

std::string head(const char *phase, const std::string &name, int tid)
{
    return std::string("{\"ph\":\"") + phase + "\",\"name\":" + jsonString(name) +
           ",\"pid\":" + std::to_string(hostPid) + ",\"tid\":" + std::to_string(tid);
}

}  // namespace

bool writeTraceJson(const Recording &recording, const std::string &path, std::string &error)
{
    std::string out = "{\"displayTimeUnit\":\"ms\",\"otherData\":{\"clock\":"
                      "\"virtual time: 250 ticks per second; what happened in one tick is spread evenly across it\"},"
                      "\"traceEvents\":[\n";
    out += head("M", "process_name", 0) + ",\"args\":{\"name\":\"osalsim board host\"}}";
    for (const Recording::Track &track : recording.tracks) {
        out += ",\n" + head("M", "thread_name", track.pid) + ",\"args\":{\"name\":" + jsonString(track.name) + "}}";
        out += ",\n" + head("M", "thread_sort_index", track.pid) +
               ",\"args\":{\"sort_index\":" + std::to_string(track.pid) + "}}";
    }
    for (const Recording::Slice &slice : recording.slices) {
        out += ",\n" + head("X", slice.name, slice.pid) + ",\"cat\":\"" + sliceKindName(slice.kind) +
               "\",\"ts\":" + microseconds(nanoseconds(slice.start)) +
               ",\"dur\":" + microseconds(nanoseconds(slice.end) - nanoseconds(slice.start)) +
               ",\"args\":{\"tick\":" + std::to_string(slice.jiffies) +
               (slice.detail.empty() ? std::string() : ",\"wait\":" + jsonString(slice.detail)) + "}}";
    }
    for (const Recording::Event &event : recording.events) {
        const char *kind = eventKindName(event.kind);
        out += ",\n" + head("i", kind, event.pid) + ",\"cat\":\"" + kind + "\",\"s\":\"t\",\"ts\":" +
               microseconds(nanoseconds(event.at)) + ",\"args\":{\"tick\":" + std::to_string(event.jiffies) +
               ",\"text\":" + jsonString(event.text) + "}}";
    }
    for (const Recording::Counter &counter : recording.counters)
        for (const Recording::Sample &sample : counter.samples)
            out += ",\n" + head("C", counter.name, 0) + ",\"ts\":" + microseconds(nanoseconds(sample.at)) +
                   ",\"args\":{\"value\":" + std::to_string(sample.value) + "}}";
    out += "\n]}\n";
    return writeTextFile(path, out, error);
}

}  // namespace osalsim
