// The frames a valid command line has the run send, byte for byte: the forms civset has
// always taken keep their bytes (but for two mends: the IC-7400 at 66h, and the data mode
// switched off after the mode on radios with data modes), mode names, hex mode codes, data
// modes, -i:none, units, one setting at a time and the value as the next argument add
// theirs.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/options.h"
#include "frontend/run_request.h"

namespace {

struct FramesCase {
  std::vector<std::string> Args;  // after -c:1 -b:9600
  std::vector<std::string> Frames;
};

std::vector<std::string> FramesOf(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-c:1", "-b:9600"};
  all.insert(all.end(), args.begin(), args.end());
  std::ostringstream out;
  frontend::TCommandLine command_line =
      frontend::ParseOptions(all, frontend::ReadLongOptions(all), out);
  const std::optional<frontend::TRunRequest> request =
      frontend::ValidateOptions(command_line, out, out);
  if (!request || !request->Settings.Address) {
    ADD_FAILURE() << out.str();
    return {};
  }
  const std::uint8_t address = *request->Settings.Address;
  const radiolink::TSetFrames frames = radiolink::MakeSetFrames(
      address, radiolink::FrequencyFormAt(address), frontend::SetRequestFor(request->Settings));
  std::vector<std::string> hex;
  for (const auto& frame : {frames.Freq, frames.Mode, frames.DataMode}) {
    if (frame) hex.push_back(radiolink::HexBytes(radiolink::EncodeFrame(*frame)));
  }
  return hex;
}

void ExpectFrames(const std::vector<FramesCase>& cases) {
  for (const FramesCase& c : cases) {
    EXPECT_EQ(FramesOf(c.Args), c.Frames) << testing::PrintToString(c.Args);
  }
}

const std::string kFreq5C = "FE FE 5C E0 05 00 50 19 14 00 FD";  // 14195 kHz
const std::string kFreq94 = "FE FE 94 E0 05 00 40 07 14 00 FD";  // 14074 kHz

TEST(SetFrames, TheFormsOfOldKeepTheirBytes) {
  ExpectFrames({
      {{"-f:14195", "-m:U", "-i:2", "-r:IC-756Pro"}, {kFreq5C, "FE FE 5C E0 06 01 02 FD"}},
      {{"-f:14195", "-m:L", "-i:3", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 00 03 FD"}},
      {{"-f:14195", "-m:a", "-i:1", "-r:ic-756pro"}, {kFreq5C, "FE FE 5C E0 06 02 01 FD"}},
      {{"-f:14195", "-m:C", "-i:0", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 03 00 FD"}},
      {{"-f:14195", "-m:r", "-i:7", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 04 07 FD"}},
      {{"-f:14195", "-m:F", "-i:251", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 05 FB FD"}},
      {{"-f:14195", "-m:W", "-i:256", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 06 00 FD"}},
      // words read by their first letter, also those that name the same mode now
      {{"-f:14195", "-m:usb", "-i:2", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 01 02 FD"}},
      {{"-f:14195", "-m:Lower", "-i:2", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 00 02 FD"}},
      {{"-f:14195", "-m:CWX", "-i:2", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 03 02 FD"}},
      {{"-f:14195", "-m:rtty", "-i:2", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 04 02 FD"}},
      {{"-f:14195", "-m:FM", "-i:2", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 05 02 FD"}},
      {{"-f:14195", "-m:Wfm", "-i:2", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 06 02 FD"}},
      {{"-f:14195", "-m:am", "-i:2", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 02 02 FD"}},
      // the IC-735 takes four frequency bytes
      {{"-f:14195", "-m:U", "-i:2", "-r:IC-735"},
       {"FE FE 04 E0 05 00 50 19 14 FD", "FE FE 04 E0 06 01 02 FD"}},
      {{"-f:1835.234", "-m:L", "-i:2", "-r:$04"},
       {"FE FE 04 E0 05 34 52 83 01 FD", "FE FE 04 E0 06 00 02 FD"}},
      {{"-f:145525.1", "-m:F", "-i:1", "-r:IC-910"},
       {"FE FE 60 E0 05 00 51 52 45 01 FD", "FE FE 60 E0 06 05 01 FD"}},
      {{"-f:0", "-m:U", "-i:2", "-r:$DF"},
       {"FE FE DF E0 05 00 00 00 00 00 FD", "FE FE DF E0 06 01 02 FD"}},
      // mended: the IC-7400 is at 66h and has data modes, which go off after USB
      {{"-f:2147483.647", "-m:U", "-i:2", "-r:IC-7400"},
       {"FE FE 66 E0 05 47 36 48 47 21 FD", "FE FE 66 E0 06 01 02 FD", "FE FE 66 E0 1A 06 00 FD"}},
      // mended: a radio with data modes has its data mode switched off after USB
      {{"-f:14195", "-m:U", "-i:2", "-r:IC-756Pro2"},
       {"FE FE 64 E0 05 00 50 19 14 00 FD", "FE FE 64 E0 06 01 02 FD", "FE FE 64 E0 1A 06 00 FD"}},
      // Hamlib's CWR and RTTYR were always read by their first letter, and still are
      {{"-f:14195", "-m:CWR", "-i:2", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 03 02 FD"}},
      {{"-f:14195", "-m:RTTYR", "-i:2", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 04 02 FD"}},
      // a bare option followed by a value, then the option with its value: the later wins
      // as it always did
      {{"-f", "7000", "-f:14195", "-m", "L", "-m:U", "-i:2", "-r", "IC-735", "-r:$5C"},
       {kFreq5C, "FE FE 5C E0 06 01 02 FD"}},
      // -d never takes the next argument: "-d 1" is -d and an ignored 1
      {{"-d", "1", "-f:14195", "-m:U", "-i:2", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 01 02 FD"}},
  });
}

TEST(SetFrames, OneSettingAtATimeUnitsAndSpacedValues) {
  ExpectFrames({
      {{"-f:14195", "-r:$5C"}, {kFreq5C}},
      {{"-f:14.195M", "-r:$5C"}, {kFreq5C}},
      {{"-f:14195000Hz", "-r:$5C"}, {kFreq5C}},
      {{"-f:14195kHz", "-r:$5C"}, {kFreq5C}},
      {{"-f:0.014195g", "-r:$5C"}, {kFreq5C}},
      {{"-m:U", "-i:2", "-r:$5C"}, {"FE FE 5C E0 06 01 02 FD"}},
      {{"-m:U", "-r:$5C"}, {"FE FE 5C E0 06 01 FD"}},
      {{"-m:PKTUSB", "-r:IC-7300"}, {"FE FE 94 E0 06 01 FD", "FE FE 94 E0 1A 06 01 FD"}},
      {{"-m:pktlsb", "-i:1", "-r:IC-7300"},
       {"FE FE 94 E0 06 00 01 FD", "FE FE 94 E0 1A 06 01 01 FD"}},
      {{"-f:14.074M", "-m:USB-D", "-r:IC-7300"},
       {kFreq94, "FE FE 94 E0 06 01 FD", "FE FE 94 E0 1A 06 01 FD"}},
      {{"-f", "14074", "-m", "USB-D", "-i", "1", "-r", "IC-7300"},
       {kFreq94, "FE FE 94 E0 06 01 01 FD", "FE FE 94 E0 1A 06 01 01 FD"}},
      // the mode alone switches the data mode off as the mode with a frequency does
      {{"-m:U", "-r:IC-7300"}, {"FE FE 94 E0 06 01 FD", "FE FE 94 E0 1A 06 00 00 FD"}},
      {{"-m:LSB", "-i:2", "-r:IC-7200"}, {"FE FE 76 E0 06 00 02 FD", "FE FE 76 E0 1A 04 00 00 FD"}},
      // the frequency alone leaves mode and data mode as they are
      {{"-f:14074", "-r:IC-7300"}, {kFreq94}},
  });
}

TEST(SetFrames, ModeNamesAndCodes) {
  ExpectFrames({
      // CW-R and RTTY-R were read as CW and RTTY before
      {{"-f:14195", "-m:CW-R", "-i:2", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 07 02 FD"}},
      {{"-f:14195", "-m:rtty-r", "-i:2", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 08 02 FD"}},
      {{"-f:14195", "-m:DV", "-i:2", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 17 02 FD"}},
      {{"-f:14195", "-m:$12", "-i:2", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 12 02 FD"}},
      {{"-f:14195", "-m:$fb", "-i:2", "-r:$5C"}, {kFreq5C, "FE FE 5C E0 06 FB 02 FD"}},
      // no filter byte: the radio takes its default filter
      {{"-f:14195", "-m:U", "-i:none", "-r:IC-756Pro"}, {kFreq5C, "FE FE 5C E0 06 01 FD"}},
  });
}

TEST(SetFrames, DataModesInEachRadiosForm) {
  ExpectFrames({
      // 1A 06 with a filter byte; LSB-D, USB-D, AM-D, FM-D were read as the base mode
      {{"-f:14074", "-m:USB-D", "-i:1", "-r:IC-7300"},
       {kFreq94, "FE FE 94 E0 06 01 01 FD", "FE FE 94 E0 1A 06 01 01 FD"}},
      {{"-f:14074", "-m:lsb-d", "-i:2", "-r:IC-7300"},
       {kFreq94, "FE FE 94 E0 06 00 02 FD", "FE FE 94 E0 1A 06 01 02 FD"}},
      {{"-f:14074", "-m:AM-D", "-i:3", "-r:IC-7300"},
       {kFreq94, "FE FE 94 E0 06 02 03 FD", "FE FE 94 E0 1A 06 01 03 FD"}},
      {{"-f:14074", "-m:FM-D", "-i:1", "-r:IC-7300"},
       {kFreq94, "FE FE 94 E0 06 05 01 FD", "FE FE 94 E0 1A 06 01 01 FD"}},
      // the IC-7200: 1A 04
      {{"-f:14074", "-m:USB-D", "-i:2", "-r:IC-7200"},
       {"FE FE 76 E0 05 00 40 07 14 00 FD", "FE FE 76 E0 06 01 02 FD",
        "FE FE 76 E0 1A 04 01 02 FD"}},
      // the one-byte form
      {{"-f:14074", "-m:USB-D", "-i:2", "-r:IC-756Pro2"},
       {"FE FE 64 E0 05 00 40 07 14 00 FD", "FE FE 64 E0 06 01 02 FD", "FE FE 64 E0 1A 06 01 FD"}},
      {{"-f:14074", "-m:USB-D", "-i:2", "-r:IC-7410"},
       {"FE FE 80 E0 05 00 40 07 14 00 FD", "FE FE 80 E0 06 01 02 FD", "FE FE 80 E0 1A 06 01 FD"}},
      // an address in hex, even the IC-7200's, gets the common form
      {{"-f:14074", "-m:USB-D", "-i:2", "-r:$76"},
       {"FE FE 76 E0 05 00 40 07 14 00 FD", "FE FE 76 E0 06 01 02 FD",
        "FE FE 76 E0 1A 06 01 02 FD"}},
      // -i:none leaves the filter byte out of the data frame too
      {{"-f:14074", "-m:USB-D", "-i:none", "-r:IC-7300"},
       {kFreq94, "FE FE 94 E0 06 01 FD", "FE FE 94 E0 1A 06 01 FD"}},
      {{"-f:14074", "-m:USB-D", "-i:none", "-r:IC-7200"},
       {"FE FE 76 E0 05 00 40 07 14 00 FD", "FE FE 76 E0 06 01 FD", "FE FE 76 E0 1A 04 01 FD"}},
  });
}

// After a mode with a data variant, on a radio whose model has data modes, the data mode
// goes off in the model's form; with "off" the filter byte is 00, which keeps the filter.
TEST(SetFrames, DataModeOffAfterAModeWithADataVariant) {
  const std::string kMode7300 = "FE FE 94 E0 06 01 01 FD";
  ExpectFrames({
      {{"-f:14074", "-m:USB", "-i:1", "-r:IC-7300"},
       {kFreq94, kMode7300, "FE FE 94 E0 1A 06 00 00 FD"}},
      {{"-f:14074", "-m:U", "-i:none", "-r:IC-7300"},
       {kFreq94, "FE FE 94 E0 06 01 FD", "FE FE 94 E0 1A 06 00 00 FD"}},
      {{"-f:14074", "-m:L", "-i:2", "-r:IC-7200"},
       {"FE FE 76 E0 05 00 40 07 14 00 FD", "FE FE 76 E0 06 00 02 FD",
        "FE FE 76 E0 1A 04 00 00 FD"}},
      {{"-f:14074", "-m:AM", "-i:3", "-r:IC-7410"},
       {"FE FE 80 E0 05 00 40 07 14 00 FD", "FE FE 80 E0 06 02 03 FD", "FE FE 80 E0 1A 06 00 FD"}},
      {{"-f:14074", "-m:fm", "-i:1", "-r:IC-746Pro"},
       {"FE FE 66 E0 05 00 40 07 14 00 FD", "FE FE 66 E0 06 05 01 FD", "FE FE 66 E0 1A 06 00 FD"}},
      // modes without a data variant, and a mode by its code, leave the data mode alone
      {{"-f:14074", "-m:CW", "-i:1", "-r:IC-7300"}, {kFreq94, "FE FE 94 E0 06 03 01 FD"}},
      {{"-f:14074", "-m:R", "-i:1", "-r:IC-7300"}, {kFreq94, "FE FE 94 E0 06 04 01 FD"}},
      {{"-f:14074", "-m:CW-R", "-i:1", "-r:IC-7300"}, {kFreq94, "FE FE 94 E0 06 07 01 FD"}},
      {{"-f:14074", "-m:RTTY-R", "-i:1", "-r:IC-7300"}, {kFreq94, "FE FE 94 E0 06 08 01 FD"}},
      {{"-f:14074", "-m:WFM", "-i:1", "-r:IC-7300"}, {kFreq94, "FE FE 94 E0 06 06 01 FD"}},
      {{"-f:14074", "-m:DV", "-i:1", "-r:IC-7300"}, {kFreq94, "FE FE 94 E0 06 17 01 FD"}},
      {{"-f:14074", "-m:$01", "-i:1", "-r:IC-7300"}, {kFreq94, kMode7300}},
      // a radio given by its address is not known to have data modes; nor has this model
      {{"-f:14074", "-m:USB", "-i:1", "-r:$94"}, {kFreq94, kMode7300}},
      {{"-f:14074", "-m:USB", "-i:1", "-r:IC-7000"},
       {"FE FE 70 E0 05 00 40 07 14 00 FD", "FE FE 70 E0 06 01 01 FD"}},
  });
}

}  // namespace
