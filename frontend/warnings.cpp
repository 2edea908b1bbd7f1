/*
 * Builds the run's warnings: a frequency outside the named model's receive ranges, and each other
 * program holding the -c device open, each handed to ReportWarning with the stream and the result.
 */
#include "frontend/warnings.h"

#include <ostream>

#include "platform/win32.h"
#include "radiolink/Notation.h"
#include "radiolink/RigModels.h"

namespace frontend {

std::optional<std::string> FrequencyWarning(const TRunSettings& settings) {
  const radiolink::TRigModel* model = settings.Model;
  const std::optional<std::int64_t> hz = settings.FreqHz;
  // No warning without a frequency, a named model or its known ranges; otherwise InRxRanges
  // decides.
  if (!hz || model == nullptr || model->RxRanges.empty() || radiolink::InRxRanges(*model, *hz)) {
    return std::nullopt;
  }
  return "Warning: " + radiolink::KhzText(*hz) + " kHz is outside the " + std::string(model->Name) +
         "'s ranges; -f takes kHz";
}

void WarnAboutFrequency(const TRunSettings& settings, std::ostream& err, TRunResult& result) {
  if (const auto warning = FrequencyWarning(settings)) ReportWarning(result, err, *warning);
}

void WarnAboutOtherHolders(const TRunSettings& settings, std::ostream& err, TRunResult& result) {
  if (!settings.DevicePath) return;
  // One line per holder that OtherHoldersOf reports; the path and program name go through
  // EscapeControlBytes.
  for (const platform::PortHolder& holder : platform::OtherHoldersOf(*settings.DevicePath)) {
    ReportWarning(result, err,
                  "Warning: " + radiolink::EscapeControlBytes(*settings.DevicePath) +
                      " is also open in " + radiolink::EscapeControlBytes(holder.Program) +
                      " (pid " + std::to_string(holder.Pid) +
                      "); to share the radio use -c:rigctld://localhost:4532");
  }
}

}  // namespace frontend
