#include "frontend/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace frontend {

void PrintTo(const RunSettings& s, std::ostream* os) {
  *os << "{port " << s.ComPort << ", " << s.Baudrate << " Bd, " << s.FreqHz << " Hz, mode "
      << s.Mode << (s.DataMode ? " data" : "") << ", filter " << s.Filter << ", address "
      << s.Address << ", model " << (s.Model != nullptr ? s.Model->Name : "none") << "}";
}

}  // namespace frontend

namespace {

using frontend::RunSettings;

const civ::TRigModel* Model(std::string_view name) {
  const civ::TRigModel* model = civ::FindRigModel(name);
  EXPECT_NE(model, nullptr) << name;
  return model;
}

// What a run hands to the run sequence, if it gets that far.
std::optional<RunSettings> SettingsReachingTheRun(const std::vector<std::string>& args) {
  std::optional<RunSettings> handed_over;
  std::ostringstream out;
  frontend::RunCommandLine(args, out,
                           [&](const RunSettings& s, std::ostream&) { handed_over = s; });
  return handed_over;
}

TEST(RunCommandLine, ValidOptionsReachTheRunSequence) {
  struct Case {
    std::vector<std::string> Args;
    RunSettings Expected;
  };
  const std::vector<Case> cases = {
      {{"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:IC-756Pro"},
       {1, 9600, 14195000, 1, 2, 0x5C, false, Model("IC-756Pro")}},
      {{"-C:12", "-B:19200", "-F:145525.1", "-M:fm", "-I:7", "-R:$04"},
       {12, 19200, 145525100, 5, 7, 4}},
      // later options overwrite earlier ones; -w and arguments without "-" change nothing
      {{"foo", "-c:2", "-c3", "-w:1", "", "-b:4800", "-f:7.05", "-m:L", "-i:0", "-r:ic-735"},
       {3, 4800, 7050, 0, 0, 4, false, Model("IC-735")}},
      // -d naming no existing file has no effect, wherever it stands
      {{"-c:1", "-d:no-such-file.txt", "-b:9600", "-f:0", "-m:W", "-i:1", "-r:$DF"},
       {1, 9600, 0, 6, 1, 0xDF}},
      // the filter byte sent is the value's low byte: FBh and 00h are no framing bytes
      {{"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:251", "-r:IC-735"},
       {1, 9600, 14195000, 1, 251, 4, false, Model("IC-735")}},
      {{"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:256", "-r:IC-735"},
       {1, 9600, 14195000, 1, 256, 4, false, Model("IC-735")}},
      // a data mode, without a filter byte, on a radio that has data modes
      {{"-c:1", "-b:115200", "-f:14074", "-m:USB-D", "-i:none", "-r:IC-7300"},
       {1, 115200, 14074000, 1, params::kNoFilter, 0x94, true, Model("IC-7300")}},
      // a radio given by its address may have data modes; a later -m and -i win
      {{"-c:1", "-b:9600", "-f:7074", "-m:lsb-d", "-m:$12", "-i:NONE", "-i:3", "-r:$70"},
       {1, 9600, 7074000, 0x12, 3, 0x70}},
      {{"-c:1", "-b:9600", "-f:7074", "-m:AM-D", "-i:1", "-r:$70"},
       {1, 9600, 7074000, 2, 1, 0x70, true}},
      // -r names the model last given; an address in hex names none
      {{"-c:1", "-b:9600", "-f:7074", "-m:FM-D", "-i:1", "-r:IC-7000", "-r:IC-7200"},
       {1, 9600, 7074000, 5, 1, 0x76, true, Model("IC-7200")}},
      {{"-c:1", "-b:9600", "-f:7074", "-m:DV", "-i:1", "-r:IC-7000", "-r:$76"},
       {1, 9600, 7074000, 0x17, 1, 0x76}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsReachingTheRun(c.Args), c.Expected) << ::testing::PrintToString(c.Args);
  }
}

TEST(RunCommandLine, AnyProblemStopsBeforeTheRunSequence) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-c:1", "-c:x", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:IC-735"},
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:IC-735", "-x"},
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:Unknown"},
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-r:IC-735"},
      // filters whose byte would be FCh-FFh, the bytes that frame CI-V traffic
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:252", "-r:IC-735"},
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:253", "-r:IC-735"},
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:255", "-r:IC-735"},
      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:509", "-r:IC-735"},
      // mode codes that are CI-V framing bytes
      {"-c:1", "-b:9600", "-f:14195", "-m:$FC", "-i:2", "-r:IC-735"},
      {"-c:1", "-b:9600", "-f:14195", "-m:$ff", "-i:2", "-r:IC-735"},
      // a data mode on a radio whose model has none
      {"-c:1", "-b:9600", "-f:14195", "-m:USB-D", "-i:2", "-r:IC-735"},
      {"-c:1", "-b:9600", "-f:14195", "-m:usb-d", "-i:none", "-r:IC-7000"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(SettingsReachingTheRun(args), std::nullopt) << ::testing::PrintToString(args);
  }
}

TEST(WaitForReturn, DiscardsOneLineOrAtMostOneTerminalLine) {
  struct Case {
    std::string Input;
    std::streamoff Taken;  // where the next read would start
  };
  const std::string endless(3 * frontend::kLongestAwaitedLine, 'x');
  const std::vector<Case> cases = {
      {"\nrest", 1},
      {"some words\nrest", 11},
      {"", 0},  // end of input
      {endless, frontend::kLongestAwaitedLine},
      {endless + "\n", frontend::kLongestAwaitedLine},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.Input);
    frontend::WaitForReturn(in);
    in.clear();
    EXPECT_EQ(in.tellg(), c.Taken) << c.Input.substr(0, 20);
  }
}

}  // namespace
