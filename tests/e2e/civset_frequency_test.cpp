// civset's frequency end to end, against civsim: the IC-905 in each of its bands up to
// 10 GHz (set, --verify, --query and its JSON), the frequency as it is typed (the forms
// refused before anything is sent, next to the plain numbers that send what they always
// sent), frequencies that a radio's frames cannot carry, and through rigctld. Also what a
// run warns of, on standard error and in the JSON, and civsim's data mode after CW.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/kit/civset_run.h"
#include "tests/kit/civsim.h"
#include "tests/kit/rigctld_versions.h"
#include "tests/kit/servers.h"

namespace {

using namespace testkit;
using Json = nlohmann::json;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The one JSON object of a --json run.
Json JsonOf(const ProcessResult& run) {
  try {
    return Json::parse(run.Stdout);
  } catch (const Json::parse_error& error) {
    ADD_FAILURE() << error.what() << "\n" << run.Stdout;
    return {};
  }
}

// -c:1 -b:9600 -r:<rig>, then `more`, --batch.
std::vector<std::string> On(const std::string& rig, std::vector<std::string> more) {
  std::vector<std::string> args = {"-c:1", "-b:9600", "-r:" + rig, "--batch"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// ----- the IC-905, band by band

struct BandCase {
  const char* Name;
  const char* Frequency;  // as -f gives it
  std::int64_t Hz;
  const char* FreqFrame;  // what civsim receives
  const char* Reported;   // "Radio reports: ..."
};

class Ic905Band : public testing::TestWithParam<BandCase> {};

// Set with --verify, then read back by --query --json: the frequency that civsim holds,
// as it holds it, in five bytes or, on 10 GHz, six.
TEST_P(Ic905Band, SetVerifiedAndQueried) {
  const BandCase& c = GetParam();
  RunningCivsim civsim = StartTracedCivsim({"--model", "IC-905"});
  const ProcessResult set = RunCivset(
      On("IC-905", {std::string("-f:") + c.Frequency, "-m:USB", "--verify"}), civsim.line_path);
  EXPECT_EQ(set.ExitCode, 0) << set.Stdout << set.Stderr;
  EXPECT_TRUE(Has(set.Stdout, std::string("Radio reports: ") + c.Reported + "\n")) << set.Stdout;
  EXPECT_EQ(set.Stderr, "");  // inside the IC-905's ranges: no warning
  const ProcessResult query = RunCivset(On("IC-905", {"--query", "--json"}), civsim.line_path);
  EXPECT_EQ(query.ExitCode, 0) << query.Stdout << query.Stderr;
  const Json report = JsonOf(query);
  EXPECT_EQ(report["frequency_hz"], c.Hz) << query.Stdout;
  EXPECT_EQ(report["warnings"], Json::array());
  const CivsimLog log = StopAndCollect(civsim);
  const std::vector<std::string> frames = FramesOf(log);
  ASSERT_FALSE(frames.empty()) << log.Text;
  EXPECT_EQ(frames.front(), c.FreqFrame);
  EXPECT_TRUE(Has(log.Text, "frequency " + std::to_string(c.Hz) + " Hz\n")) << log.Text;
}

INSTANTIATE_TEST_SUITE_P(
    Bands, Ic905Band,
    testing::Values(BandCase{"TwoMetres", "145525.1", 145525100, "FE FE AC E0 05 00 51 52 45 01 FD",
                             "145525.100 kHz USB filter 2"},
                    BandCase{"Band23cm", "1296.2M", 1296200000, "FE FE AC E0 05 00 00 20 96 12 FD",
                             "1296200.000 kHz USB filter 2"},
                    BandCase{"Band13cm", "2304100", 2304100000, "FE FE AC E0 05 00 00 10 04 23 FD",
                             "2304100.000 kHz USB filter 2"},
                    BandCase{"Band6cm", "5.7601G", 5760100000, "FE FE AC E0 05 00 00 10 60 57 FD",
                             "5760100.000 kHz USB filter 2"},
                    BandCase{"Band3cm", "10368.1M", 10368100000,
                             "FE FE AC E0 05 00 00 10 68 03 01 FD",
                             "10368100.000 kHz USB filter 2"}),
    [](const testing::TestParamInfo<BandCase>& p) { return p.param.Name; });

// civsim on 10 GHz answers a read with six bytes, which a run reads as they are; once
// that was a "malformed report" and a radio that did not answer.
TEST(AboveTwoGigahertz, AQueryReadsSixBytes) {
  RunningCivsim civsim = StartTracedCivsim({"--model", "IC-905", "--freq", "10368100000"});
  const ProcessResult query = RunCivset(On("IC-905", {"--query", "--trace"}), civsim.line_path);
  EXPECT_EQ(query.ExitCode, 0) << query.Stdout << query.Stderr;
  EXPECT_TRUE(Has(query.Stdout, "Radio reports: 10368100.000 kHz USB")) << query.Stdout;
  EXPECT_TRUE(
      Has(query.Stderr, " rx FE FE E0 AC 03 00 00 10 68 03 01 FD frequency 10368100000 Hz\n"))
      << query.Stderr;
}

// ----- -f as it is typed

// A plain number gives the bytes it always gave; what is no plain number is refused and
// nothing goes on the line, where once its last digits counted.
TEST(TypedFrequency, PlainNumbersAsEverOthersRefused) {
  struct Case {
    const char* Value;
    const char* FreqFrame;  // null: refused
  };
  const Case cases[] = {
      {"14195", "FE FE 5C E0 05 00 50 19 14 00 FD"},
      {"7.05", "FE FE 5C E0 05 50 70 00 00 00 FD"},
      {"1835.234", "FE FE 5C E0 05 34 52 83 01 00 FD"},
      {"14195.", "FE FE 5C E0 05 00 50 19 14 00 FD"},
      {"14,074", nullptr},   // once 74 kHz
      {"1.2.345", nullptr},  // once 2.345 kHz
      {"-5", nullptr},       // once 5 kHz
      {"14195.1234", nullptr},
      {"", nullptr},
      {"abc", nullptr},
  };
  RunningCivsim civsim = StartTracedCivsim({"--model", "IC-756Pro"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    const ProcessResult run =
        RunCivset(On("IC-756Pro", {std::string("-f:") + c.Value}), civsim.line_path);
    if (c.FreqFrame == nullptr) {
      EXPECT_EQ(run.ExitCode, 1);
      EXPECT_EQ(AfterBanner(run.Stdout),
                "*** Error: Frequency invalid!\n"
                "*** Error: Error with commands, aborting, no data written to radio.\n");
    } else {
      // sent (civsim answers NG to 7.05 kHz, outside the IC-756Pro's ranges)
      EXPECT_TRUE(Has(run.Stdout, "Using adress: $5C\n")) << run.Stdout;
    }
  }
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.FreqFrame != nullptr) expected.push_back(c.FreqFrame);
  }
  EXPECT_EQ(FramesOf(StopAndCollect(civsim)), expected);
}

// A frequency that the radio's frames cannot carry goes nowhere: the IC-735's four bytes
// once dropped the 100 MHz digit in silence and set 45.525 MHz for 145.525 MHz. A radio
// that -r:auto finds is checked once it is found: the probes go, the frequency does not.
TEST(TypedFrequency, BeyondWhatTheRadiosFramesCarry) {
  const std::string kTooHigh =
      "Frequency too high for this radio! Its CI-V frames carry at most 99999.999 kHz.\n";
  RunningCivsim civsim = StartTracedCivsim({"--model", "IC-735"});
  const ProcessResult named = RunCivset(On("IC-735", {"-f:145525", "-m:U"}), civsim.line_path);
  EXPECT_EQ(named.ExitCode, 1);
  EXPECT_EQ(AfterBanner(named.Stdout),
            "*** Error: " + kTooHigh +
                "*** Error: Error with commands, aborting, no data written to radio.\n");
  EXPECT_TRUE(FramesOf(StopAndCollect(civsim)).empty());

  civsim = StartTracedCivsim({"--model", "IC-735"});
  const ProcessResult found = RunCivset(On("auto", {"-f:145525", "-m:U"}), civsim.line_path);
  EXPECT_EQ(found.ExitCode, 1) << found.Stdout << found.Stderr;
  EXPECT_TRUE(Has(found.Stdout, "Using adress: $04\nError: " + kTooHigh)) << found.Stdout;
  for (const std::string& frame : FramesOf(StopAndCollect(civsim))) {
    EXPECT_FALSE(frame.starts_with("FE FE 04 E0 05") || frame.starts_with("FE FE 04 E0 06"))
        << frame;
  }
}

// rigctld takes the frequency as it is, past 32 bits too (Hamlib's dummy radio), in each
// version that stations run.
class ThroughRigctld : public testing::TestWithParam<RigctldVersion> {};

TEST_P(ThroughRigctld, AFrequencyAboveTwoGigahertz) {
  std::string why_not;
  if (!FindRigctld(GetParam(), why_not)) GTEST_SKIP() << why_not;
  std::uint16_t port = 0;
  std::string error;
  const auto rigctld = StartRigctld({.Version = GetParam(), .Args = {"-m", "1"}}, port, error);
  ASSERT_TRUE(rigctld) << error;
  const ProcessResult run = RunCivset({"-c:rigctld://127.0.0.1:" + std::to_string(port),
                                       "-f:10368.1M", "-m:USB", "--verify", "--batch", "--trace"},
                                      "/nonexistent");
  EXPECT_EQ(run.ExitCode, 0) << run.Stdout << run.Stderr;
  EXPECT_TRUE(Has(run.Stderr, " > F 10368100000\n")) << run.Stderr;
  EXPECT_TRUE(Has(run.Stdout, "Radio reports: 10368100.000 kHz USB")) << run.Stdout;
}

INSTANTIATE_TEST_SUITE_P(Versions, ThroughRigctld, testing::ValuesIn(kRigctldVersions),
                         RigctldVersionParamName);

// ----- warnings

// An argument that is no option is ignored as ever, now with a warning; standard output
// and the frames stay as they were.
TEST(Warnings, AnArgumentThatIsNoOption) {
  const Outcome with = RunAgainstCivsim({"--model", "IC-756Pro"}, TypicalArgs({"7030"}));
  const Outcome without = RunAgainstCivsim({"--model", "IC-756Pro"}, TypicalArgs());
  EXPECT_EQ(with.Civset.Stderr, "Warning: 7030 is not an option and was ignored\n");
  EXPECT_EQ(WithoutReceiveEvents(with.Civset.Stdout), WithoutReceiveEvents(without.Civset.Stdout));
  EXPECT_EQ(FramesOf(with), FramesOf(without));
  EXPECT_EQ(FramesOf(with), (std::vector<std::string>{kFreqFrame, kModeFrame}));
}

// Every warning of a run is also an entry of "warnings" in the JSON, in the order printed.
TEST(Warnings, AreInTheJson) {
  RunningCivsim civsim = StartTracedCivsim({"--model", "IC-7300", "--baud", "9600"});
  const ProcessResult run =
      RunCivset(On("IC-7300", {"-f:14.074", "-m:FT8", "7030", "--json"}), civsim.line_path);
  const std::vector<std::string> expected = {
      "Warning: 7030 is not an option and was ignored",
      "Warning: -m:FT8 is read as FM (first letter). Mode names: LSB USB AM CW RTTY FM WFM "
      "CW-R RTTY-R DV LSB-D USB-D AM-D FM-D, or $hh.",
      "Warning: 14.074 kHz is outside the IC-7300's ranges; -f takes kHz",
  };
  std::string printed;
  for (const std::string& line : expected) printed += line + "\n";
  EXPECT_EQ(run.Stderr, printed);
  EXPECT_EQ(JsonOf(run)["warnings"], Json(expected)) << run.Stdout;
}

// Another program holds the radio's device: its warning is in the JSON too.
TEST(Warnings, TheHeldPortInTheJson) {
  RunningCivsim civsim = StartTracedCivsim({"--model", "IC-756Pro"});
  struct HeldOpen {
    int fd;
    ~HeldOpen() {
      if (fd >= 0) ::close(fd);
    }
  } held{::open(civsim.line_path.c_str(), O_RDWR | O_NOCTTY)};
  ASSERT_GE(held.fd, 0);
  std::string comm;
  std::getline(std::ifstream("/proc/self/comm"), comm);
  const ProcessResult run = RunCivset(
      On("IC-756Pro", {"-c:" + civsim.line_path, "-f:14195", "-m:U", "--json"}), "/nonexistent");
  const std::string warning = "Warning: " + civsim.line_path + " is also open in " + comm +
                              " (pid " + std::to_string(::getpid()) +
                              "); to share the radio use -c:rigctld://localhost:4532";
  EXPECT_EQ(run.Stderr, warning + "\n");
  EXPECT_EQ(JsonOf(run)["warnings"], Json(std::vector<std::string>{warning})) << run.Stdout;
}

// ----- civsim's data mode

// CW after PKTUSB: civsim, as the radios, keeps no data mode in CW, so --verify reads CW
// and not "CW-D".
TEST(DataMode, CwAfterPktusbIsPlainCw) {
  RunningCivsim civsim = StartTracedCivsim({"--model", "IC-7300", "--baud", "9600"});
  const ProcessResult data =
      RunCivset(On("IC-7300", {"-f:7.074M", "-m:PKTUSB", "--verify"}), civsim.line_path);
  EXPECT_EQ(data.ExitCode, 0) << data.Stdout << data.Stderr;
  EXPECT_TRUE(Has(data.Stdout, "Radio reports: 7074.000 kHz USB-D")) << data.Stdout;
  const ProcessResult cw = RunCivset(On("IC-7300", {"-m:CW", "--verify"}), civsim.line_path);
  EXPECT_EQ(cw.ExitCode, 0) << cw.Stdout << cw.Stderr;
  EXPECT_TRUE(Has(cw.Stdout, "Radio reports: 7074.000 kHz CW filter 2\n")) << cw.Stdout;
  const CivsimLog log = StopAndCollect(civsim);
  ASSERT_FALSE(log.State.empty()) << log.Text;
  EXPECT_EQ(log.State.back(), "mode CW filter 2");
}

}  // namespace
