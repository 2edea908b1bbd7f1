// What a run warns of on standard error: settings that are valid and are sent as they are,
// but are plainly not what the user meant, and a port that another program holds too. Each
// warning is also recorded in the run's result (ReportWarning), for --json.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "frontend/run_request.h"
#include "frontend/run_result.h"

namespace frontend {

// "Warning: 14.074 kHz is outside the IC-7300's ranges; -f takes kHz": a frequency outside
// every receive range of the model -r named, as a user who thinks in MHz gives it. None
// for a frequency inside them, for a run that sets no frequency (-m alone), and for a
// radio whose ranges are not known (given by its address, or found by -r:auto). The radio
// decides: the frequency is sent all the same.
std::optional<std::string> FrequencyWarning(const TRunSettings& settings);

// FrequencyWarning, printed on `err` and recorded in `result`, where there is one.
void WarnAboutFrequency(const TRunSettings& settings, std::ostream& err, TRunResult& result);

// "Warning: /dev/ttyUSB0 is also open in wsjtx (pid 4711); to share the radio use
// -c:rigctld://localhost:4532", one line for each other program that holds the device of
// -c open (it may be talking to the radio too; the run goes on, as the other may be idle),
// printed on `err` and recorded in `result`. Nothing for a port given by its number or a
// radio across the network. The run calls it before the Opening line.
void WarnAboutOtherHolders(const TRunSettings& settings, std::ostream& err, TRunResult& result);

}  // namespace frontend
