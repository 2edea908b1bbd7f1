#include "frontend/warnings.h"

#include "radiolink/Notation.h"
#include "radiolink/RigModels.h"

namespace frontend {

std::optional<std::string> FrequencyWarning(const TRunSettings& settings) {
  const radiolink::TRigModel* model = settings.Model;
  const std::optional<std::int32_t> hz = settings.FreqHz;
  if (!hz || model == nullptr || model->RxRanges.empty() || radiolink::InRxRanges(*model, *hz)) {
    return std::nullopt;
  }
  return "Warning: " + radiolink::KhzText(*hz) + " kHz is outside the " + std::string(model->Name) +
         "'s ranges; -f takes kHz";
}

}  // namespace frontend
