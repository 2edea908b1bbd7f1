// The radio model table: the original rows in their order, the facts of a few rows, and
// the lookups by name and by address.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "radiolink/RigModels.h"

namespace {

using radiolink::TDataModeForm;

// The IC-7400 is at 66h, not 62h as the table of old had it (see RigModels).
TEST(FindRigAddress, TheOriginalRowsFirstInTheirOrderAndUnknownLast) {
  // The expected first 44 rows in table order. For each row the name, the address and the lookup
  // by name must all agree.
  const std::vector<std::pair<std::string, std::int32_t>> models = {
      {"IC-271", 0x20},   {"IC-471", 0x22},    {"IC-1271", 0x24},    {"IC-275", 0x10},
      {"IC-375", 0x12},   {"IC-475", 0x14},    {"IC-575", 0x16},     {"IC-1275", 0x18},
      {"IC-706", 0x48},   {"IC-706Mk2", 0x4E}, {"IC-706Mk2G", 0x58}, {"IC-707", 0x3E},
      {"IC-718", 0x5E},   {"IC-725", 0x28},    {"IC-726", 0x30},     {"IC-728", 0x38},
      {"IC-729", 0x3A},   {"IC-735", 0x04},    {"IC-736", 0x40},     {"IC-737", 0x3C},
      {"IC-738", 0x44},   {"IC-746", 0x56},    {"IC-7400", 0x66},    {"IC-751A", 0x1C},
      {"IC-756", 0x50},   {"IC-756Pro", 0x5C}, {"IC-756Pro2", 0x64}, {"IC-761", 0x1E},
      {"IC-765", 0x2C},   {"IC-775", 0x46},    {"IC-78", 0x62},      {"IC-781", 0x26},
      {"IC-820", 0x42},   {"IC-821", 0x4C},    {"IC-910", 0x60},     {"IC-970", 0x2E},
      {"IC-R10", 0x52},   {"IC-R71", 0x1A},    {"IC-R72", 0x32},     {"IC-R75", 0x5A},
      {"IC-R7000", 0x08}, {"IC-R7100", 0x34},  {"IC-R8500", 0x4A},   {"IC-R9000", 0x2A},
  };
  // The table holds more rows than these, and the checks below rely on its last row being Unknown.
  ASSERT_GT(radiolink::RigModels.size(), models.size());
  for (std::size_t i = 0; i < models.size(); ++i) {
    EXPECT_EQ(radiolink::RigModels[i].Name, models[i].first) << "row " << i + 1;
    EXPECT_EQ(radiolink::RigModels[i].Address, models[i].second) << "row " << i + 1;
    EXPECT_EQ(radiolink::FindRigAddress(models[i].first), models[i].second) << models[i].first;
  }
  // Unknown has no radio address. In the lookup cases further down, the name "unknown" gives 255,
  // like any name that matches nothing.
  EXPECT_EQ(radiolink::RigModels.back().Name, "Unknown");
  EXPECT_EQ(radiolink::RigModels.back().Address, radiolink::kNoRigAddress);
}

TEST(RigModels, FactsOfSomeRows) {
  using namespace radiolink::rig_facts;
  // The facts a row carries, compared field by field. IC-7400 and IC-746Pro share 66h but differ
  // in TransceiverId and FilterWidthRead.
  struct Row {
    const char* Name;
    std::uint8_t Address;
    TDataModeForm DataMode;
    bool VfoCommands;
    bool TransceiverId;
    radiolink::TFilterCodes Filters;
    radiolink::TVfoSelection Vfo;
    std::uint8_t FilterWidthRead;
  };
  const Row rows[] = {
      {"IC-756Pro", 0x5C, TDataModeForm::None, false, false, kFilters1To3, kMainSubExchange, 0},
      {"IC-756Pro2", 0x64, TDataModeForm::OneByte, false, false, kFilters1To3, kMainSubExchange, 0},
      {"IC-735", 0x04, TDataModeForm::None, false, false, kFiltersUnknown, kVfoAB, 0},
      {"IC-706", 0x48, TDataModeForm::None, false, false, kFilters0To2, kVfoABEqualizeExchange, 0},
      {"IC-R75", 0x5A, TDataModeForm::None, false, false, kFilters0To2, kOneVfo, 0},
      {"IC-910", 0x60, TDataModeForm::None, false, false, kFiltersUnknown, kVfoABMainSubAll, 0},
      {"IC-7300", 0x94, TDataModeForm::WithFilter, true, true, kFilters1To3, kVfoABEqualizeExchange,
       0x03},
      {"IC-7300Mk2", 0xB6, TDataModeForm::WithFilter, true, true, kFilters1To3,
       kVfoABEqualizeExchange, 0x03},
      {"IC-9700", 0xA2, TDataModeForm::WithFilter, true, true, kFilters1To3, kVfoABMainSubAll,
       0x03},
      {"IC-7100", 0x88, TDataModeForm::WithFilter, false, true, kFilters1To3,
       kVfoABEqualizeExchange, 0x03},
      {"IC-7200", 0x76, TDataModeForm::Ic7200, false, true, kFilters1To3, kVfoABEqualizeExchange,
       0x02},
      {"IC-7410", 0x80, TDataModeForm::OneByte, false, true, kFilters1To3, kVfoABEqualizeExchange,
       0x03},
      {"IC-7000", 0x70, TDataModeForm::None, false, true, kFilters1To3, kVfoABEqualizeExchange,
       0x03},
      {"IC-7800", 0x6A, TDataModeForm::WithFilter, true, true, kFilters1To3, kMainSubExchange,
       0x03},
      {"IC-7851", 0x8E, TDataModeForm::WithFilter, true, true, kFilters1To3, kMainSubExchange,
       0x03},
      {"IC-R8600", 0x96, TDataModeForm::None, false, true, kFilters1To3, kOneVfo, 0x03},
      // the same radio, both with the data mode of the IC-746Pro's manual
      {"IC-7400", 0x66, TDataModeForm::OneByte, false, false, kFilters1To3, kVfoABEqualizeExchange,
       0},
      {"IC-746Pro", 0x66, TDataModeForm::OneByte, false, true, kFilters1To3, kVfoABEqualizeExchange,
       0x03},
  };
  for (const Row& row : rows) {
    const radiolink::TRigModel* model = radiolink::FindRigModel(row.Name);
    ASSERT_NE(model, nullptr) << row.Name;
    EXPECT_EQ(model->Name, row.Name);
    EXPECT_EQ(model->Address, row.Address) << row.Name;
    EXPECT_EQ(model->DataMode, row.DataMode) << row.Name;
    EXPECT_EQ(model->HasVfoCommands, row.VfoCommands) << row.Name;
    EXPECT_EQ(model->KnowsTransceiverId, row.TransceiverId) << row.Name;
    EXPECT_EQ(model->Filters, row.Filters) << row.Name;
    EXPECT_EQ(model->VfoSelection, row.Vfo) << row.Name;
    EXPECT_EQ(model->FilterWidthRead, row.FilterWidthRead) << row.Name;
  }
}

// InRxRanges includes both ends of a range: the IC-7300 takes 30000 Hz and 74800000 Hz but refuses
// 29999 Hz and 74800001 Hz. A frequency between two ranges, such as 200 MHz on the IC-9700, is
// refused.
TEST(RigModels, ReceiveRanges) {
  struct Case {
    const char* Name;
    std::int64_t Hz;
    bool Inside;
  };
  const Case cases[] = {
      {"IC-7300", 30000, true},
      {"IC-7300", 29999, false},
      {"IC-7300", 74800000, true},
      {"IC-7300", 74800001, false},
      {"IC-9700", 145000000, true},
      {"IC-9700", 14195000, false},
      {"IC-9700", 200000000, false},
      {"IC-9700", 1296000000, true},
      {"IC-735", 30000000, true},
      {"IC-735", 50100000, false},
      {"IC-R8600", 2500000000, true},
      {"IC-R8600", 3000000001, false},
      {"IC-R8500", 830000000, false},
      {"IC-R8500", 1000000000, true},
      // Rows Hamlib lacks have a sibling's ranges.
      {"IC-7300Mk2", 74800000, true},
      {"IC-905", 145000000, true},
      {"IC-905", 14195000, false},
      // and its bands above the IC-9700's: 2.4, 5.6 and 10 GHz
      {"IC-905", 2304100000, true},
      {"IC-905", 2299999999, false},
      {"IC-905", 2450000001, false},
      {"IC-905", 5760100000, true},
      {"IC-905", 5925000001, false},
      {"IC-905", 10368100000, true},
      {"IC-905", 9999999999, false},
      {"IC-905", 10500000001, false},
      {"IC-7760", 60000000, true},
      {"IC-7760", 60000001, false},
      {"IC-1271", 1296000000, true},
      {"IC-7400", 145000000, true},
      {"Unknown", 7000000, false},
  };
  for (const Case& c : cases) {
    const radiolink::TRigModel* model = radiolink::FindRigModel(c.Name);
    ASSERT_NE(model, nullptr) << c.Name;
    EXPECT_EQ(radiolink::InRxRanges(*model, c.Hz), c.Inside) << c.Name << " at " << c.Hz << " Hz";
  }
}

// The ranges must be strictly increasing and must not touch: each LowHz lies above the previous
// HighHz (0 before the first) and below its own HighHz. Unknown has none, so it matches no
// frequency.
TEST(RigModels, EveryRowButUnknownHasRangesInIncreasingOrder) {
  for (const radiolink::TRigModel& model : radiolink::RigModels) {
    if (&model == &radiolink::RigModels.back()) {
      EXPECT_TRUE(model.RxRanges.empty());
      continue;
    }
    // ASSERT stops this test at the first row without ranges, since the loop below would prove
    // nothing for it.
    ASSERT_FALSE(model.RxRanges.empty()) << model.Name;
    std::int64_t above = 0;
    for (const radiolink::THzRange& range : model.RxRanges) {
      EXPECT_GT(range.LowHz, above) << model.Name;
      EXPECT_LT(range.LowHz, range.HighHz) << model.Name;
      above = range.HighHz;
    }
  }
}

// FindRigModel returns the first row whose name matches, so a repeated name would point at an
// earlier row and fail here.
TEST(RigModels, EveryNameFindsItsOwnRow) {
  // No name hides another behind the first-match rule; every model but "Unknown" is at a
  // radio address.
  for (const radiolink::TRigModel& model : radiolink::RigModels) {
    EXPECT_EQ(radiolink::FindRigModel(model.Name), &model) << model.Name;
    if (&model != &radiolink::RigModels.back()) {
      // Radio addresses stay within 01h to DFh, below the E0h the controller uses as its
      // from-address.
      EXPECT_GE(model.Address, 0x01) << model.Name;
      EXPECT_LE(model.Address, 0xDF) << model.Name;
    }
  }
}

// RigModelsAt gives pointers to every row at the address, in table order, and an empty list where
// no model sits.
TEST(RigModelsAt, EveryModelAtAnAddressInTableOrder) {
  const auto names = [](std::uint8_t address) {
    std::vector<std::string_view> found;
    for (const radiolink::TRigModel* model : radiolink::RigModelsAt(address))
      found.push_back(model->Name);
    return found;
  };
  EXPECT_EQ(names(0x62), (std::vector<std::string_view>{"IC-78"}));
  EXPECT_EQ(names(0x66), (std::vector<std::string_view>{"IC-7400", "IC-746Pro"}));
  EXPECT_EQ(names(0x8E), (std::vector<std::string_view>{"IC-7850", "IC-7851"}));
  EXPECT_EQ(names(0x94), (std::vector<std::string_view>{"IC-7300"}));
  EXPECT_TRUE(names(0x5B).empty());
}

// The form of a radio's frequency is its model's; the link, which knows the radio by its
// address, takes the first model's there.
TEST(RigModels, FrequencyFormByAddress) {
  using radiolink::TFreqForm;
  // Only IC-735 uses four bytes and only IC-905 uses six; each range's top frequency must fit its
  // model's form.
  for (const radiolink::TRigModel& model : radiolink::RigModels) {
    const TFreqForm expected = model.Name == "IC-735"   ? TFreqForm::FourBytes
                               : model.Name == "IC-905" ? TFreqForm::SixAbove5850MHz
                                                        : TFreqForm::FiveBytes;
    EXPECT_EQ(model.FreqForm, expected) << model.Name;
    // Every range of the model fits its form.
    for (const radiolink::THzRange& range : model.RxRanges)
      EXPECT_TRUE(radiolink::CarriesFrequency(model.FreqForm, range.HighHz)) << model.Name;
  }
  // FrequencyFormAt takes the form of the first model at the address and falls back to five bytes
  // where there is no model. ACh has the six-byte form, the IC-905's.
  EXPECT_EQ(radiolink::FrequencyFormAt(0x04), TFreqForm::FourBytes);
  EXPECT_EQ(radiolink::FrequencyFormAt(0xAC), TFreqForm::SixAbove5850MHz);
  EXPECT_EQ(radiolink::FrequencyFormAt(0x5C), TFreqForm::FiveBytes);
  EXPECT_EQ(radiolink::FrequencyFormAt(0x5B), TFreqForm::FiveBytes);  // no model there
}

// A name must match a whole table name, ignoring only ASCII case. There is no trimming and no
// prefix match, so a trailing space or a shortened name gives 255.
TEST(FindRigAddress, WholeNameIgnoringAsciiCase) {
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"ic-756pro", 0x5C}, {"IC-756PRO2", 0x64}, {"iC-r75", 0x5A},  {"IC-756 Pro", 255},
      {"IC-756P", 255},    {"IC-756Pro ", 255},  {" IC-735", 255},  {"", 255},
      {"unknown", 255},    {"ic-7300mk2", 0xB6}, {"IC-7300 ", 255},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(radiolink::FindRigAddress(name), expected) << name;
}

}  // namespace
