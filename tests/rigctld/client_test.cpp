// The rigctld client against Hamlib's rigctld on 127.0.0.1, Debian's 4.5.4 and 4.7.2: the
// dummy radio (-m 1) for the protocol alone, in both VFO modes; rigctld in front of civsim
// as an IC-7300 and an IC-756Pro, where civsim's trace shows the CI-V bytes rigctld sends;
// and servers that do not serve.
#include "rigctld/Client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/kit/civsim.h"
#include "tests/kit/ports.h"
#include "tests/kit/rigctld_versions.h"
#include "tests/kit/servers.h"
#include "tests/kit/temp_dir.h"

namespace rigctld {
namespace {

using namespace std::chrono_literals;
using testkit::RunningCivsim;
using testkit::TempDir;

Clock::time_point Within(std::chrono::milliseconds wait) {
  return Clock::now() + wait;
}

// The cases that fail against a version today, for faults of the client.
constexpr testkit::RigctldFault kKnownFaults[] = {
    {testkit::RigctldVersion::kHamlib47, "SetsAnIc7300AndReadsItBack",
     "its \\dump_caps writes the mode lists with a leading blank, and ReadBandwidths answers "
     "Malformed"},
};

class RigctldClient : public testing::TestWithParam<testkit::RigctldVersion> {
 protected:
  void SetUp() override {
    std::string why_not;
    if (!testkit::FindRigctld(GetParam(), why_not)) GTEST_SKIP() << why_not;
    if (const auto fault = testkit::KnownRigctldFault(GetParam(), kKnownFaults)) {
      GTEST_SKIP() << *fault;
    }
  }

  void StartRigctld(std::vector<std::string> args) {
    std::string error;
    rigctld_ =
        testkit::StartRigctld({.Version = GetParam(), .Args = std::move(args)}, port_, error);
    ASSERT_TRUE(rigctld_) << error;
    client_ = std::make_unique<TRigctldClient>(service_, net::THostPort{"localhost", port_});
    client_->SetTrace([this](bool sent, const std::string& line) {
      trace_.push_back((sent ? "> " : "< ") + line);
    });
  }

  // civsim as `model`, and rigctld as Hamlib's `hamlib_model` in front of it, at 19200 Bd.
  void StartRadio(const std::string& model, int hamlib_model,
                  std::vector<std::string> civsim_args = {}) {
    const std::string link = dir_.Path() + "/radio";
    civsim_args.insert(civsim_args.end(),
                       {"--model", model, "--baud", "19200", "--trace", "--link", link});
    civsim_ = testkit::StartCivsim(civsim_args);
    StartRigctld({"-m", std::to_string(hamlib_model), "-r", link, "-s", "19200"});
  }

  // Skips civsim's lines up to one that ends with `text`.
  bool RadioSays(const std::string& text) {
    const auto deadline = testkit::Within(5s);
    while (auto line = civsim_->process->NextLine(deadline)) {
      if (line->ends_with(text)) return true;
    }
    return false;
  }

  bool Traced(const std::string& line) const {
    return std::find(trace_.begin(), trace_.end(), line) != trace_.end();
  }

  platform::net::NetService service_;
  TempDir dir_;
  std::optional<RunningCivsim> civsim_;
  std::unique_ptr<testkit::LocalServer> rigctld_;
  std::uint16_t port_ = 0;
  std::vector<std::string> trace_;
  // Goes first: it says goodbye to rigctld, and into the trace.
  std::unique_ptr<TRigctldClient> client_;
};

TEST_P(RigctldClient, SetsAndReadsTheDummyRadioInBothVfoModes) {
  for (const bool vfo_mode : {false, true}) {
    SCOPED_TRACE(vfo_mode ? "rigctld -o" : "rigctld");
    std::vector<std::string> args = {"-m", "1"};
    if (vfo_mode) args.push_back("-o");
    StartRigctld(args);
    ASSERT_EQ(client_->Connect(), TStatus::Ok) << client_->Error().Text;
    EXPECT_EQ(client_->VfoMode(), vfo_mode);

    EXPECT_EQ(client_->SetFrequency(14074000, Within(1s)), TStatus::Ok);
    std::int64_t hz = 0;
    EXPECT_EQ(client_->ReadFrequency(hz, Within(1s)), TStatus::Ok);
    EXPECT_EQ(hz, 14074000);
    EXPECT_EQ(client_->SetMode("CWR", 500, Within(1s)), TStatus::Ok);
    std::string token;
    std::int32_t passband = 0;
    EXPECT_EQ(client_->ReadMode(token, passband, Within(1s)), TStatus::Ok);
    EXPECT_EQ(token, "CWR");
    EXPECT_EQ(passband, 500);
    // The dummy's mode list has no data modes: nothing is sent.
    EXPECT_EQ(client_->SetMode("PKTUSB", 0, Within(1s)), TStatus::NotOffered);
    EXPECT_FALSE(Traced(vfo_mode ? "> M currVFO PKTUSB 0" : "> M PKTUSB 0"));
    EXPECT_TRUE(Traced(vfo_mode ? "> F currVFO 14074000" : "> F 14074000"));
    client_->Close();
    EXPECT_TRUE(Traced("> q"));
    rigctld_.reset();
    trace_.clear();
  }
}

TEST_P(RigctldClient, SetsAnIc7300AndReadsItBack) {
  StartRadio("IC-7300", 3073);
  EXPECT_EQ(client_->SetFrequency(14074000, Within(1s)), TStatus::Ok);
  EXPECT_TRUE(RadioSays("frequency 14074000 Hz"));

  std::map<std::string, TBandwidths, std::less<>> bandwidths;
  ASSERT_EQ(client_->ReadBandwidths(bandwidths), TStatus::Ok);
  const auto passband = PassbandForFilter(1, bandwidths["PKTUSB"]);
  ASSERT_EQ(passband, 3000);
  EXPECT_EQ(client_->SetMode("PKTUSB", *passband, Within(1s)), TStatus::Ok);
  EXPECT_TRUE(RadioSays("FE FE 94 E0 26 00 01 01 01 FD"));
  EXPECT_TRUE(RadioSays("mode USB-D filter 1"));

  std::int64_t hz = 0;
  EXPECT_EQ(client_->ReadFrequency(hz, Within(1s)), TStatus::Ok);
  EXPECT_EQ(hz, 14074000);
  std::string token;
  std::int32_t read_passband = 0;
  EXPECT_EQ(client_->ReadMode(token, read_passband, Within(1s)), TStatus::Ok);
  EXPECT_EQ(token, "PKTUSB");
  // The IC-7300 has no WFM; rigctld would send it all the same.
  EXPECT_EQ(client_->SetMode("WFM", 0, Within(1s)), TStatus::NotOffered);
}

// The passband rule of rigctld/Protocol.h, held against the bytes rigctld sends.
TEST_P(RigctldClient, PassbandsSelectTheIc756ProsFilters) {
  StartRadio("IC-756Pro", 3027);
  std::map<std::string, TBandwidths, std::less<>> bandwidths;
  ASSERT_EQ(client_->ReadBandwidths(bandwidths), TStatus::Ok);
  for (const std::uint8_t filter : {3, 1, 2}) {
    const auto passband = PassbandForFilter(filter, bandwidths["USB"]);
    ASSERT_TRUE(passband);
    EXPECT_EQ(client_->SetMode("USB", *passband, Within(1s)), TStatus::Ok);
    EXPECT_TRUE(RadioSays("FE FE 5C E0 06 01 0" + std::to_string(filter) + " FD")) << *passband;
  }
  // No filter: no filter byte, the radio's default.
  EXPECT_EQ(client_->SetMode("LSB", 0, Within(1s)), TStatus::Ok);
  EXPECT_TRUE(RadioSays("FE FE 5C E0 06 00 FD"));
  // Hamlib knows no data modes for the IC-756Pro.
  EXPECT_EQ(client_->SetMode("PKTUSB", 0, Within(1s)), TStatus::NotOffered);
}

TEST_P(RigctldClient, NgFromTheRadioIsRejected) {
  StartRadio("IC-7300", 3073, {"--ng"});
  EXPECT_EQ(client_->SetFrequency(7074000, Within(1s)), TStatus::Rejected);
  EXPECT_EQ(client_->Code(), kRejected);
  EXPECT_TRUE(Traced("< RPRT -9"));
}

INSTANTIATE_TEST_SUITE_P(Versions, RigctldClient, testing::ValuesIn(testkit::kRigctldVersions),
                         testkit::RigctldVersionParamName);

TEST(RigctldServers, RefusedAndSilentServers) {
  platform::net::NetService service;
  TRigctldClient refused(service, {"127.0.0.1", testkit::FreeTcpPort()});
  EXPECT_EQ(refused.Connect(), TStatus::Lost);
  EXPECT_EQ(refused.Error().Code, platform::net::kConnectionRefused);

  // A listener that never accepts: the connection is made, "\chk_vfo" never answered.
  platform::net::NetError error;
  auto silent = platform::net::TcpListener::Listen(service, "127.0.0.1", 0, 4, error);
  ASSERT_TRUE(silent) << error.Text;
  TRigctldClient client(service, {"127.0.0.1", silent->Port()});
  const auto start = Clock::now();
  EXPECT_EQ(client.SetFrequency(7074000, Within(1s)), TStatus::NoAnswer);
  EXPECT_GE(Clock::now() - start, kVfoCheckWait);
  EXPECT_FALSE(client.Connected());
}

}  // namespace
}  // namespace rigctld
