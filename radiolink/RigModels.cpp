/*
 * Looks up rows of the RigModels table by name, ignoring ASCII case, or by CI-V address, and
 * returns pointers into that static table, so table order decides which row wins.
 */
#include "radiolink/RigModels.h"

#include "radiolink/Ascii.h"

namespace radiolink {

const TRigModel* FindRigModel(std::string_view name) {
  for (const TRigModel& model : RigModels) {
    // Returns on the first match, so "ic-7300" finds the "IC-7300" row.
    if (EqualIgnoringAsciiCase(model.Name, name)) return &model;
  }
  return nullptr;
}

std::int32_t FindRigAddress(std::string_view name) {
  const TRigModel* model = FindRigModel(name);
  return model != nullptr ? model->Address : kNoRigAddress;
}

std::vector<const TRigModel*> RigModelsAt(std::uint8_t address) {
  std::vector<const TRigModel*> models;
  for (const TRigModel& model : RigModels) {
    if (model.Address == address) models.push_back(&model);
  }
  return models;
}

const TRigModel* FirstRigModelAt(std::uint8_t address) {
  const std::vector<const TRigModel*> models = RigModelsAt(address);
  // For 8Eh this gives "IC-7850", the row listed before "IC-7851".
  return models.empty() ? nullptr : models.front();
}

}  // namespace radiolink
