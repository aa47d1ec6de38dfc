// The recording of a run in the Trace Event Format, which Perfetto and
// chrome://tracing open.
#ifndef OSALSIM_TRACE_JSON_H
#define OSALSIM_TRACE_JSON_H

#include <string>

#include "recording.h"

namespace osalsim {

// Writes the JSON object {"traceEvents": [...]} to path: one process (the
// board host), one thread per task with complete events ("X") for its
// running and waiting slices, instant events ("i") for signals, raises and
// fatal messages, and counter events ("C"); times in microseconds of
// virtual time. False with a message in error when the file cannot be written.
bool writeTraceJson(const Recording &recording, const std::string &path, std::string &error);

}  // namespace osalsim

#endif
