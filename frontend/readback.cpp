/*
 * Decides in what form the data mode is read back, turns a reading into the text of a Radio
 * reports line, and compares the reading with what the run asked for.
 */
#include "frontend/readback.h"

#include "radiolink/Modes.h"
#include "radiolink/Notation.h"

namespace frontend {

radiolink::TDataModeForm DataModeReadFormOf(const TRunSettings& settings) {
  if (settings.Model != nullptr) return settings.Model->DataMode;
  return settings.DataMode ? DataModeFormOf(settings) : radiolink::TDataModeForm::None;
}

std::string DescribeRadioReport(const radiolink::TRigReport& report) {
  std::string text = radiolink::KhzText(report.FreqHz) + " kHz " +
                     radiolink::ModeText(report.Mode, report.DataMode.value_or(false));
  if (report.Filter) text += " filter " + std::to_string(*report.Filter);
  if (report.PassbandHz) text += " passband " + std::to_string(*report.PassbandHz) + " Hz";
  return text;
}

bool ReportDiffers(const TRunSettings& settings, const radiolink::TRigReport& report) {
  if (settings.FreqHz && report.FreqHz != *settings.FreqHz) return true;
  if (!settings.Mode) return false;  // the run left the mode alone
  if (report.Mode != *settings.Mode) return true;
  // A data mode or filter is compared only when the radio reported one, so a report without a
  // filter never differs by filter.
  if (report.DataMode && *report.DataMode != settings.DataMode) return true;
  return settings.Filter && report.Filter && *report.Filter != *settings.Filter;
}

}  // namespace frontend
