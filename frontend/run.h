// The runs: what the program does with the request of a valid command line (set, query,
// scan, ports).
#pragma once

#include <iosfwd>

#include "frontend/exitstatus.h"
#include "frontend/run_request.h"

namespace frontend {

// Opens the port, finds the radio's rate and address where the run asks for that
// (-b:auto, -r:auto), sets frequency, mode and filter (and the data mode) on the radio,
// reads them back under --verify, closes the port and reports each step on `out` (the
// program's standard output); a warning before the port opens (see warnings.h) and --trace
// go to `err` (standard error). Every value has passed validation. The result is the
// run's first failure, or Ok.
TExitStatus RunSequence(const TRunSettings& settings, std::ostream& out, std::ostream& err);
// The same with warnings and the trace on standard error.
TExitStatus RunSequence(const TRunSettings& settings, std::ostream& out);

// --query: opens the port, finds the radio where the run asks for that, reads the radio's
// frequency, mode and filter (and its data mode, where its model has one), reports them
// and closes the port. Sets nothing.
TExitStatus RunQuery(const TRunSettings& settings, std::ostream& out, std::ostream& trace);

// --scan: opens the port, searches it for radios (see radio_search.h), closes the port.
TExitStatus RunScan(const TRunSettings& settings, std::ostream& out, std::ostream& trace);

// --ports: lists the serial ports of the system (see radio_search.h), then "Done.".
TExitStatus RunPorts(std::ostream& out);

// The run a valid command line asks for (set, query, scan or ports), its trace on
// standard error.
TExitStatus Run(const TRunRequest& request, std::ostream& out);

}  // namespace frontend
