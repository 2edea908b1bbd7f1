// civset as scripts and today's stations run it, against civsim: exit statuses under
// --batch, input that never ends, devices by their path, the read-back of --verify and
// --query, and the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kit/case_name.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/temp_dir.h"

namespace {

using namespace testkit;
using testkit::PrintTo;  // found for the cases declared here
using namespace std::chrono_literals;

// The error text civset writes to standard error when the port's path does not exist; the
// device-path test appends kPortsHint to it.
const std::string kNotFound = "The system cannot find the file specified.\n";

// ----- exit statuses

struct StatusCase {
  std::string Name;
  std::vector<std::string> Civsim;  // empty: no radio, COM1 names no device
  std::vector<std::string> Civset;
  // The exit status civset must end with under --batch.
  int Status;
  std::string Line;  // a line of the output that tells why
};

// Each StatusCase becomes one test, named after its Name field by the lambda that closes the
// instantiation.
class BatchStatus : public testing::TestWithParam<StatusCase> {};

// Each case must give both its exit status and, as the end of some output line, the text saying
// why. Checking both keeps the status from being right for a different reason.
TEST_P(BatchStatus, TellsTheOutcome) {
  const StatusCase& c = GetParam();
  ProcessResult result;
  if (c.Civsim.empty()) {
    // The directory lives only for this branch; the run ends before it is removed, and the path
    // handed to civset inside it is never created.
    TempDir dir;
    // COM1 is pointed at a path that does not exist, so a case with no civsim has no radio to
    // reach.
    result = RunCivset(c.Civset, dir.Path() + "/no-such-port");
  } else {
    result = RunAgainstCivsim(c.Civsim, c.Civset).Civset;
  }
  EXPECT_EQ(result.ExitCode, c.Status) << result.Stdout << result.Stderr;
  // Appending the newline requires the expected text to end a line, not merely to appear somewhere
  // inside one.
  EXPECT_NE(result.Stdout.find(c.Line + "\n"), std::string::npos) << result.Stdout;
}

// The usual arguments with --batch appended, shared by the cases that vary only the radio's
// behaviour.
const std::vector<std::string> kBatch = TypicalArgs({"--batch"});

// Each status from 0 to 6 belongs to one outcome: 0 done, 1 bad command line or usage screen, 2
// port, 3 timeout, 4 NG, 5 read-back differs, 6 bus busy. Cases with an empty civsim list run
// against no radio at all.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, BatchStatus,
    testing::Values(
        StatusCase{"Answered", {"--model", "IC-756Pro"}, kBatch, 0, "Done."},
        StatusCase{"InvalidLine",
                   {},
                   TypicalArgs({"-x", "--batch"}),
                   1,
                   "*** Error: Error with commands, aborting, no data written to radio."},
        StatusCase{"UsageScreen", {}, {"--batch"}, 1, " Hit Return to exit"},
        StatusCase{"MissingPort",
                   {},
                   kBatch,
                   2,
                   "Error with COM port, aborting, no data written to radio."},
        StatusCase{"Silent",
                   {"--silent"},
                   kBatch,
                   3,
                   "Error: Setting freq/mode data failed. Timeout! Rig not connected?"},
        StatusCase{"Ng",
                   {"--ng"},
                   kBatch,
                   4,
                   "Error: Setting freq/mode data failed. Rig rejected the command (NG)!"},
        StatusCase{"VerifyMismatch",
                   {"--detune", "100"},
                   TypicalArgs({"--batch", "--verify"}),
                   5,
                   "Error: Radio reports other settings!"},
        // A frame of 300 bytes at 600 Bd (5 s), begun 750 ms after the frequency frame,
        // keeps the line busy for longer than any frame may last (263 bytes, 4.4 s) after
        // the mode frame wants to go at 1 s: the frequency's answer does not come in time,
        // and the mode frame cannot go.
        StatusCase{"BusBusy",
                   {"--pace", "--baud", "600", "--latency", "750", "--junk", "long"},
                   {"-c:1", "-b:600", "-f:14195", "-m:U", "-i:2", "-r:IC-756Pro", "--batch"},
                   6,
                   "Error: Setting freq/mode data failed. CI-V bus busy!"}),
    [](const testing::TestParamInfo<StatusCase>& p) { return p.param.Name; });

// The same refusal that ends with status 4 under --batch must exit 0 without it.
TEST(Batch, WithoutItTheStatusIsZeroWhateverHappened) {
  const Outcome outcome = RunAgainstCivsim({"--ng"}, TypicalArgs());
  EXPECT_EQ(outcome.Civset.ExitCode, 0);
}

// Standard input is a pipe that stays open and never brings a line: whatever else is on
// the command line, --batch (and --help, --version) end without it.
TEST(Batch, NeverWaitsForInputThatNeverEnds) {
  // One directory serves every case; each run's COM1 names a path in it that never exists.
  TempDir dir;
  // Waits marks a run expected still to be running when the timeout ends it; Status is checked
  // only for runs that end by themselves.
  struct Case {
    std::vector<std::string> Args;
    int Status;
    bool Waits;
  };
  // The no-argument case alone is expected to wait. The typical arguments fail on the port and
  // still end, even though they raise an error box.
  const std::vector<Case> cases = {
      {{"--batch"}, 1, false},
      {TypicalArgs({"--batch"}), 2, false},  // with an error box
      {TypicalArgs({"-x", "--batch"}), 1, false},
      {{"--help"}, 0, false},
      {{"--help", "--batch"}, 0, false},
      {{"--version"}, 0, false},
      {{"--batch", "--version"}, 0, false},
      {{}, 0, true},  // the wait for Return of old stays
  };
  for (const Case& c : cases) {
    ProcessOptions options = CivsetOptions(c.Args, dir.Path() + "/no-such-port");
    // Standard input stays open and never delivers a line, so any run that reads it blocks until
    // the timeout.
    options.KeepStdinOpen = true;
    // Two seconds decides the matter: a run still going at 2 s counts as waiting for input.
    options.Timeout = 2s;
    const auto result = RunProcess(CivsetPath(), options);
    EXPECT_EQ(result.TimedOut, c.Waits) << ::testing::PrintToString(c.Args);
    // A run stopped by the timeout has no exit status of its own, so only runs that ended are
    // checked against Status.
    if (!c.Waits) {
      EXPECT_EQ(result.ExitCode, c.Status) << ::testing::PrintToString(c.Args);
    }
  }
}

// Adding --batch before or after --help or --version must not change their output.
TEST(Batch, HelpAndVersionAreTheSameWithAndWithout) {
  TempDir dir;
  const std::string port = dir.Path() + "/no-such-port";
  const auto help = RunCivset({"--help"}, port);
  EXPECT_EQ(RunCivset({"--batch", "--help"}, port).Stdout, help.Stdout);
  EXPECT_NE(help.Stdout.find("Since version 1.0:\n"), std::string::npos) << help.Stdout;
  const auto version = RunCivset({"--version"}, port);
  EXPECT_EQ(RunCivset({"--version", "--batch"}, port).Stdout, version.Stdout);
  // An empty remainder after the banner means --version prints the banner and nothing else.
  EXPECT_EQ(AfterBanner(version.Stdout), "");
}

// ----- devices by their path

TEST(DevicePath, OpensTheDeviceAsItOpensACom1) {
  // The traced civsim serves a pseudo-terminal whose path is line_path; both runs below reach this
  // one simulator.
  auto civsim = StartTracedCivsim({"--model", "IC-756Pro"});
  TempDir dir;
  // A name as udev gives one in /dev/serial/by-id: a link to the device.
  const std::string by_id = dir.Path() + "/usb-Icom_Inc._IC-756Pro_12345-if00";
  // The link points at the pseudo-terminal, so opening it opens the same device.
  std::filesystem::create_symlink(civsim.line_path, by_id);
  std::vector<std::string> args = TypicalArgs({"--batch"});
  std::string read_before;
  // One run uses the device's own path and one uses the link. The expected output names the device
  // exactly as it was given, link or not.
  for (const std::string& device : {civsim.line_path, by_id}) {
    // The first argument is overwritten with -c: followed by the device path.
    args[0] = "-c:" + device;
    // COM1 is pointed at a path that does not exist, so only the -c: path can reach the radio.
    const auto result = RunCivset(args, dir.Path() + "/no-such-port");
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    EXPECT_EQ(WithoutReceiveEvents(AfterBanner(result.Stdout)),
              "Opening " + device + " @9600 Bd... Ok\nUsing adress: $5C\nDone.\n");
  }
  const CivsimLog log = StopAndCollect(civsim);
  // Four frames are two per run, a frequency frame and a mode frame, showing that both runs
  // reached civsim.
  EXPECT_EQ(log.Frames.size(), 4u);
}

TEST(DevicePath, ADeviceThatCannotBeOpenedFailsAsAComPortDoes) {
  TempDir dir;
  struct Case {
    std::string Device;
    std::string Box;
  };
  // A path in the temp directory that was never created gives the not-found text followed by the
  // ports hint. /dev/null opens but is not a terminal, so it gives the not-supported text with no
  // hint.
  const std::vector<Case> cases = {
      {dir.Path() + "/ttyUSB0", kNotFound + kPortsHint},
      {"/dev/null", "The request is not supported.\n"},  // no terminal
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = TypicalArgs({"--batch"});
    args[0] = "-c:" + c.Device;
    const auto result = RunCivset(args, dir.Path() + "/no-such-port");
    // Either failure must exit with status 2, the same as a COM port that cannot be opened.
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(AfterBanner(result.Stdout),
              "Opening " + c.Device +
                  " @9600 Bd... FAILED!\n"
                  "Error with COM port, aborting, no data written to radio.\nDone.\n");
    // The whole of standard error must be the box text and nothing more.
    EXPECT_EQ(result.Stderr, c.Box);
  }
}

// ----- reading the radio back

struct ReadBackCase {
  std::string Name;
  std::vector<std::string> Civsim;
  std::vector<std::string> Civset;
  std::string Stdout;  // after the banner, receive events left out
  // Every frame civsim received, in hex and in order of arrival.
  std::vector<std::string> Frames;
  // The expected exit status; 3, a timeout, also expects kScanHint on standard error.
  int Status;
};

class ReadBack : public testing::TestWithParam<ReadBackCase> {};

TEST_P(ReadBack, ShowsWhatTheRadioReports) {
  const ReadBackCase& c = GetParam();
  // --batch is added to every case, so the status reflects the outcome.
  const Outcome outcome = RunAgainstCivsim(c.Civsim, Plus(c.Civset, {"--batch"}));
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(outcome.Civset.Stdout)), c.Stdout);
  // Standard error is empty unless the read timed out.
  EXPECT_EQ(outcome.Civset.Stderr, c.Status == 3 ? kScanHint : "");
  EXPECT_EQ(FramesOf(outcome), c.Frames);
  EXPECT_EQ(outcome.Civset.ExitCode, c.Status);
}

// An IC-756Pro opens at 9600 Bd and is addressed as $5C; the IC-7300 below opens at 115200 Bd as
// $94.
const std::string kOpened756 = "Opening COM1 @9600 Bd... Ok\nUsing adress: $5C\n";
const std::string kReadTimeout =
    "Error: Reading freq/mode data failed. Timeout! Rig not connected?\n";
const std::string kOpened7300 = "Opening COM1 @115200 Bd... Ok\nUsing adress: $94\n";
// The reads a query or verify sends: command 03 asks for the frequency and 04 for the mode. The
// IC-7300 also sends 1A 06 to read its data mode.
const std::vector<std::string> kReads756 = {"FE FE 5C E0 03 FD", "FE FE 5C E0 04 FD"};
const std::vector<std::string> kReads7300 = {"FE FE 94 E0 03 FD", "FE FE 94 E0 04 FD",
                                             "FE FE 94 E0 1A 06 FD"};
// The two set frames of the typical arguments, which --verify sends before its reads.
const std::vector<std::string> kSet756 = {kFreqFrame, kModeFrame};

// The set frames use BCD with the least significant byte first: 00 40 07 07 00 reversed gives
// 0007074000, that is 7074000 Hz. Each failed case sends only the frames listed. After a refused
// setting there are no reads. When the frequency read times out or its report is malformed, no
// mode read follows. A malformed mode or data-mode report still lets every read go out, but the
// run ends with status 3.
INSTANTIATE_TEST_SUITE_P(
    Radios, ReadBack,
    testing::Values(
        ReadBackCase{"QueryIc756Pro",
                     {"--model", "IC-756Pro"},
                     {"-c:1", "-b:9600", "-r:IC-756Pro", "--query"},
                     kOpened756 + "Radio reports: 7000.000 kHz USB filter 2\nDone.\n",
                     kReads756,
                     0},
        ReadBackCase{"VerifyIc756Pro",
                     {"--model", "IC-756Pro"},
                     TypicalArgs({"--verify"}),
                     kOpened756 + "Radio reports: 14195.000 kHz USB filter 2\nDone.\n",
                     Plus(kSet756, kReads756),
                     0},
        ReadBackCase{"VerifyDetunedIc756Pro",
                     {"--model", "IC-756Pro", "--detune", "100"},
                     TypicalArgs({"--verify"}),
                     kOpened756 + "Radio reports: 14195.100 kHz USB filter 2\n"
                                  "Error: Radio reports other settings!\nDone.\n",
                     Plus(kSet756, kReads756),
                     5},
        ReadBackCase{"QueryIc7300",
                     {"--model", "IC-7300", "--baud", "115200", "--freq", "14074000"},
                     {"-c:1", "-b:115200", "-r:IC-7300", "--query", "--lines=none"},
                     kOpened7300 + "Radio reports: 14074.000 kHz USB filter 2\nDone.\n",
                     kReads7300,
                     0},
        ReadBackCase{"VerifyDataModeIc7300",
                     {"--model", "IC-7300", "--baud", "115200"},
                     {"-c:1", "-b:115200", "-f:7074", "-m:USB-D", "-i:1", "-r:IC-7300",
                      "--lines=none", "--verify"},
                     kOpened7300 + "Radio reports: 7074.000 kHz USB-D filter 1\nDone.\n",
                     Plus({"FE FE 94 E0 05 00 40 07 07 00 FD", "FE FE 94 E0 06 01 01 FD",
                           "FE FE 94 E0 1A 06 01 01 FD"},
                          kReads7300),
                     0},
        // A setting refused: nothing is read back.
        ReadBackCase{"RefusedDataModeIsNotReadBack",
                     {"--model", "IC-7300", "--baud", "115200", "--ng-data"},
                     {"-c:1", "-b:115200", "-f:7074", "-m:USB-D", "-i:1", "-r:IC-7300", "--verify"},
                     kOpened7300 + "Error: Setting freq/mode data failed. Rig rejected the command "
                                   "(NG)!\nDone.\n",
                     {"FE FE 94 E0 05 00 40 07 07 00 FD", "FE FE 94 E0 06 01 01 FD",
                      "FE FE 94 E0 1A 06 01 01 FD"},
                     4},
        ReadBackCase{"QuerySilent",
                     {"--silent"},
                     {"-c:1", "-b:9600", "-r:$5C", "--query"},
                     kOpened756 + kReadTimeout + "Done.\n",
                     {"FE FE 5C E0 03 FD"},
                     3},
        // A report that is not whole is never shown as the radio's setting: the read
        // fails as one not answered. FE FE E0 98 04 FD was once shown as LSB.
        ReadBackCase{"QueryAModeReportWithoutTheMode",
                     {"--model", "IC-7610", "--malformed", "mode:short"},
                     {"-c:1", "-b:9600", "-r:IC-7610", "--query"},
                     "Opening COM1 @9600 Bd... Ok\nUsing adress: $98\n" + kReadTimeout + "Done.\n",
                     {"FE FE 98 E0 03 FD", "FE FE 98 E0 04 FD"},
                     3},
        ReadBackCase{"VerifyAFrequencyReportWithANibbleA",
                     {"--model", "IC-756Pro", "--malformed", "frequency:digit"},
                     TypicalArgs({"--verify"}),
                     kOpened756 + kReadTimeout + "Done.\n",
                     Plus(kSet756, {"FE FE 5C E0 03 FD"}),
                     3},
        ReadBackCase{"QueryADataModeReportTooLong",
                     {"--model", "IC-7300", "--baud", "115200", "--malformed", "data:long"},
                     {"-c:1", "-b:115200", "-r:IC-7300", "--query"},
                     kOpened7300 + kReadTimeout + "Done.\n",
                     kReads7300,
                     3},
        ReadBackCase{"QueryADataModeReportUnderTheOtherSubCommand",
                     {"--model", "IC-7300", "--baud", "115200", "--malformed", "data:sub"},
                     {"-c:1", "-b:115200", "-r:IC-7300", "--query"},
                     kOpened7300 + kReadTimeout + "Done.\n",
                     kReads7300,
                     3}),
    [](const testing::TestParamInfo<ReadBackCase>& p) { return p.param.Name; });

// What a station's script runs: a USB radio by its device path, lines down, read back.
TEST(ReadBack, AScriptedRunOnATodaysRadio) {
  // The IC-7300 simulation runs at 115200 Bd, matching the -b: given to civset.
  auto civsim = StartTracedCivsim({"--model", "IC-7300", "--baud", "115200"});
  TempDir dir;
  // The radio is reached only through -c: and its device path, because COM1 names a path that does
  // not exist.
  const auto result = RunCivset({"-c:" + civsim.line_path, "-b:115200", "-f:7074", "-m:USB-D",
                                 "-i:1", "-r:IC-7300", "--lines=none", "--batch", "--verify"},
                                dir.Path() + "/no-such-port");
  // civsim is stopped before the checks so that its log is complete.
  const CivsimLog log = StopAndCollect(civsim);
  EXPECT_EQ(result.ExitCode, 0) << result.Stdout << result.Stderr;
  EXPECT_NE(result.Stdout.find("Radio reports: 7074.000 kHz USB-D filter 1\n"), std::string::npos)
      << result.Stdout;
  // The mode frame first sets USB filter 1, and the data-mode frame then turns it into USB-D.
  EXPECT_EQ(log.State, (std::vector<std::string>{"frequency 7074000 Hz", "mode USB filter 1",
                                                 "mode USB-D filter 1"}));
}

// USB-D, then USB: the second run switches the data mode off again, in the radio's form,
// and --verify finds the radio in USB.
struct DataOffCase {
  std::string Name;
  std::string Model;
  std::string Baudrate;
  // The frame that switches the data mode off, in this radio's own form: the IC-756Pro2's frame is
  // one byte shorter than the other two.
  std::string OffFrame;
};

class DataModeOffAgain : public testing::TestWithParam<DataOffCase> {};

// Both runs go to the same civsim, so the second finds the radio still in the data mode the first
// one set.
TEST_P(DataModeOffAgain, AfterADataModeTheModeAloneIsVerified) {
  const DataOffCase& c = GetParam();
  auto civsim = StartTracedCivsim({"--model", c.Model, "--baud", c.Baudrate});
  // Each run reaches civsim through -c:1, with COM1 pointed at its line; only the mode differs
  // between the two runs.
  const auto run = [&](const char* mode) {
    return RunCivset({"-c:1", "-b:" + c.Baudrate, "-f:14074", mode, "-i:1", "-r:" + c.Model,
                      "--lines=none", "--verify", "--batch"},
                     civsim.line_path);
  };
  const ProcessResult data = run("-m:USB-D");
  EXPECT_EQ(data.ExitCode, 0) << data.Stdout;
  EXPECT_NE(data.Stdout.find("Radio reports: 14074.000 kHz USB-D filter 1\n"), std::string::npos)
      << data.Stdout;
  const ProcessResult usb = run("-m:USB");
  EXPECT_EQ(usb.ExitCode, 0) << usb.Stdout;
  EXPECT_NE(usb.Stdout.find("Radio reports: 14074.000 kHz USB filter 1\n"), std::string::npos)
      << usb.Stdout;
  const CivsimLog log = StopAndCollect(civsim);
  const std::vector<std::string> frames = FramesOf(log);
  // Across both runs, the off frame must go exactly once.
  EXPECT_EQ(std::count(frames.begin(), frames.end(), c.OffFrame), 1) << log.Text;
  // Asserting first stops the test before back() could be called on an empty state list.
  ASSERT_FALSE(log.State.empty());
  EXPECT_EQ(log.State.back(), "mode USB filter 1");
}

INSTANTIATE_TEST_SUITE_P(
    Radios, DataModeOffAgain,
    testing::Values(DataOffCase{"Ic7300", "IC-7300", "115200", "FE FE 94 E0 1A 06 00 00 FD"},
                    DataOffCase{"Ic7200", "IC-7200", "9600", "FE FE 76 E0 1A 04 00 00 FD"},
                    DataOffCase{"Ic756Pro2", "IC-756Pro2", "9600", "FE FE 64 E0 1A 06 00 FD"}),
    CaseName());

// ----- trace

TEST(Trace, ShowsEveryByteOnTheLineAndWhatCameOfIt) {
  // With --echo, civsim sends every frame it receives back onto the line, so civset sees its own
  // frames come back before each answer.
  const Outcome outcome =
      RunAgainstCivsim({"--model", "IC-756Pro", "--echo"}, TypicalArgs({"--trace", "--verify"}));
  EXPECT_EQ(outcome.Civset.ExitCode, 0);
  // Each line with its time: "+12 ms ..."; the times are left out.
  std::vector<std::string> lines;
  std::istringstream in(outcome.Civset.Stderr);
  // Each line is expected to look like "+12 ms open COM1 @9600 Bd"; the text after " ms ", four
  // characters, is kept, which here gives "open COM1 @9600 Bd".
  for (std::string line; std::getline(in, line);) {
    const auto ms = line.find(" ms ");
    ASSERT_TRUE(line.starts_with("+") && ms != std::string::npos) << line;
    lines.push_back(line.substr(ms + 4));
  }
  // The echoes are marked as echo and FB answers as OK. The frequency report's bytes 00 50 19 14
  // 00, read in reverse, give 14195000 Hz.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "open COM1 @9600 Bd",
                       "tx FE FE 5C E0 05 00 50 19 14 00 FD",
                       "rx FE FE 5C E0 05 00 50 19 14 00 FD echo",
                       "rx FE FE E0 5C FB FD OK",
                       "tx FE FE 5C E0 06 01 02 FD",
                       "rx FE FE 5C E0 06 01 02 FD echo",
                       "rx FE FE E0 5C FB FD OK",
                       "tx FE FE 5C E0 03 FD",
                       "rx FE FE 5C E0 03 FD echo",
                       "rx FE FE E0 5C 03 00 50 19 14 00 FD frequency 14195000 Hz",
                       "tx FE FE 5C E0 04 FD",
                       "rx FE FE 5C E0 04 FD echo",
                       "rx FE FE E0 5C 04 01 02 FD mode USB filter 2",
                       "close",
                   }));
}

TEST(Trace, ShowsAReportThatIsNotWholeAsMalformed) {
  // civsim lengthens its frequency report; only the trace line marking that report as malformed is
  // checked.
  const Outcome outcome = RunAgainstCivsim({"--malformed", "frequency:long"},
                                           {"-c:1", "-b:9600", "-r:$5C", "--query", "--trace"});
  EXPECT_NE(
      outcome.Civset.Stderr.find(" ms rx FE FE E0 5C 03 00 00 00 07 00 00 FD malformed report\n"),
      std::string::npos)
      << outcome.Civset.Stderr;
}

}  // namespace
