// The Icom radio models a user may name instead of a CI-V address, with what is known
// about each.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "radiolink/Codec.h"

namespace civ {

// What FindRigAddress gives for a name that is in no row; also the address of the row
// "Unknown", so that this name is refused like any unlisted one.
inline constexpr std::int32_t kNoRigAddress = 0xFF;

// One model and what civset and civsim need to know about it. Facts about a model belong
// here as fields, rather than as tests of its address elsewhere.
struct TRigModel {
  std::string_view Name;
  std::uint8_t Address;     // its default CI-V address
  TDataModeForm DataMode;   // how it switches its data mode, if it has one
  bool HasVfoCommands;      // 25h/26h: frequency and mode of the selected or other VFO
  bool KnowsTransceiverId;  // 19 00: answers with its address
};

namespace rig_facts {
// Short names for the rows below.
inline constexpr TDataModeForm kNoData = TDataModeForm::None;
inline constexpr TDataModeForm kData = TDataModeForm::WithFilter;
inline constexpr TDataModeForm kData1 = TDataModeForm::OneByte;
inline constexpr TDataModeForm kData7200 = TDataModeForm::Ic7200;

// A radio of the original table: whether it knows 19 00 is not recorded, so civsim models
// it as one that does not (it answers NG).
constexpr TRigModel Classic(std::string_view name, std::uint8_t address,
                            TDataModeForm data = kNoData) {
  return {name, address, data, false, false};
}
// A radio of today: it knows 19 00.
constexpr TRigModel Today(std::string_view name, std::uint8_t address, TDataModeForm data,
                          bool vfo_commands = false) {
  return {name, address, data, vfo_commands, true};
}
}  // namespace rig_facts

// In lookup order; the first row whose name matches wins. Several models share an address
// ("IC-7400" and "IC-78" 62h, "IC-7850" and "IC-7851" 8Eh). The size comes from the rows.
inline constexpr auto RigModels = [] {
  using namespace rig_facts;
  return std::to_array<TRigModel>({
      Classic("IC-271", 0x20),
      Classic("IC-471", 0x22),
      Classic("IC-1271", 0x24),
      Classic("IC-275", 0x10),
      Classic("IC-375", 0x12),
      Classic("IC-475", 0x14),
      Classic("IC-575", 0x16),
      Classic("IC-1275", 0x18),
      Classic("IC-706", 0x48),
      Classic("IC-706Mk2", 0x4E),
      Classic("IC-706Mk2G", 0x58),
      Classic("IC-707", 0x3E),
      Classic("IC-718", 0x5E),
      Classic("IC-725", 0x28),
      Classic("IC-726", 0x30),
      Classic("IC-728", 0x38),
      Classic("IC-729", 0x3A),
      Classic("IC-735", 0x04),
      Classic("IC-736", 0x40),
      Classic("IC-737", 0x3C),
      Classic("IC-738", 0x44),
      Classic("IC-746", 0x56),
      Classic("IC-7400", 0x62),
      Classic("IC-751A", 0x1C),
      Classic("IC-756", 0x50),
      Classic("IC-756Pro", 0x5C),
      Classic("IC-756Pro2", 0x64, kData1),
      Classic("IC-761", 0x1E),
      Classic("IC-765", 0x2C),
      Classic("IC-775", 0x46),
      Classic("IC-78", 0x62),
      Classic("IC-781", 0x26),
      Classic("IC-820", 0x42),
      Classic("IC-821", 0x4C),
      Classic("IC-910", 0x60),
      Classic("IC-970", 0x2E),
      Classic("IC-R10", 0x52),
      Classic("IC-R71", 0x1A),
      Classic("IC-R72", 0x32),
      Classic("IC-R75", 0x5A),
      Classic("IC-R7000", 0x08),
      Classic("IC-R7100", 0x34),
      Classic("IC-R8500", 0x4A),
      Classic("IC-R9000", 0x2A),
      Today("IC-7300", 0x94, kData, true),
      Today("IC-7300Mk2", 0xB6, kData, true),
      Today("IC-705", 0xA4, kData, true),
      Today("IC-9700", 0xA2, kData, true),
      Today("IC-905", 0xAC, kData, true),
      Today("IC-7610", 0x98, kData, true),
      Today("IC-7100", 0x88, kData),
      Today("IC-7000", 0x70, kNoData),
      Today("IC-7200", 0x76, kData7200),
      Today("IC-7410", 0x80, kData1),
      Today("IC-756Pro3", 0x6E, kData1),
      Today("IC-7600", 0x7A, kData),
      Today("IC-7700", 0x74, kData),
      Today("IC-7800", 0x6A, kData),
      Today("IC-7850", 0x8E, kData, true),
      Today("IC-7851", 0x8E, kData, true),
      Today("IC-7760", 0xB2, kData, true),
      Today("IC-9100", 0x7C, kData),
      Today("IC-R8600", 0x96, kNoData),
      Today("IC-703", 0x68, kNoData),
      Today("IC-746Pro", 0x66, kNoData),
      Classic("Unknown", 0xFF),
  });
}();

// The first model whose whole name equals `name` but for the case of ASCII letters; null
// when none does. "Unknown" is a row like the others.
const TRigModel* FindRigModel(std::string_view name);

// The address of FindRigModel(name); kNoRigAddress when there is no such model.
std::int32_t FindRigAddress(std::string_view name);

// Every model at `address`, in table order (none for an address no model has).
std::vector<const TRigModel*> RigModelsAt(std::uint8_t address);
// The first of them, which stands for a radio found at `address`; null when none.
const TRigModel* FirstRigModelAt(std::uint8_t address);

}  // namespace civ
