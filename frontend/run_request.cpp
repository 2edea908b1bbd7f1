#include "frontend/run_request.h"

#include "frontend/run_result.h"

namespace frontend {

civ::TDataModeForm DataModeFormOf(const TRunSettings& settings) {
  return settings.Model != nullptr ? settings.Model->DataMode : civ::TDataModeForm::WithFilter;
}

bool DataModeUnsupported(bool data_mode, const civ::TRigModel* model) {
  return data_mode && model != nullptr && model->DataMode == civ::TDataModeForm::None;
}

civ::TSetRequest SetRequestFor(const TRunSettings& settings) {
  civ::TSetRequest request;
  request.FreqHz = settings.FreqHz;
  request.Mode = settings.Mode;
  request.Filter = settings.Filter;
  if (settings.Mode && settings.DataMode) request.DataMode = DataModeFormOf(settings);
  return request;
}

void ReportError(TRunResult& result, std::ostream& out, const std::string& line) {
  out << line << std::endl;
  result.Errors.push_back(line);
}

}  // namespace frontend
