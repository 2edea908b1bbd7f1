#include "radiolink/RigModels.h"

#include "radiolink/Ascii.h"

namespace civ {

std::int32_t FindRigAddress(std::string_view name) {
  for (const TRigModel& model : RigModels) {
    if (EqualIgnoringAsciiCase(model.Name, name)) return model.Address;
  }
  return kNoRigAddress;
}

}  // namespace civ
