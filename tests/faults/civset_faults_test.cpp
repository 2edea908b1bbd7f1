// civset against civsim when things go wrong: the radio vanishing mid-run, a port that is
// already in use, junk on the line, two runs at once and a radio that answers slowly.
// Every run must end, with "Done." and exit status 0, and say what happened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "radiolink/Codec.h"
#include "tests/kit/case_name.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/pty_pair.h"

namespace {

using namespace testkit;
using testkit::PrintTo;  // found for the cases declared here
using namespace std::chrono_literals;

const std::string kDone = "Done.\n";
const std::string kPortFailed =
    "FAILED!\nError with COM port, aborting, no data written to radio.\nDone.\n";

const std::vector<std::string> kBothFrames{kFreqFrame, kModeFrame};

// The run ended by itself with exit status 0; its output without the banner and the
// receive events.
std::string Transcript(const ProcessResult& run) {
  EXPECT_FALSE(run.TimedOut) << "civset hung";
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  return WithoutReceiveEvents(AfterBanner(run.Stdout));
}

TEST(Faults, TheRadioVanishingBetweenTheFramesEndsTheRunWithAnError) {
  // civsim closes its pseudo-terminal once the set-frequency frame is in.
  const auto outcome = RunAgainstCivsim({"--hangup-after", "1"}, TypicalArgs());
  EXPECT_EQ(Transcript(outcome.Civset), kOpened + kTimeoutLine + kDone);
  EXPECT_NE(outcome.Civset.Stderr.find("The device is not connected."), std::string::npos)
      << outcome.Civset.Stderr;
  EXPECT_EQ(FramesOf(outcome), std::vector<std::string>{kFreqFrame});
}

// The test plays the radio, and answers the first run's frequency frame only once the
// second run has ended: the first run holds the port all that time, however slowly a busy
// machine starts the second. Its answer wait (1000 ms) is the only bound on that.
TEST(Faults, ASecondCivsetOnAPortInUseIsDeniedAndTheFirstRunIsUnharmed) {
  const PtyPair radio;
  const auto next_frame = [&radio] {
    const std::string frame = radio.ReceiveUntil("\xFD");
    return radiolink::HexBytes(
        std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()));
  };
  const std::string ok("\xFE\xFE\xE0\x5C\xFB\xFD");
  Process first(CivsetPath(), CivsetOptions(TypicalArgs(), radio.DevicePath()));
  ASSERT_EQ(next_frame(), kFreqFrame) << "the first civset sent no frequency";

  const auto second = RunCivset(TypicalArgs({"-f:7000"}), radio.DevicePath());
  EXPECT_EQ(Transcript(second), "Opening COM1 @9600 Bd... " + kPortFailed);
  EXPECT_NE(second.Stderr.find("Access is denied."), std::string::npos) << second.Stderr;
  EXPECT_TRUE(second.Stderr.ends_with(
      "Hint: the user needs to be in the group dialout (or the port is in use).\n"))
      << second.Stderr;

  radio.Send(ok);
  EXPECT_EQ(next_frame(), kModeFrame);
  radio.Send(ok);
  const auto first_run = first.Wait(Within(10s));
  EXPECT_EQ(Transcript(first_run), kOpened + kDone);
  EXPECT_EQ(first_run.Stderr, "");
  EXPECT_TRUE(radio.NothingToReceive()) << "the second civset wrote to the line";
}

TEST(Faults, TwoRunsOnTwoPortsAtOnceKeepToTheirOwnRadios) {
  auto pro = StartTracedCivsim({"--model", "IC-756Pro", "--latency", "300,100"});
  auto ic735 = StartTracedCivsim({"--model", "IC-735", "--latency", "300,100"});
  ProcessOptions to_ic735 =
      CivsetOptions({"-c:2", "-b:9600", "-f:7050", "-m:L", "-i:1", "-r:IC-735"}, "");
  to_ic735.Env = {{"COM2", ic735.line_path}};

  Process run_pro(CivsetPath(), CivsetOptions(TypicalArgs(), pro.line_path));
  Process run_ic735(CivsetPath(), to_ic735);
  EXPECT_EQ(Transcript(run_pro.Wait(Within(10s))), kOpened + kDone);
  EXPECT_EQ(Transcript(run_ic735.Wait(Within(10s))),
            "Opening COM2 @9600 Bd... Ok\nUsing adress: $04\n" + kDone);

  const auto pro_log = StopAndCollect(pro);
  const auto ic735_log = StopAndCollect(ic735);
  EXPECT_EQ(FramesOf(pro_log), kBothFrames);
  EXPECT_EQ(pro_log.State,
            (std::vector<std::string>{"frequency 14195000 Hz", "mode USB filter 2"}));
  EXPECT_EQ(FramesOf(ic735_log),
            (std::vector<std::string>{"FE FE 04 E0 05 00 00 05 07 FD", "FE FE 04 E0 06 00 01 FD"}));
  EXPECT_EQ(ic735_log.State,
            (std::vector<std::string>{"frequency 7050000 Hz", "mode LSB filter 1"}));
}

// ----- junk on the line

struct JunkCase {
  std::string name;
  std::vector<std::string> Civsim;
  bool Refusing = false;  // the radio answers NG
};

class JunkOnTheLine : public testing::TestWithParam<JunkCase> {};

TEST_P(JunkOnTheLine, EachFrameGoesOnceAndTheAnswerIsJudgedRight) {
  const JunkCase& c = GetParam();
  const auto outcome = RunAgainstCivsim(c.Civsim, TypicalArgs());
  EXPECT_EQ(Transcript(outcome.Civset), kOpened + (c.Refusing ? kNgLine : "") + kDone);
  EXPECT_EQ(outcome.Civset.Stderr, "");
  EXPECT_EQ(FramesOf(outcome), kBothFrames);
  if (!c.Refusing) {
    EXPECT_EQ(outcome.Civsim.State,
              (std::vector<std::string>{"frequency 14195000 Hz", "mode USB filter 2"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, JunkOnTheLine,
    testing::Values(
        // Random bytes, a broken preamble and another radio's broadcast before each reply.
        JunkCase{"RandomNoise", {"--noise", "--seed", "1"}},
        JunkCase{"RandomNoiseAtLinePace", {"--noise", "--seed", "2", "--pace"}},
        JunkCase{"StormOfPreambles", {"--junk", "storm"}},
        // 257 data bytes fill the record; the frame is dropped and the reply still read.
        JunkCase{"FrameOf300BytesWithoutEnd", {"--junk", "long", "--pace"}},
        // OK and NG of another radio, our radio's NG to another controller.
        JunkCase{"FramesOfOtherStations", {"--junk", "foreign", "--pace"}},
        // Broadcasts keep a paced line busy: the frames wait for a gap, not for ever.
        JunkCase{"TransceiveBroadcastsFillTheLine", {"--transceive", "11", "--pace"}},
        JunkCase{"EverythingOnAnEchoingBus",
                 {"--noise", "--seed", "3", "--junk", "storm,long,foreign", "--echo",
                  "--transceive", "20"}},
        JunkCase{"EverythingBeforeARefusal",
                 {"--noise", "--seed", "4", "--junk", "foreign,storm,long", "--ng"},
                 true}),
    CaseName());

// ----- a slow radio

struct SlowCase {
  std::string name;
  const char* Latency;  // ms, before each answer: the frequency's, the mode's
  bool Answered;        // both answers arrive within their waits
  long MinGapMs;        // between the two frames
  long MaxGapMs;
};

class SlowRadio : public testing::TestWithParam<SlowCase> {};

TEST_P(SlowRadio, EachWaitEndsWithItsAnswerOrItsTime) {
  const SlowCase& c = GetParam();
  const auto outcome = RunAgainstCivsim({"--latency", c.Latency}, TypicalArgs());
  EXPECT_EQ(Transcript(outcome.Civset), kOpened + (c.Answered ? "" : kTimeoutLine) + kDone);
  const auto& frames = outcome.Civsim.Frames;
  ASSERT_EQ(FramesOf(outcome), kBothFrames);
  const long gap = frames[1].Ms - frames[0].Ms;
  EXPECT_GE(gap, c.MinGapMs);
  EXPECT_LT(gap, c.MaxGapMs);
}

// The set-frequency answer is waited for up to 1000 ms, the set-mode answer up to 500 ms.
// An answer in time comes a few hundred milliseconds before its wait ends, one too late a
// few hundred after it, so that a busy machine does not move it across.
INSTANTIATE_TEST_SUITE_P(
    Faults, SlowRadio,
    testing::Values(SlowCase{"BothAnswersJustInTime", "600,200", true, 600, 1000},
                    SlowCase{"ModeAnswerJustTooLate", "200,800", false, 200, 1000},
                    // The mode frame follows the frequency answer, before its wait is up.
                    SlowCase{"FrequencyAnswerJustInTime", "700,800", false, 700, 1000},
                    // The mode frame goes when the frequency's wait is up; the late OK
                    // comes within the mode's wait and is not taken for its answer.
                    SlowCase{"FrequencyAnswerJustTooLate", "1300", false, 800, 1300}),
    CaseName());

}  // namespace
