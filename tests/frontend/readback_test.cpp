// The radio read back: the line that shows it, and when it differs from what was set.
#include "frontend/readback.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using frontend::TRunSettings;
using radiolink::TRigReport;

// Looks up a model by name through radiolink::FindRigModel. The model pointer goes into
// TRunSettings, and the data-mode tests below read the radio's form from it.
const radiolink::TRigModel* Model(std::string_view name) {
  return radiolink::FindRigModel(name);
}

// Each report becomes one line. The frequency in Hz is shown as kHz with three decimals, so
// 1835005 gives 1835.005. A mode without a name shows as $ and its hex code, as with 0x12. "-D" is
// added only when the data mode is reported true. The filter is left out when it is unreported. A
// fifth field, the passband, takes the filter's place as "passband 2400 Hz".
TEST(ReadBack, ShowsWhatTheRadioReported) {
  struct Case {
    TRigReport Report;
    const char* Text;
  };
  const Case cases[] = {
      {{14195000, radiolink::kModeUsb, 2, std::nullopt}, "14195.000 kHz USB filter 2"},
      {{14074000, radiolink::kModeUsb, 1, true}, "14074.000 kHz USB-D filter 1"},
      {{7074000, radiolink::kModeLsb, 3, false}, "7074.000 kHz LSB filter 3"},
      {{145525100, radiolink::kModeFm, std::nullopt, std::nullopt}, "145525.100 kHz FM"},
      {{1835005, 0x12, 1, std::nullopt}, "1835.005 kHz $12 filter 1"},
      {{0, radiolink::kModeCwR, 1, std::nullopt}, "0.000 kHz CW-R filter 1"},
      // A back end that tells a passband instead of a filter (rigctld).
      {{14074000, radiolink::kModeUsb, std::nullopt, true, 2400},
       "14074.000 kHz USB-D passband 2400 Hz"},
  };
  // EXPECT_EQ keeps going after a mismatch, so one run shows every wrong line.
  for (const Case& c : cases) EXPECT_EQ(frontend::DescribeRadioReport(c.Report), c.Text);
}

// A report differs on frequency (a 100 Hz step counts), on mode, or on a data mode that was read.
// It also differs on the filter, but only when a filter was both asked for and reported. An unread
// data mode or an unreported filter never counts as a difference.
TEST(ReadBack, DiffersInFrequencyModeDataModeOrAskedFilter) {
  // The fields in order are port 1, 9600 Bd, 14195000 Hz, USB, filter 2, address 0x94, data mode
  // off and the IC-7300 model.
  const TRunSettings usb{1, 9600, 14195000, radiolink::kModeUsb, 2, 0x94, false, Model("IC-7300")};
  TRunSettings usb_data = usb;
  usb_data.DataMode = true;
  TRunSettings no_filter = usb;
  no_filter.Filter = std::nullopt;
  // Settings is a reference, which works because usb, usb_data and no_filter are locals that
  // outlive the cases array.
  struct Case {
    const TRunSettings& Settings;
    TRigReport Report;
    bool Differs;
  };
  const Case cases[] = {
      {usb, {14195000, radiolink::kModeUsb, 2, false}, false},
      {usb, {14195000, radiolink::kModeUsb, 2, std::nullopt}, false},  // no data mode read
      {usb, {14195100, radiolink::kModeUsb, 2, false}, true},
      {usb, {14195000, radiolink::kModeLsb, 2, false}, true},
      {usb, {14195000, radiolink::kModeUsb, 2, true}, true},  // left in USB-D
      {usb, {14195000, radiolink::kModeUsb, 1, false}, true},
      {usb, {14195000, radiolink::kModeUsb, std::nullopt, false}, false},  // no filter reported
      {usb_data, {14195000, radiolink::kModeUsb, 2, true}, false},
      {usb_data, {14195000, radiolink::kModeUsb, 2, false}, true},
      {no_filter, {14195000, radiolink::kModeUsb, 3, false}, false},
  };
  for (const Case& c : cases) {
    // Streaming the described report names the failing case in the message.
    EXPECT_EQ(frontend::ReportDiffers(c.Settings, c.Report), c.Differs)
        << frontend::DescribeRadioReport(c.Report);
  }
}

// Without a model, the read form comes from DataMode alone: None when off, WithFilter when on.
// With DataMode off, the form comes from the model. IC-7300 gives WithFilter, IC-7200 gives
// Ic7200, IC-756Pro2 gives OneByte and IC-756Pro gives None.
TEST(ReadBack, ReadsTheDataModeWhereTheRadioHasOne) {
  using radiolink::TDataModeForm;
  // The fields left out of the braces keep their defaults, so these settings name a radio only by
  // its address 0x94.
  TRunSettings settings{1, 9600, 14195000, radiolink::kModeUsb, 2, 0x94};
  EXPECT_EQ(frontend::DataModeReadFormOf(settings), TDataModeForm::None);  // by address
  settings.DataMode = true;
  EXPECT_EQ(frontend::DataModeReadFormOf(settings), TDataModeForm::WithFilter);
  // DataMode is set back to false so the loop shows each form coming from the model alone.
  settings.DataMode = false;
  for (const auto& [name, form] : {std::pair{"IC-7300", TDataModeForm::WithFilter},
                                   std::pair{"IC-7200", TDataModeForm::Ic7200},
                                   std::pair{"IC-756Pro2", TDataModeForm::OneByte},
                                   std::pair{"IC-756Pro", TDataModeForm::None}}) {
    settings.Model = Model(name);
    EXPECT_EQ(frontend::DataModeReadFormOf(settings), form) << name;
  }
}

}  // namespace
