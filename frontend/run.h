// The runs: what the program does with the request of a valid command line (set, query,
// scan, ports).
#pragma once

#include <iosfwd>

#include "frontend/exitstatus.h"
#include "frontend/run_request.h"
#include "frontend/run_result.h"

namespace frontend {

// Opens the port, finds the radio's rate and address where the run asks for that
// (-b:auto, -r:auto), sets frequency, mode and filter (and the data mode) on the radio, or
// the one of frequency and mode the run sets, reads them back under --verify, closes the
// port and reports each step on `output` (see TRunOutput); a warning before the port opens
// (see warnings.h) and --trace go to its Err. Every value has passed validation. What
// happened is recorded in `result`; the return is the run's first failure, or Ok.
TExitStatus RunSequence(const TRunSettings& settings, const TRunOutput& output, TRunResult& result);
// The same with every line on `out` and the trace on standard error.
TExitStatus RunSequence(const TRunSettings& settings, std::ostream& out);

// --query: opens the port, finds the radio where the run asks for that, reads the radio's
// frequency, mode and filter (and its data mode, where its model has one), reports them
// and closes the port. Sets nothing.
TExitStatus RunQuery(const TRunSettings& settings, const TRunOutput& output, TRunResult& result);

// --scan: opens the port, searches it for radios (see radio_search.h), closes the port;
// with --save, writes the port, the rate and the radio found to the settings file.
TExitStatus RunScan(const TRunSettings& settings, const TRunOutput& output, TRunResult& result);

// --ports: lists the serial ports of the system (see radio_search.h), then "Done.".
TExitStatus RunPorts(const TRunOutput& output, TRunResult& result);

// The run a valid command line asks for (set, query, scan or ports).
TExitStatus Run(const TRunRequest& request, const TRunOutput& output, TRunResult& result);

}  // namespace frontend
