// The Icom radio models a user may name instead of a CI-V address, with what is known
// about each.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "radiolink/Codec.h"

namespace radiolink {

// What FindRigAddress gives for a name that is in no row; also the address of the row
// "Unknown", so that this name is refused like any unlisted one.
inline constexpr std::int32_t kNoRigAddress = 0xFF;

// A span of frequencies in Hz, both ends included. Wide enough for the bands above
// 2 GHz that some radios have, which no 32-bit frequency reaches.
struct THzRange {
  std::int64_t LowHz;
  std::int64_t HighHz;

  constexpr bool Contains(std::int64_t hz) const { return hz >= LowHz && hz <= HighHz; }
};

// The filter codes a radio takes in the set-mode frame (06h), First to Last: wide, normal
// and narrow. Most count 01-03; some older radios count from 00.
struct TFilterCodes {
  std::uint8_t First;
  std::uint8_t Last;

  constexpr bool Contains(std::uint8_t code) const { return code >= First && code <= Last; }
  bool operator==(const TFilterCodes&) const = default;
};

// The VFO selections (07h with one data byte) a radio takes. Every radio takes 07 00, VFO A
// or its only VFO.
struct TVfoSelection {
  bool VfoB;      // 07 01: VFO B (and with 07 00 the choice between A and B)
  bool Equalize;  // 07 A0: the other VFO takes the setting of the selected one
  bool Exchange;  // 07 B0: VFO A and B change places, or main and sub on a radio with both
  bool MainSub;   // 07 D0 / 07 D1: the main or the sub receiver

  bool operator==(const TVfoSelection&) const = default;
};

// One model and what civset and civsim need to know about it. Facts about a model belong
// here as fields, rather than as tests of its address elsewhere.
struct TRigModel {
  std::string_view Name;
  std::uint8_t Address;     // its default CI-V address
  TDataModeForm DataMode;   // how it switches its data mode, if it has one
  bool HasVfoCommands;      // 25h/26h: frequency and mode of the selected or other VFO
  bool KnowsTransceiverId;  // 19 00: answers with its address
  // Where it receives, in increasing order; none for "Unknown". Hamlib's receive ranges
  // for the model (all its regions together).
  std::span<const THzRange> RxRanges;
  TFilterCodes Filters;        // the filter bytes its set-mode frame takes
  TVfoSelection VfoSelection;  // the 07h selections it takes
  // The 1Ah sub-command that reads the filter width of the selected VFO (1A 03; 1A 02 on
  // the IC-7200); 0 for a radio that has none.
  std::uint8_t FilterWidthRead;
  // How many BCD bytes carry its frequency: four on the IC-735, five or six on the IC-905
  // (the six of its 10 GHz band), five on every other.
  TFreqForm FreqForm;
};

// Whether `hz` lies in one of the model's receive ranges; never for a model without any.
constexpr bool InRxRanges(const TRigModel& model, std::int64_t hz) {
  for (const THzRange& range : model.RxRanges) {
    if (range.Contains(hz)) return true;
  }
  return false;
}

namespace rig_facts {
// Short names for the rows below.
inline constexpr TDataModeForm kNoData = TDataModeForm::None;
inline constexpr TDataModeForm kData = TDataModeForm::WithFilter;
inline constexpr TDataModeForm kData1 = TDataModeForm::OneByte;
inline constexpr TDataModeForm kData7200 = TDataModeForm::Ic7200;
inline constexpr TFreqForm kFourBytes = TFreqForm::FourBytes;
inline constexpr TFreqForm kFiveBytes = TFreqForm::FiveBytes;
inline constexpr TFreqForm kSixAbove5850MHz = TFreqForm::SixAbove5850MHz;

// Filter codes. 01-03 is what Hamlib sends to most radios and what current radios take;
// the IC-706 family counts from 00 in Hamlib, the IC-R75 in its manual ("add 00, 01 or 02
// for selecting wide, normal or narrow"). Where neither says, 00-03 is taken.
inline constexpr TFilterCodes kFilters1To3{1, 3};
inline constexpr TFilterCodes kFilters0To2{0, 2};
inline constexpr TFilterCodes kFiltersUnknown{0, 3};

// VFO selections, from the VFOs and VFO operations Hamlib lists for the model: VFO B where
// it lists VFO A and B; main and sub where it lists them; equalizing (Hamlib's CPY) on a
// radio with VFO A and B; exchanging (XCHG) on a radio with VFO B or a sub receiver.
inline constexpr TVfoSelection kOneVfo{false, false, false, false};
inline constexpr TVfoSelection kVfoAB{true, false, false, false};
inline constexpr TVfoSelection kVfoABEqualize{true, true, false, false};
inline constexpr TVfoSelection kVfoABEqualizeExchange{true, true, true, false};
inline constexpr TVfoSelection kMainSubExchange{false, false, true, true};
inline constexpr TVfoSelection kVfoABMainSubEqualize{true, true, false, true};
inline constexpr TVfoSelection kVfoABMainSubAll{true, true, true, true};

inline constexpr std::uint8_t kNoFilterWidthRead = 0x00;
inline constexpr std::uint8_t kFilterWidthRead = 0x03;      // 1A 03
inline constexpr std::uint8_t kFilterWidthRead7200 = 0x02;  // 1A 02

// Receive ranges as rigctl 4.5.4 (Hamlib) prints them for the model with dump_caps
// ("RX ranges", every region, overlapping ranges joined). The names round the ends; the
// values are Hamlib's.
namespace rx {
inline constexpr THzRange k143_8To148_2M[] = {{143'800'000, 148'200'000}};
inline constexpr THzRange k138To174M[] = {{138'000'000, 174'000'000}};
inline constexpr THzRange k430To450M[] = {{430'000'000, 450'000'000}};
inline constexpr THzRange k1240To1300M[] = {{1'240'000'000, 1'300'000'000}};
inline constexpr THzRange k30kTo200M[] = {{30'000, 199'999'999}};
inline constexpr THzRange k30kTo200MAnd400To470M[] = {{30'000, 199'999'999},
                                                      {400'000'000, 470'000'000}};
inline constexpr THzRange k500kTo30M[] = {{500'000, 30'000'000}};
inline constexpr THzRange k500kTo30MAnd50To54M[] = {{500'000, 30'000'000},
                                                    {50'000'000, 54'000'000}};
inline constexpr THzRange k30kTo30M[] = {{30'000, 30'000'000}};
inline constexpr THzRange k30kTo30MLess1Hz[] = {{30'000, 29'999'999}};
inline constexpr THzRange k30kTo33M[] = {{30'000, 32'999'990}};
inline constexpr THzRange k100kTo30M[] = {{100'000, 30'000'000}};
inline constexpr THzRange k30kTo60M[] = {{30'000, 60'000'000}};
inline constexpr THzRange k30kTo60MAnd108To174M[] = {{30'000, 60'000'000},
                                                     {108'000'000, 174'000'000}};
inline constexpr THzRange k30kTo74_8M[] = {{30'000, 74'800'000}};
inline constexpr THzRange k136To174MAnd430To450M[] = {{136'000'000, 174'000'000},
                                                      {430'000'000, 450'000'000}};
inline constexpr THzRange k144To150MAnd430To450M[] = {{144'000'000, 150'000'000},
                                                      {430'000'000, 450'000'000}};
inline constexpr THzRange k144To148MAnd430To450MAnd1240To1300M[] = {
    {144'000'000, 148'000'000}, {430'000'000, 450'000'000}, {1'240'000'000, 1'300'000'000}};
// Hamlib's IC-9100 ranges, which it gives the IC-7100 too (136 kHz - 174 MHz as it has it).
inline constexpr THzRange k30kTo174MAnd420To480MAnd1240To1320M[] = {
    {30'000, 174'000'000}, {420'000'000, 480'000'000}, {1'240'000'000, 1'320'000'000}};
inline constexpr THzRange k500kTo1300M[] = {{500'000, 1'300'000'000}};
inline constexpr THzRange k25To1000MAnd1025To2000M[] = {{25'000'000, 1'000'000'000},
                                                        {1'025'000'000, 2'000'000'000}};
inline constexpr THzRange k25MTo2G[] = {{25'000'000, 1'999'999'900}};
inline constexpr THzRange k100kTo2GLessCellular[] = {
    {100'000, 823'999'990}, {849'000'010, 868'999'990}, {894'000'010, 1'999'999'990}};
inline constexpr THzRange k100kTo2G[] = {{100'000, 1'999'800'000}};
inline constexpr THzRange k10kTo3G[] = {{10'000, 3'000'000'000}};
// The IC-905: the IC-9700's bands, then 2.4, 5.6 and 10 GHz as Hamlib lists them for it
// (the 10 GHz band through Icom's transverter).
inline constexpr THzRange k144MTo10_5G[] = {
    {144'000'000, 148'000'000},     {430'000'000, 450'000'000},
    {1'240'000'000, 1'300'000'000}, {2'300'000'000, 2'450'000'000},
    {5'650'000'000, 5'925'000'000}, {10'000'000'000, 10'500'000'000}};
}  // namespace rx

// A radio of the original table: whether it knows 19 00 is not recorded, so civsim models
// it as one that does not (it answers NG). Nor does it read its filter width.
constexpr TRigModel Classic(std::string_view name, std::uint8_t address,
                            std::span<const THzRange> rx_ranges, TFilterCodes filters,
                            TVfoSelection vfo, TDataModeForm data = kNoData,
                            TFreqForm freq = kFiveBytes) {
  return {name, address, data, false, false, rx_ranges, filters, vfo, kNoFilterWidthRead, freq};
}
// A radio of today: it knows 19 00, takes the filter codes 01-03 and reads its filter
// width with 1A 03.
constexpr TRigModel Today(std::string_view name, std::uint8_t address, TDataModeForm data,
                          std::span<const THzRange> rx_ranges, TVfoSelection vfo,
                          bool vfo_commands = false,
                          std::uint8_t filter_width_read = kFilterWidthRead,
                          TFreqForm freq = kFiveBytes) {
  return {name,      address,      data, vfo_commands,      true,
          rx_ranges, kFilters1To3, vfo,  filter_width_read, freq};
}
}  // namespace rig_facts

// In lookup order; the first row whose name matches wins. Several models share an address
// ("IC-7400" and "IC-746Pro" 66h, "IC-7850" and "IC-7851" 8Eh). The size comes from the rows.
// Rows Hamlib does not know take the receive ranges, filter codes and VFO selections of a
// sibling that it does: the IC-1271 those of
// the IC-1275, the IC-7400 those of the IC-746Pro (the same radio), the IC-7300Mk2 those of
// the IC-7300, the IC-905 those of the IC-9700 (but for its bands) and the IC-7760 those
// of the IC-7610.
inline constexpr auto RigModels = [] {
  using namespace rig_facts;
  return std::to_array<TRigModel>({
      Classic("IC-271", 0x20, rx::k143_8To148_2M, kFilters1To3, kVfoAB),
      Classic("IC-471", 0x22, rx::k430To450M, kFilters1To3, kVfoAB),
      Classic("IC-1271", 0x24, rx::k1240To1300M, kFilters1To3, kVfoAB),
      Classic("IC-275", 0x10, rx::k138To174M, kFilters1To3, kVfoAB),
      Classic("IC-375", 0x12, rx::k138To174M, kFiltersUnknown, kVfoAB),
      Classic("IC-475", 0x14, rx::k430To450M, kFiltersUnknown, kVfoAB),
      Classic("IC-575", 0x16, rx::k430To450M, kFilters1To3, kVfoAB),
      Classic("IC-1275", 0x18, rx::k1240To1300M, kFilters1To3, kVfoAB),
      Classic("IC-706", 0x48, rx::k30kTo200M, kFilters0To2, kVfoABEqualizeExchange),
      Classic("IC-706Mk2", 0x4E, rx::k30kTo200M, kFilters0To2, kVfoABEqualizeExchange),
      Classic("IC-706Mk2G", 0x58, rx::k30kTo200MAnd400To470M, kFilters0To2, kVfoABEqualizeExchange),
      Classic("IC-707", 0x3E, rx::k500kTo30M, kFilters1To3, kVfoABEqualize),
      Classic("IC-718", 0x5E, rx::k30kTo30MLess1Hz, kFilters1To3, kVfoABEqualizeExchange),
      Classic("IC-725", 0x28, rx::k30kTo33M, kFilters1To3, kVfoABEqualize),
      Classic("IC-726", 0x30, rx::k500kTo30MAnd50To54M, kFiltersUnknown, kVfoABEqualize),
      Classic("IC-728", 0x38, rx::k500kTo30M, kFilters1To3, kVfoABEqualize),
      Classic("IC-729", 0x3A, rx::k500kTo30M, kFilters1To3, kVfoABEqualize),
      Classic("IC-735", 0x04, rx::k30kTo30M, kFiltersUnknown, kVfoAB, kNoData, kFourBytes),
      Classic("IC-736", 0x40, rx::k500kTo30MAnd50To54M, kFilters1To3, kVfoABEqualize),
      Classic("IC-737", 0x3C, rx::k30kTo30M, kFilters1To3, kVfoABEqualize),
      Classic("IC-738", 0x44, rx::k500kTo30MAnd50To54M, kFilters1To3, kVfoABEqualize),
      Classic("IC-746", 0x56, rx::k30kTo60MAnd108To174M, kFilters1To3, kVfoABEqualizeExchange),
      // At 66h, as the IC-746Pro, the same radio under another name (the IC-7400's manual
      // gives 66h); both switch the data mode as the IC-746Pro's manual lists it, 1A 06 <on>.
      Classic("IC-7400", 0x66, rx::k30kTo60MAnd108To174M, kFilters1To3, kVfoABEqualizeExchange,
              kData1),
      Classic("IC-751A", 0x1C, rx::k100kTo30M, kFilters1To3, kOneVfo),
      Classic("IC-756", 0x50, rx::k30kTo60M, kFilters1To3, kMainSubExchange),
      Classic("IC-756Pro", 0x5C, rx::k30kTo60M, kFilters1To3, kMainSubExchange),
      Classic("IC-756Pro2", 0x64, rx::k30kTo60M, kFilters1To3, kMainSubExchange, kData1),
      Classic("IC-761", 0x1E, rx::k100kTo30M, kFilters1To3, kOneVfo),
      Classic("IC-765", 0x2C, rx::k100kTo30M, kFilters1To3, kVfoABEqualize),
      Classic("IC-775", 0x46, rx::k30kTo30M, kFilters1To3, kVfoAB),
      Classic("IC-78", 0x62, rx::k30kTo30MLess1Hz, kFilters1To3, kOneVfo),
      Classic("IC-781", 0x26, rx::k100kTo30M, kFilters1To3, kVfoABEqualizeExchange),
      Classic("IC-820", 0x42, rx::k136To174MAnd430To450M, kFiltersUnknown, kOneVfo),
      Classic("IC-821", 0x4C, rx::k136To174MAnd430To450M, kFiltersUnknown, kVfoABMainSubEqualize),
      Classic("IC-910", 0x60, rx::k144To148MAnd430To450MAnd1240To1300M, kFiltersUnknown,
              kVfoABMainSubAll),
      Classic("IC-970", 0x2E, rx::k144To150MAnd430To450M, kFilters1To3, kVfoAB),
      Classic("IC-R10", 0x52, rx::k500kTo1300M, kFilters1To3, kOneVfo),
      Classic("IC-R71", 0x1A, rx::k100kTo30M, kFilters1To3, kOneVfo),
      Classic("IC-R72", 0x32, rx::k100kTo30M, kFilters1To3, kOneVfo),
      Classic("IC-R75", 0x5A, rx::k30kTo60M, kFilters0To2, kOneVfo),
      Classic("IC-R7000", 0x08, rx::k25To1000MAnd1025To2000M, kFiltersUnknown, kOneVfo),
      Classic("IC-R7100", 0x34, rx::k25MTo2G, kFilters1To3, kOneVfo),
      Classic("IC-R8500", 0x4A, rx::k100kTo2GLessCellular, kFilters1To3, kOneVfo),
      Classic("IC-R9000", 0x2A, rx::k100kTo2G, kFilters1To3, kOneVfo),
      Today("IC-7300", 0x94, kData, rx::k30kTo74_8M, kVfoABEqualizeExchange, true),
      Today("IC-7300Mk2", 0xB6, kData, rx::k30kTo74_8M, kVfoABEqualizeExchange, true),
      Today("IC-705", 0xA4, kData, rx::k30kTo200MAnd400To470M, kVfoABEqualizeExchange, true),
      Today("IC-9700", 0xA2, kData, rx::k144To148MAnd430To450MAnd1240To1300M, kVfoABMainSubAll,
            true),
      Today("IC-905", 0xAC, kData, rx::k144MTo10_5G, kVfoABMainSubAll, true, kFilterWidthRead,
            kSixAbove5850MHz),
      Today("IC-7610", 0x98, kData, rx::k30kTo60M, kMainSubExchange, true),
      Today("IC-7100", 0x88, kData, rx::k30kTo174MAnd420To480MAnd1240To1320M,
            kVfoABEqualizeExchange),
      Today("IC-7000", 0x70, kNoData, rx::k30kTo200MAnd400To470M, kVfoABEqualizeExchange),
      Today("IC-7200", 0x76, kData7200, rx::k30kTo60M, kVfoABEqualizeExchange, false,
            kFilterWidthRead7200),
      Today("IC-7410", 0x80, kData1, rx::k30kTo60M, kVfoABEqualizeExchange),
      Today("IC-756Pro3", 0x6E, kData1, rx::k30kTo60M, kMainSubExchange),
      Today("IC-7600", 0x7A, kData, rx::k30kTo60M, kMainSubExchange),
      Today("IC-7700", 0x74, kData, rx::k30kTo60M, kVfoABEqualizeExchange),
      Today("IC-7800", 0x6A, kData, rx::k30kTo60M, kMainSubExchange, true),
      Today("IC-7850", 0x8E, kData, rx::k30kTo60M, kMainSubExchange, true),
      Today("IC-7851", 0x8E, kData, rx::k30kTo60M, kMainSubExchange, true),
      Today("IC-7760", 0xB2, kData, rx::k30kTo60M, kMainSubExchange, true),
      Today("IC-9100", 0x7C, kData, rx::k30kTo174MAnd420To480MAnd1240To1320M, kVfoABMainSubAll),
      Today("IC-R8600", 0x96, kNoData, rx::k10kTo3G, kOneVfo),
      Today("IC-703", 0x68, kNoData, rx::k30kTo60M, kVfoABEqualizeExchange),
      Today("IC-746Pro", 0x66, kData1, rx::k30kTo60MAnd108To174M, kVfoABEqualizeExchange),
      Classic("Unknown", 0xFF, {}, kFiltersUnknown, kOneVfo),
  });
}();

// The first model whose whole name equals `name` but for the case of ASCII letters; null
// when none does. "Unknown" is a row like the others.
const TRigModel* FindRigModel(std::string_view name);

// The address of FindRigModel(name); kNoRigAddress when there is no such model.
std::int32_t FindRigAddress(std::string_view name);

// How the radio at `address` carries its frequency: the form of the first model there, as
// the CI-V link knows a radio by its address alone; five bytes where no model is.
constexpr TFreqForm FrequencyFormAt(std::uint8_t address) {
  for (const TRigModel& model : RigModels) {
    if (model.Address == address) return model.FreqForm;
  }
  return TFreqForm::FiveBytes;
}

// Every model at `address`, in table order (none for an address no model has).
std::vector<const TRigModel*> RigModelsAt(std::uint8_t address);
// The first of them, which stands for a radio found at `address`; null when none.
const TRigModel* FirstRigModelAt(std::uint8_t address);

}  // namespace radiolink
