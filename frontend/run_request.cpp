/*
 * Builds what a set run sends from the validated settings and supplies shared report helpers.
 * SetRequestFor copies frequency, mode and filter, and adds a data-mode step only after a mode,
 * using the model's data-mode form. FrequencyNotCarried words the refusal of a frequency too large
 * for the radio's frame form, and ReportError and ReportWarning print a line and record it in the
 * run's result.
 */
#include "frontend/run_request.h"

#include "frontend/run_result.h"
#include "radiolink/Modes.h"
#include "radiolink/Notation.h"

namespace frontend {

radiolink::TDataModeForm DataModeFormOf(const TRunSettings& settings) {
  return settings.Model != nullptr ? settings.Model->DataMode
                                   : radiolink::TDataModeForm::WithFilter;
}

bool DataModeUnsupported(bool data_mode, const radiolink::TRigModel* model) {
  return data_mode && model != nullptr && model->DataMode == radiolink::TDataModeForm::None;
}

namespace {

// A mode of the run's model that the radio may be in with its data mode on, which the run
// switches off after the mode frame.
bool DataModeGoesOff(const TRunSettings& settings) {
  // Every condition must hold. A mode given by its code, or no model, leaves the data mode alone,
  // since what the radio is then is not known.
  return settings.Mode && !settings.DataMode && !settings.ModeByCode && settings.Model != nullptr &&
         settings.Model->DataMode != radiolink::TDataModeForm::None &&
         radiolink::HasDataVariant(*settings.Mode);
}

}  // namespace

radiolink::TSetRequest SetRequestFor(const TRunSettings& settings) {
  radiolink::TSetRequest request;
  request.FreqHz = settings.FreqHz;
  request.Mode = settings.Mode;
  request.Filter = settings.Filter;
  // Example: -m:USB on a model with data modes gives DataModeOn false, so data mode is switched
  // off; -m:USB-D gives true. A frequency-only run leaves DataModeForm unset, and no data-mode
  // step is sent.
  if (settings.Mode && (settings.DataMode || DataModeGoesOff(settings))) {
    request.DataModeForm = DataModeFormOf(settings);
    request.DataModeOn = settings.DataMode;
  }
  return request;
}

std::optional<std::string> FrequencyNotCarried(std::int64_t hz, std::uint8_t address) {
  const radiolink::TFreqForm form = radiolink::FrequencyFormAt(address);
  // The check depends only on the address's frame form, so a radio given by a hex address is
  // judged the same way as one named by its model.
  if (radiolink::CarriesFrequency(form, hz)) return std::nullopt;
  return "Frequency too high for this radio! Its CI-V frames carry at most " +
         radiolink::KhzText(radiolink::HighestFrequency(form)) + " kHz.";
}

void ReportError(TRunResult& result, std::ostream& out, const std::string& line) {
  // The line is printed before it is recorded, so the printed text and the recorded error are the
  // same string.
  out << line << std::endl;
  result.Errors.push_back(line);
}

void ReportWarning(TRunResult& result, std::ostream& err, const std::string& line) {
  err << line << std::endl;
  result.Warnings.push_back(line);
}

}  // namespace frontend
