// civset run as a user runs it, with COM1 pointed at civsim's pseudo-terminal: the whole
// standard output, the error box text, and the exact bytes civsim received.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/kit/case_name.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/temp_dir.h"

namespace {

using namespace testkit;
using testkit::PrintTo;  // found for the cases declared here
using namespace std::chrono_literals;

struct RadioCase {
  std::string Name;
  std::vector<std::string> Civsim;
  std::string Stdout;  // after the banner, receive events left out
  bool Answers;        // the radio replies, so there are receive events
  long MinGapMs;       // between the two frames
  long MaxGapMs;
};

class CivsetAgainstRadio : public testing::TestWithParam<RadioCase> {};

TEST_P(CivsetAgainstRadio, SendsBothFramesAndReportsTheAnswer) {
  const RadioCase& c = GetParam();
  const Outcome outcome = RunAgainstCivsim(c.Civsim, TypicalArgs());
  ASSERT_EQ(outcome.Civset.ExitCode, 0) << outcome.Civset.Stderr;
  bool saw_events = false;
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(outcome.Civset.Stdout), &saw_events), c.Stdout);
  EXPECT_EQ(saw_events, c.Answers);
  EXPECT_EQ(outcome.Civset.Stderr, c.Answers ? "" : kScanHint);

  ASSERT_EQ(outcome.Civsim.Frames.size(), 2u);
  EXPECT_EQ(outcome.Civsim.Frames[0].Hex, kFreqFrame);
  EXPECT_EQ(outcome.Civsim.Frames[1].Hex, kModeFrame);
  const long gap = outcome.Civsim.Frames[1].Ms - outcome.Civsim.Frames[0].Ms;
  EXPECT_GE(gap, c.MinGapMs);
  EXPECT_LE(gap, c.MaxGapMs);
}

INSTANTIATE_TEST_SUITE_P(
    Radios, CivsetAgainstRadio,
    testing::Values(
        // An answering radio ends each wait as soon as its OK is in.
        RadioCase{"Answering", {"--model", "IC-756Pro"}, kOpened + "Done.\n", true, 0, 500},
        // A bus that echoes the controller's frames does not disturb the answer.
        RadioCase{"EchoingBus", {"--echo"}, kOpened + "Done.\n", true, 0, 500},
        // A radio answering at the line's pace still answers in time.
        RadioCase{"PacedLine", {"--pace", "--latency", "20"}, kOpened + "Done.\n", true, 0, 500},
        // Silence: each frame gets its full wait, 1000 ms between the two frames.
        RadioCase{"Silent", {"--silent"}, kOpened + kTimeoutLine + "Done.\n", false, 950, 1300},
        RadioCase{"Refusing", {"--ng"}, kOpened + kNgLine + "Done.\n", true, 0, 500}),
    [](const testing::TestParamInfo<RadioCase>& p) { return p.param.Name; });

TEST(CivsetEndToEnd, AnsweredRunSetsTheRadio) {
  const Outcome outcome = RunAgainstCivsim({"--model", "IC-756Pro"}, TypicalArgs());
  EXPECT_EQ(outcome.Civsim.State,
            (std::vector<std::string>{"frequency 14195000 Hz", "mode USB filter 2"}));
}

TEST(CivsetEndToEnd, AFrameJammedOnTheBusIsSentAgain) {
  const Outcome outcome = RunAgainstCivsim({"--jam", "1"}, TypicalArgs());
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(outcome.Civset.Stdout)), kOpened + "Done.\n");
  std::vector<std::string> frames;
  for (const auto& frame : outcome.Civsim.Frames) frames.push_back(frame.Hex);
  EXPECT_EQ(frames, (std::vector<std::string>{kFreqFrame, kFreqFrame, kModeFrame}));
  EXPECT_EQ(outcome.Civsim.State,
            (std::vector<std::string>{"frequency 14195000 Hz", "mode USB filter 2"}));
}

// A slow radio that heard a jammed frame answers both copies; its second OK comes after
// civset took the first. It is no answer to the mode frame: what the radio answers to the
// mode counts. Its answers take 250 ms, which leaves both the copy sent again (within
// about 20 ms of the jam at 115200 Bd) and the mode's answer (awaited for 500 ms) a
// margin of more than 200 ms.
struct JamHeardCase {
  std::string Name;
  std::string Filter;
  std::string Stdout;  // after "Using adress", receive events left out
  int Status;
};

class CivsetJamHeard : public testing::TestWithParam<JamHeardCase> {};

TEST_P(CivsetJamHeard, EachAnswerCountsForItsOwnFrame) {
  const JamHeardCase& c = GetParam();
  const Outcome outcome = RunAgainstCivsim(
      {"--jam-heard", "1", "--latency", "250", "--baud", "115200"},
      {"-c:1", "-b:115200", "-f:14195", "-m:U", c.Filter, "-r:IC-756Pro", "--verify", "--batch"});
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(outcome.Civset.Stdout)),
            "Opening COM1 @115200 Bd... Ok\nUsing adress: $5C\n" + c.Stdout);
  EXPECT_EQ(outcome.Civset.ExitCode, c.Status);
  const std::vector<std::string> frames = FramesOf(outcome);
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0], kFreqFrame);
  EXPECT_EQ(frames[1], kFreqFrame);
}

INSTANTIATE_TEST_SUITE_P(Answers, CivsetJamHeard,
                         testing::Values(
                             // The radio refuses filter 7: once "Done." with status 0.
                             JamHeardCase{"ModeRefused", "-i:7", kNgLine + "Done.\n", 4},
                             JamHeardCase{"ModeTakenAndVerified", "-i:2",
                                          "Radio reports: 14195.000 kHz USB filter 2\nDone.\n", 0}),
                         [](const testing::TestParamInfo<JamHeardCase>& p) {
                           return p.param.Name;
                         });

// -f takes kHz: a frequency that is plainly in MHz for the radio named gets a warning on
// standard error, before the Opening line, and goes to the radio all the same.
TEST(CivsetEndToEnd, AFrequencyOutsideTheModelsRangesIsWarnedOfAndSent) {
  auto civsim = StartTracedCivsim({"--model", "IC-7300", "--baud", "115200"});
  ProcessOptions options =
      CivsetOptions({"-c:1", "-b:115200", "-f:14.074", "-m:CW", "-i:1", "-r:IC-7300", "--batch"},
                    civsim.line_path);
  options.Stderr = ErrorOutput::kWithOutput;
  const ProcessResult result = RunProcess(CivsetPath(), options);
  const CivsimLog log = StopAndCollect(civsim);
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(result.Stdout)),
            "Warning: 14.074 kHz is outside the IC-7300's ranges; -f takes kHz\n"
            "Opening COM1 @115200 Bd... Ok\nUsing adress: $94\n" +
                kNgLine + "Done.\n");
  EXPECT_EQ(result.ExitCode, 4);  // the radio refuses 14 074 Hz
  EXPECT_EQ(FramesOf(log), (std::vector<std::string>{"FE FE 94 E0 05 74 40 01 00 00 FD",
                                                     "FE FE 94 E0 06 03 01 FD"}));
}

TEST(CivsetEndToEnd, FourByteFrequencyForTheIc735) {
  std::vector<std::string> args = TypicalArgs();
  args.back() = "-r:IC-735";
  const Outcome outcome = RunAgainstCivsim({"--model", "IC-735"}, args);
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(outcome.Civset.Stdout)),
            "Opening COM1 @9600 Bd... Ok\nUsing adress: $04\nDone.\n");
  ASSERT_EQ(outcome.Civsim.Frames.size(), 2u);
  EXPECT_EQ(outcome.Civsim.Frames[0].Hex, "FE FE 04 E0 05 00 50 19 14 FD");
  EXPECT_EQ(outcome.Civsim.Frames[1].Hex, "FE FE 04 E0 06 01 02 FD");
}

TEST(CivsetEndToEnd, MissingPortShowsTheErrorBoxAndFails) {
  TempDir dir;
  const auto result = RunCivset(TypicalArgs(), dir.Path() + "/no-such-port");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(AfterBanner(result.Stdout),
            "Opening COM1 @9600 Bd... FAILED!\n"
            "Error with COM port, aborting, no data written to radio.\n"
            "Done.\n");
  EXPECT_NE(result.Stderr.find("The system cannot find the file specified."), std::string::npos)
      << result.Stderr;
}

TEST(CivsetEndToEnd, PortNumberIsNotCutToAByte) {
  // COM260 does not exist; cut to its low byte, 260 would open COM4, the radio here.
  auto civsim = StartCivsim({"--trace"});
  ProcessOptions options;
  options.Args = TypicalArgs();
  options.Args[0] = "-c:260";
  options.Env = {{"COM4", civsim.line_path}, {"COM260", std::nullopt}};
  const auto result = RunProcess(CivsetPath(), options);
  EXPECT_TRUE(AfterBanner(result.Stdout).starts_with("Opening COM260 @9600 Bd... FAILED!\n"))
      << result.Stdout;
}

TEST(CivsetEndToEnd, InvalidBaudrateKeeps9600) {
  auto civsim = StartCivsim({"--silent", "--trace"});
  ProcessOptions options;
  options.Args = TypicalArgs();
  options.Args[1] = "-b:9601";
  options.Env = {{"COM1", civsim.line_path}};
  Process civset(CivsetPath(), options);

  // While the silent radio keeps civset waiting, look at the line's settings.
  ASSERT_TRUE(civsim.process->WaitForLine("rx +", Within(5s)));
  const int fd = ::open(civsim.line_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(::tcgetattr(fd, &tio), 0);
  ::close(fd);
  EXPECT_EQ(::cfgetospeed(&tio), B9600);

  const auto result = civset.Wait(Within(10s));
  EXPECT_EQ(result.Stderr, "Baudrate is not valid\n" + kScanHint);
  EXPECT_TRUE(AfterBanner(result.Stdout).starts_with("Opening COM1 @9601 Bd... Ok\n"))
      << result.Stdout;
}

// A data mode set end to end: what civset prints, what civsim received and how its state
// changed.
struct DataModeCase {
  std::string Name;
  std::vector<std::string> Civsim;
  std::vector<std::string> Civset;
  std::string Stdout;  // after the banner, receive events left out
  std::vector<std::string> Frames;
  std::vector<std::string> State;
};

class CivsetDataMode : public testing::TestWithParam<DataModeCase> {};

TEST_P(CivsetDataMode, FollowsTheModeOnceItIsTaken) {
  const DataModeCase& c = GetParam();
  const Outcome outcome = RunAgainstCivsim(c.Civsim, c.Civset);
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(outcome.Civset.Stdout)), c.Stdout);
  EXPECT_EQ(outcome.Civset.Stderr, "");
  EXPECT_EQ(FramesOf(outcome), c.Frames);
  EXPECT_EQ(outcome.Civsim.State, c.State);
}

const std::string kOpened7300 = "Opening COM1 @115200 Bd... Ok\nUsing adress: $94\n";
const std::vector<std::string> kUsbData7300 = {"-c:1",     "-b:115200", "-f:14074",
                                               "-m:USB-D", "-i:1",      "-r:IC-7300"};
const std::vector<std::string> kFrames7300 = {
    "FE FE 94 E0 05 00 40 07 14 00 FD", "FE FE 94 E0 06 01 01 FD", "FE FE 94 E0 1A 06 01 01 FD"};

INSTANTIATE_TEST_SUITE_P(
    Radios, CivsetDataMode,
    testing::Values(
        DataModeCase{"Ic7300",
                     {"--model", "IC-7300", "--baud", "115200"},
                     kUsbData7300,
                     kOpened7300 + "Done.\n",
                     kFrames7300,
                     {"frequency 14074000 Hz", "mode USB filter 1", "mode USB-D filter 1"}},
        DataModeCase{"Ic7200",
                     {"--model", "IC-7200"},
                     {"-c:1", "-b:9600", "-f:7074", "-m:lsb-d", "-i:2", "-r:IC-7200"},
                     "Opening COM1 @9600 Bd... Ok\nUsing adress: $76\nDone.\n",
                     {"FE FE 76 E0 05 00 40 07 07 00 FD", "FE FE 76 E0 06 00 02 FD",
                      "FE FE 76 E0 1A 04 01 02 FD"},
                     {"frequency 7074000 Hz", "mode LSB filter 2", "mode LSB-D filter 2"}},
        // The radio takes the mode but refuses its data mode.
        DataModeCase{"DataModeRefused",
                     {"--model", "IC-7300", "--baud", "115200", "--ng-data"},
                     kUsbData7300,
                     kOpened7300 + kNgLine + "Done.\n",
                     kFrames7300,
                     {"frequency 14074000 Hz", "mode USB filter 1"}},
        // No data mode for a mode the radio refused.
        DataModeCase{"ModeRefused",
                     {"--model", "IC-7300", "--baud", "115200", "--ng"},
                     kUsbData7300,
                     kOpened7300 + kNgLine + "Done.\n",
                     {kFrames7300[0], kFrames7300[1]},
                     {}}),
    [](const testing::TestParamInfo<DataModeCase>& p) { return p.param.Name; });

}  // namespace
