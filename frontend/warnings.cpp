#include "frontend/warnings.h"

#include "radiolink/Notation.h"
#include "radiolink/RigModels.h"

namespace frontend {

std::optional<std::string> FrequencyWarning(const TRunSettings& settings) {
  const civ::TRigModel* model = settings.Model;
  if (model == nullptr || model->RxRanges.empty() || civ::InRxRanges(*model, settings.FreqHz)) {
    return std::nullopt;
  }
  return "Warning: " + civ::KhzText(settings.FreqHz) + " kHz is outside the " +
         std::string(model->Name) + "'s ranges; -f takes kHz";
}

}  // namespace frontend
