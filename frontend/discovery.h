// Finding the radio: the list of serial ports (--ports) and the search of a port for
// radios (--scan). The command line already knows both kinds of run and validates them;
// what they do is not built yet, and each says so.
#pragma once

#include <iosfwd>

#include "frontend/exitstatus.h"
#include "frontend/run.h"

namespace frontend {

// Lists the serial ports the system knows and whether each can be opened now.
TExitStatus RunPorts(const RunSettings& settings, std::ostream& out);

// Looks for radios on the port of the settings: at every rate, or at the rate of -b.
TExitStatus RunScan(const RunSettings& settings, std::ostream& out);

}  // namespace frontend
