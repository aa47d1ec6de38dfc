// The recording of a run as a picture that any browser opens.
#ifndef OSALSIM_TIMELINE_SVG_H
#define OSALSIM_TIMELINE_SVG_H

#include <string>

#include "recording.h"

namespace osalsim {

// Writes a self-contained SVG file to path: title on top, virtual time
// across, one row per task with its running and waiting slices (a wait's
// name on it where it fits, and as its tooltip), markers for signals,
// raises and fatal messages, the counters as step lines below the rows,
// and a legend. False with a message in error when the file cannot be written.
bool writeTimelineSvg(const Recording &recording, const std::string &title, const std::string &path,
                      std::string &error);

}  // namespace osalsim

#endif
