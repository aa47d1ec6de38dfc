// One run of osalsim: boot, loads, the run on virtual time, unloads, the
// leak check and the report.
#ifndef OSALSIM_SESSION_H
#define OSALSIM_SESSION_H

#include "options.h"

namespace osalsim {

// Runs the command of options and prints the log and the summary on
// standard output, problems on standard error; returns the exit status.
int runSession(const Options &options);

}  // namespace osalsim

#endif
