// The radio read back (--verify, --query): what is read, how it is shown and whether the
// radio is where the run set it.
#pragma once

#include <string>

#include "frontend/run_request.h"
#include "radiolink/Codec.h"
#include "radiolink/Exchange.h"

namespace frontend {

// The form in which the data mode is read: the model's; for a radio given by its address,
// the common one when the run sets a data mode, and none otherwise (such a radio may
// have no data mode and would refuse the read).
radiolink::TDataModeForm DataModeReadFormOf(const TRunSettings& settings);

// "14195.000 kHz USB filter 2": the frequency in kHz with three decimals, the mode by its
// name ("USB-D" with the data mode on, "$12" for a code without a name), and the filter
// when the radio reported one; " passband 2400 Hz" after it where the back end told one.
std::string DescribeRadioReport(const radiolink::TRigReport& report);

// Whether the radio reports other settings than the run set: frequency, mode, data mode
// (where read) and filter (unless -i:none sent none, or the radio reported none); of a run
// that set one of frequency and mode, only that one (the mode with its data mode and
// filter).
bool ReportDiffers(const TRunSettings& settings, const radiolink::TRigReport& report);

}  // namespace frontend
