// What a run warns of on standard error before it opens the port: settings that are valid
// and are sent as they are, but are plainly not what the user meant.
#pragma once

#include <optional>
#include <string>

#include "frontend/run_request.h"

namespace frontend {

// "Warning: 14.074 kHz is outside the IC-7300's ranges; -f takes kHz": a frequency outside
// every receive range of the model -r named, as a user who thinks in MHz gives it. None
// for a frequency inside them, for a run that sets no frequency (-m alone), and for a
// radio whose ranges are not known (given by its address, or found by -r:auto). The radio
// decides: the frequency is sent all the same.
std::optional<std::string> FrequencyWarning(const TRunSettings& settings);

}  // namespace frontend
