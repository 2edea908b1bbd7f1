// civset across the network against the project's own fault peer (fault_peer.h): what
// wfserver cannot be made to do. Each case runs civset itself, so the line, the link and
// the front end answer for what the user reads and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/icomlan/fault_peer.h"
#include "tests/kit/case_name.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/hex.h"
#include "tests/kit/process.h"

namespace {

using namespace std::chrono_literals;
using testkit::FakeRadio;
using testkit::FaultPeer;
using testkit::PeerFaults;
using testkit::PrintTo;
using testkit::ProcessResult;

// How often `frames` stand in `heard`.
int TimesHeard(const icomlan::Bytes& heard, const icomlan::Bytes& frames) {
  int times = 0;
  for (auto at = heard.begin();;) {
    at = std::search(at, heard.end(), frames.begin(), frames.end());
    if (at == heard.end()) return times;
    ++times;
    ++at;
  }
}

ProcessResult RunCivset(const FaultPeer& peer, std::vector<std::string> extra = {}) {
  testkit::ProcessOptions options;
  options.Args = {"-c:icom://user@127.0.0.1:" + std::to_string(peer.ControlPort()),
                  "-f:7074",
                  "-m:USB",
                  "-r:IC-705",
                  "--batch",
                  "--no-config"};
  options.Args.insert(options.Args.end(), extra.begin(), extra.end());
  options.Env = {{"CIVSET_PASSWORD", "secret"}};
  options.Timeout = 20s;
  // ICOM_FAULTS_TRACE=1: civset's trace (the session's packets) in each failure's output.
  if (std::getenv("ICOM_FAULTS_TRACE") != nullptr) {
    options.Args.push_back("--trace");
    options.Stderr = testkit::ErrorOutput::kWithOutput;
  }
  return testkit::RunProcess(testkit::CivsetPath(), options);
}

// The frames of a set run as the radio must hear them, once each: frequency and mode.
const std::string kSetFrames = "FE FE A4 E0 05 00 40 07 07 00 FD FE FE A4 E0 06 01 FD";

struct RefusalCase {
  std::string Name;
  void (*Setup)(FakeRadio&);
  int Status;
  std::string Line;
  std::chrono::milliseconds Bound;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// The radio refuses or does not answer: a clear line, its exit status, within its bound, and
// no CI-V frame reaches the radio.
TEST_P(RefusalTest, SaysWhyAndEndsInTime) {
  const RefusalCase& c = GetParam();
  FakeRadio radio;
  c.Setup(radio);
  FaultPeer peer(radio, {});
  const ProcessResult result = RunCivset(peer);
  EXPECT_EQ(result.Status(), c.Status) << result.Stdout;
  EXPECT_NE(result.Stdout.find(c.Line), std::string::npos) << result.Stdout;
  EXPECT_LT(result.WallMs, c.Bound.count()) << result.Stdout;
  EXPECT_TRUE(peer.CivHeard().empty());
}

INSTANTIATE_TEST_SUITE_P(
    IcomFaults, RefusalTest,
    ::testing::Values(
        RefusalCase{"RefusedLogin", [](FakeRadio& r) { r.LoginError = icomlan::kErrorBadLogin; }, 8,
                    "FAILED!\nError: The radio refused the user name or password.\nDone.\n",
                    3000ms},
        RefusalCase{"RefusedToken", [](FakeRadio& r) { r.ConfirmAnswer = 0xFFFFFFFF; }, 2,
                    "Error: The session with the radio at icom://user@127.0.0.1:", 3000ms},
        RefusalCase{"Busy",
                    [](FakeRadio& r) {
                      r.StatusError = 0xFFFFFFFF;
                      r.HeldBy = "shack-pc";
                    },
                    2, "is busy with another user (the radio is in use by shack-pc).", 3000ms},
        RefusalCase{"NeverAnswers", [](FakeRadio& r) { r.Mute = true; }, 2,
                    "Error: No answer from a radio at icom://user@127.0.0.1:", 9000ms}),
    testkit::CaseName());

struct LossyCase {
  std::string Name;
  PeerFaults Faults;
};

class LossyTest : public ::testing::TestWithParam<LossyCase> {};

// Datagrams lost, repeated, reordered or asked for again: the run sets the radio all the
// same, and the radio hears each frame once.
TEST_P(LossyTest, SetsTheRadioOnce) {
  FaultPeer peer(FakeRadio{}, GetParam().Faults);
  const ProcessResult result = RunCivset(peer);
  EXPECT_EQ(result.Status(), 0) << result.Stdout;
  EXPECT_EQ(TimesHeard(peer.CivHeard(), testkit::Hex(kSetFrames)), 1) << result.Stdout;
  // The goodbye went out: the token given back.
  EXPECT_GE(peer.TokensOfType(icomlan::kTokenGiveBack), 1u);
}

INSTANTIATE_TEST_SUITE_P(IcomFaults, LossyTest,
                         ::testing::Values(LossyCase{"DropsEveryThird", {.DropEvery = 3}},
                                           LossyCase{"Repeats", {.Repeat = true}},
                                           LossyCase{"Reorders", {.Reorder = true}},
                                           LossyCase{"AsksForEachFrameAgain", {.AskResend = true}}),
                         testkit::CaseName());

// The radio goes silent in the middle of the run: the missing answer is reported in its
// time, then why, and the run ends.
TEST(IcomFaultsTest, ARadioThatStopsMidRunIsReported) {
  FaultPeer peer(FakeRadio{}, {.SilentAfterCivFrames = 2});  // the check, then the frequency
  const ProcessResult result = RunCivset(peer);
  EXPECT_EQ(result.Status(), 3) << result.Stdout;
  EXPECT_NE(result.Stdout.find(testkit::kTimeoutLine), std::string::npos) << result.Stdout;
  EXPECT_LT(result.WallMs, 9000) << result.Stdout;
}

}  // namespace
