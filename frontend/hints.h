// Hints where a run fails: one line on standard error after the run's own messages,
// pointing to what civset can find out by itself (--scan, --ports) or to a likely slip.
#pragma once

#include <optional>
#include <string>

#include "frontend/options.h"
#include "frontend/run_request.h"
#include "frontend/run_result.h"

namespace frontend {

// The hint for a run that failed, without its "Hint: "; none for a run that did not fail
// or a failure without one:
// - a -c value that names a device without its folder (-c:ttyUSB0 opens COM0): "a device
//   path starts with /: -c:/dev/ttyUSB0";
// - a port that cannot be found: "civset --ports lists the serial ports.";
// - on POSIX systems, a port to which access is denied: "the user needs to be in the
//   group dialout (or the port is in use).";
// - a radio that did not answer on a rate and an address given (not searched for):
//   "civset --scan -c:COM1 finds the radio's rate and address."
std::optional<std::string> HintFor(const TCommandLine& command_line,
                                   const std::optional<TRunRequest>& request,
                                   const TRunResult& result);

}  // namespace frontend
