#include "frontend/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace frontend {

void PrintTo(const RunSettings& s, std::ostream* os) {
  *os << "{port " << s.ComPort << ", " << s.Baudrate << " Bd, " << s.FreqHz << " Hz, mode "
      << s.Mode << ", filter " << s.Filter << ", address " << s.Address << "}";
}

}  // namespace frontend

namespace {

using frontend::RunSettings;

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
       {1, 9600, 14195000, 1, 2, 0x5C}},
      {{"-C:12", "-B:19200", "-F:145525.1", "-M:fm", "-I:7", "-R:$04"},
       {12, 19200, 145525100, 5, 7, 4}},
      // later options overwrite earlier ones; -w and arguments without "-" change nothing
      {{"foo", "-c:2", "-c3", "-w:1", "", "-b:4800", "-f:7.05", "-m:L", "-i:0", "-r:ic-735"},
       {3, 4800, 7050, 0, 0, 4}},
      // -d naming no existing file has no effect, wherever it stands
      {{"-c:1", "-d:no-such-file.txt", "-b:9600", "-f:0", "-m:W", "-i:1", "-r:$DF"},
       {1, 9600, 0, 6, 1, 0xDF}},
      // the filter byte sent is the value's low byte: FBh and 00h are no framing bytes
      {{"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:251", "-r:IC-735"},
       {1, 9600, 14195000, 1, 251, 4}},
      {{"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:256", "-r:IC-735"},
       {1, 9600, 14195000, 1, 256, 4}},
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
