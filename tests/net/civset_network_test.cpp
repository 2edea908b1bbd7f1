// civset as a user runs it against radios across the network: civsim behind ser2net (raw
// TCP and RFC 2217) and behind Hamlib's rigctld, all on 127.0.0.1; and the warning about a
// port that another program holds open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"
#include "platform/posix/terminal/unique_fd.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/civsim.h"
#include "tests/kit/ports.h"
#include "tests/kit/rigctld_versions.h"
#include "tests/kit/servers.h"
#include "tests/kit/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr int kBadRigctld = 1;  // exit status of a command line that is not valid

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// civset with `args` under --batch; COM1 points nowhere.
testkit::ProcessResult Civset(std::vector<std::string> args) {
  args.push_back("--batch");
  return testkit::RunCivset(args, "/nonexistent");
}

class Ser2netRuns : public testing::Test {
 protected:
  // civsim as an IC-7300 at `radio_rate` behind ser2net, which opens the pty at `port_rate`.
  void StartRadio(int radio_rate, int port_rate) {
    if (!testkit::FindProgram("ser2net")) GTEST_SKIP() << "ser2net is not installed";
    const std::string link = dir_.Path() + "/radio";
    civsim_ = testkit::StartTracedCivsim(
        {"--model", "IC-7300", "--baud", std::to_string(radio_rate), "--link", link});
    std::string error;
    ser2net_ = testkit::StartSer2net(link, port_rate, dir_.Path(), ports_, error);
    ASSERT_TRUE(ser2net_) << error;
  }
  std::string Raw() const { return "-c:tcp://127.0.0.1:" + std::to_string(ports_.Raw); }
  std::string Rfc2217() const { return "-c:rfc2217://localhost:" + std::to_string(ports_.Rfc2217); }

  testkit::TempDir dir_;
  std::optional<testkit::RunningCivsim> civsim_;
  std::unique_ptr<testkit::LocalServer> ser2net_;
  testkit::Ser2netPorts ports_;
};

TEST_F(Ser2netRuns, RawTcpSetsADataModeAndVerifies) {
  StartRadio(19200, 19200);
  const auto run = Civset({Raw(), "-r:IC-7300", "-f:14074", "-m:USB-D", "-i:1", "--verify"});
  EXPECT_EQ(run.Status(), 0) << run.Stdout << run.Stderr;
  EXPECT_TRUE(Has(run.Stdout, "Opening tcp://127.0.0.1:" + std::to_string(ports_.Raw) +
                                  "... Ok\nUsing adress: $94\n"))
      << run.Stdout;
  EXPECT_TRUE(Has(run.Stdout, "Radio reports: 14074.000 kHz USB-D filter 1\n")) << run.Stdout;
  const testkit::CivsimLog log = testkit::StopAndCollect(*civsim_);
  EXPECT_TRUE(Has(log.Text, "frequency 14074000 Hz")) << log.Text;
}

// The first rate tried is 19200 Bd; the radio runs at 9600 Bd, which RFC 2217 sets.
TEST_F(Ser2netRuns, Rfc2217FindsTheRateAndTheRadio) {
  StartRadio(9600, 19200);
  const auto run = Civset({Rfc2217(), "-b:auto", "-r:auto", "--query"});
  EXPECT_EQ(run.Status(), 0) << run.Stdout << run.Stderr;
  EXPECT_TRUE(Has(run.Stdout, "Opening rfc2217://localhost:" + std::to_string(ports_.Rfc2217) +
                                  " @auto Bd... Ok\n"))
      << run.Stdout;
  EXPECT_TRUE(Has(run.Stdout, "Found IC-7300 ($94) at 9600 Bd\n")) << run.Stdout;
  EXPECT_TRUE(Has(run.Stdout, "Radio reports: ")) << run.Stdout;
}

TEST_F(Ser2netRuns, Rfc2217ScanAndTraceOfTheSettings) {
  StartRadio(9600, 19200);
  const auto run = Civset({Rfc2217(), "--scan", "--trace"});
  EXPECT_EQ(run.Status(), 0) << run.Stdout << run.Stderr;
  EXPECT_TRUE(Has(run.Stdout, "Found IC-7300 ($94) at 9600 Bd\n")) << run.Stdout;
  EXPECT_TRUE(Has(run.Stderr, " ms RFC 2217: baud rate 9600\n")) << run.Stderr;
}

TEST_F(Ser2netRuns, RadioLostMidRunFailsAsALostDevice) {
  StartRadio(19200, 19200);
  ASSERT_TRUE(civsim_);
  // civsim hangs up after the frequency frame: ser2net closes the connection.
  civsim_.reset();
  const std::string link = dir_.Path() + "/radio2";
  civsim_ = testkit::StartTracedCivsim(
      {"--model", "IC-7300", "--baud", "19200", "--link", link, "--hangup-after", "1"});
  std::string error;
  ser2net_ = testkit::StartSer2net(link, 19200, dir_.Path(), ports_, error);
  ASSERT_TRUE(ser2net_) << error;
  const auto run = Civset({Raw(), "-b:19200", "-r:IC-7300", "-f:14074", "-m:USB", "--verify"});
  EXPECT_NE(run.Status(), 0) << run.Stdout << run.Stderr;
  EXPECT_FALSE(Has(run.Stdout, "Radio reports")) << run.Stdout;
}

TEST(NetworkRuns, RefusedConnectionFailsAsAPortThatCannotBeOpened) {
  const std::string port = std::to_string(testkit::FreeTcpPort());
  for (const std::string target : {"tcp", "rfc2217", "rigctld"}) {
    SCOPED_TRACE(target);
    const auto started = std::chrono::steady_clock::now();
    const auto run = Civset(
        {"-c:" + target + "://127.0.0.1:" + port, "-b:9600", "-r:IC-7300", "-f:14074", "-m:USB"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(run.Status(), 2) << run.Stdout << run.Stderr;
    EXPECT_TRUE(Has(run.Stdout, "FAILED!\n")) << run.Stdout;
    // No hint that takes the address for a device named without its folder.
    EXPECT_FALSE(Has(run.Stderr, "/dev/")) << run.Stderr;
    EXPECT_TRUE(Has(run.Stdout + run.Stderr,
                    "No connection could be made because the target machine actively "
                    "refused it."))
        << run.Stdout + run.Stderr;
  }
}

// A server that takes the connection and then says nothing: RFC 2217's negotiation and
// rigctld's first answer are bounded.
TEST(NetworkRuns, ServerThatNeverAnswersFailsWithinItsWaits) {
  const platform::net::NetService service;
  platform::net::NetError error;
  auto listener = platform::net::TcpListener::Listen(service, "127.0.0.1", 0, 4, error);
  ASSERT_TRUE(listener) << error.Text;
  const std::string port = std::to_string(listener->Port());
  for (const std::string target : {"rfc2217", "rigctld"}) {
    SCOPED_TRACE(target);
    const auto started = std::chrono::steady_clock::now();
    const auto run = Civset(
        {"-c:" + target + "://127.0.0.1:" + port, "-b:9600", "-r:IC-7300", "-f:14074", "-m:USB"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 8s);
    EXPECT_EQ(run.Status(), 2) << run.Stdout << run.Stderr;
    EXPECT_TRUE(Has(run.Stdout, "FAILED!\n")) << run.Stdout;
  }
}

TEST(NetworkRuns, ValidationOfTheForms) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"-c:rigctld://localhost", "-f:14074", "-m:$12"}, "Mode not available through rigctld!"},
      {{"-c:rigctld://localhost", "--scan"},
       "--scan, -b:auto and -r:auto do not apply to rigctld!"},
      {{"-c:rigctld://localhost", "-b:auto", "-f:14074", "-m:USB"},
       "--scan, -b:auto and -r:auto do not apply to rigctld!"},
      {{"-c:rfc2217://localhost:4000", "-r:IC-7300", "-f:14074", "-m:USB"}, "Baudrate invalid!"},
      {{"-c:tcp://localhost", "-b:9600", "-r:IC-7300", "-f:14074", "-m:USB"},
       "Comport number invalid!"},
      {{"-c:ftp://localhost:21", "-b:9600", "-r:IC-7300", "-f:14074", "-m:USB"},
       "Comport number invalid!"},
      {{"-c:tcp://localhost:4000", "-f:14074", "-m:USB"}, "Adress or Rig invalid!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const auto run = Civset(c.args);
    EXPECT_EQ(run.Status(), kBadRigctld) << run.Stdout << run.Stderr;
    EXPECT_TRUE(Has(run.Stdout + run.Stderr, c.line)) << run.Stdout + run.Stderr;
  }
}

// The cases that fail against a version today, for faults of the client.
constexpr testkit::RigctldFault kKnownFaults[] = {
    {testkit::RigctldVersion::kHamlib47, "SetsAnIc7300ToADataModeAndVerifies",
     "its \\dump_caps writes the filter lists with a leading blank: \"Filter 1 not available "
     "through rigctld for this mode!\" (status 1) after F was already accepted"},
    {testkit::RigctldVersion::kDebian, "SetsThroughAPasswordProtectedRigctld",
     "rigctld:// sends no \\password: every command with arguments is answered RPRT -19"},
    {testkit::RigctldVersion::kHamlib47, "SetsThroughAPasswordProtectedRigctld",
     "rigctld:// sends no \\password: every command with arguments is answered RPRT -19"},
};

// Each against Debian's rigctld and against Hamlib 4.7.2's (where it is at hand).
class RigctldRuns : public testing::TestWithParam<testkit::RigctldVersion> {
 protected:
  void SetUp() override {
    std::string why_not;
    if (!testkit::FindRigctld(GetParam(), why_not)) GTEST_SKIP() << why_not;
    if (const auto fault = testkit::KnownRigctldFault(GetParam(), kKnownFaults)) {
      GTEST_SKIP() << *fault;
    }
  }
  // civsim as `model` behind rigctld as Hamlib's `hamlib_model`, at 19200 Bd.
  void StartRadio(const std::string& model, int hamlib_model, std::vector<std::string> extra = {},
                  std::vector<std::string> rigctld_extra = {},
                  std::optional<std::string> password = std::nullopt) {
    const std::string link = dir_.Path() + "/radio";
    civsim_ = testkit::StartTracedCivsim(
        testkit::Plus({"--model", model, "--baud", "19200", "--link", link}, extra));
    std::string error;
    rigctld_ = testkit::StartRigctld(
        {.Version = GetParam(),
         .Args = testkit::Plus({"-m", std::to_string(hamlib_model), "-r", link, "-s", "19200"},
                               rigctld_extra),
         .Password = std::move(password)},
        port_, error);
    ASSERT_TRUE(rigctld_) << error;
  }
  std::string Target() const { return "-c:rigctld://localhost:" + std::to_string(port_); }

  testkit::TempDir dir_;
  std::optional<testkit::RunningCivsim> civsim_;
  std::unique_ptr<testkit::LocalServer> rigctld_;
  std::uint16_t port_ = 0;
};

TEST_P(RigctldRuns, SetsAnIc7300ToADataModeAndVerifies) {
  for (const bool vfo_mode : {false, true}) {
    SCOPED_TRACE(vfo_mode ? "rigctld -o" : "rigctld");
    StartRadio("IC-7300", 3073, {},
               vfo_mode ? std::vector<std::string>{"-o"} : std::vector<std::string>{});
    const auto run = Civset({Target(), "-f:14074", "-m:USB-D", "-i:1", "--verify", "--trace"});
    EXPECT_EQ(run.Status(), 0) << run.Stdout << run.Stderr;
    EXPECT_TRUE(
        Has(run.Stdout, "Opening rigctld://localhost:" + std::to_string(port_) + "... Ok\n"))
        << run.Stdout;
    EXPECT_TRUE(Has(run.Stdout, "Radio reports: 14074.000 kHz USB-D passband ")) << run.Stdout;
    EXPECT_TRUE(Has(run.Stderr, vfo_mode ? "> F currVFO 14074000" : "> F 14074000")) << run.Stderr;
    EXPECT_TRUE(Has(run.Stderr, "< RPRT 0")) << run.Stderr;
    rigctld_.reset();
    const testkit::CivsimLog log = testkit::StopAndCollect(*civsim_);
    EXPECT_TRUE(Has(log.Text, "frequency 14074000 Hz")) << log.Text;
    EXPECT_TRUE(Has(log.Text, "FE FE 94 E0 26 00 01 01 01 FD")) << log.Text;
  }
}

TEST_P(RigctldRuns, SetsAnIc756ProsFilterAndDataModeOff) {
  StartRadio("IC-756Pro", 3027);
  const auto run = Civset({Target(), "-r:IC-756Pro", "-f:7074", "-m:LSB", "-i:3", "--verify"});
  EXPECT_EQ(run.Status(), 0) << run.Stdout << run.Stderr;
  EXPECT_TRUE(Has(run.Stdout, "Radio reports: 7074.000 kHz LSB passband ")) << run.Stdout;
  rigctld_.reset();
  const testkit::CivsimLog log = testkit::StopAndCollect(*civsim_);
  EXPECT_TRUE(Has(log.Text, "FE FE 5C E0 06 00 03 FD")) << log.Text;
}

TEST_P(RigctldRuns, QueryReportsThePassband) {
  StartRadio("IC-7300", 3073);
  const auto run = Civset({Target(), "--query"});
  EXPECT_EQ(run.Status(), 0) << run.Stdout << run.Stderr;
  EXPECT_TRUE(
      std::regex_search(run.Stdout, std::regex("Radio reports: [0-9]+\\.[0-9]{3} kHz [A-Z-]+ "
                                               "passband [0-9]+ Hz\n")))
      << run.Stdout;
}

TEST_P(RigctldRuns, RadiosNgIsStatus4) {
  StartRadio("IC-7300", 3073, {"--ng"});
  const auto run = Civset({Target(), "-f:14074", "-m:USB"});
  EXPECT_EQ(run.Status(), 4) << run.Stdout << run.Stderr;
  EXPECT_TRUE(Has(run.Stdout, testkit::kNgLine)) << run.Stdout;
}

TEST_P(RigctldRuns, SetsTheDummyRadio) {
  std::uint16_t port = 0;
  std::string error;
  const auto rigctld =
      testkit::StartRigctld({.Version = GetParam(), .Args = {"-m", "1"}}, port, error);
  ASSERT_TRUE(rigctld) << error;
  const auto run =
      Civset({"-c:rigctld://127.0.0.1:" + std::to_string(port), "-f:14195", "-m:CW-R", "--verify"});
  EXPECT_EQ(run.Status(), 0) << run.Stdout << run.Stderr;
  EXPECT_TRUE(Has(run.Stdout, "Radio reports: 14195.000 kHz CW-R passband ")) << run.Stdout;
}

// A rigctld that asks for a password (-A): civset takes it as for icom:// (here from
// CIVSET_PASSWORD) and gives it first.
TEST_P(RigctldRuns, SetsThroughAPasswordProtectedRigctld) {
  StartRadio("IC-7300", 3073, {}, {}, "SECRET");
  testkit::ProcessOptions options = testkit::CivsetOptions(
      {Target(), "-f:14074", "-m:USB", "--verify", "--batch"}, "/nonexistent");
  options.Env.emplace_back("CIVSET_PASSWORD", "SECRET");
  const auto run = testkit::RunProcess(testkit::CivsetPath(), options);
  EXPECT_EQ(run.Status(), 0) << run.Stdout << run.Stderr;
  EXPECT_TRUE(Has(run.Stdout, "Radio reports: 14074.000 kHz USB passband ")) << run.Stdout;
}

INSTANTIATE_TEST_SUITE_P(Versions, RigctldRuns, testing::ValuesIn(testkit::kRigctldVersions),
                         testkit::RigctldVersionParamName);

// Another process (this test) holds the radio's port open: the warning names it, and the
// run goes on. civsim itself, the far end of its pseudo-terminal, is not named.
TEST(HeldPort, WarningNamesTheOtherProgram) {
  testkit::RunningCivsim civsim = testkit::StartTracedCivsim({"--model", "IC-756Pro"});
  const platform::posix::UniqueFd held(::open(civsim.line_path.c_str(), O_RDWR | O_NOCTTY));
  ASSERT_TRUE(held.get() >= 0);
  std::string comm;
  std::getline(std::ifstream("/proc/self/comm"), comm);
  const auto run = Civset(testkit::Plus(testkit::TypicalArgs({}), {"-c:" + civsim.line_path}));
  EXPECT_TRUE(Has(run.Stderr, "Warning: " + civsim.line_path + " is also open in " + comm +
                                  " (pid " + std::to_string(::getpid()) +
                                  "); to share the radio use -c:rigctld://localhost:4532\n"))
      << run.Stderr;
  EXPECT_FALSE(Has(run.Stderr, "civsim")) << run.Stderr;
  EXPECT_TRUE(Has(run.Stdout, "Using adress: $5C\n")) << run.Stdout;
}

}  // namespace
