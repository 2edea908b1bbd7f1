// Finding the radio as a new user does, against civsim: --scan on a port, runs with
// -b:auto and -r:auto, and --ports; with the exit statuses of --batch.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/kit/case_name.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/pty_pair.h"

namespace {

using namespace testkit;

// The first frame of every search. Each case in which civsim understood anything lists this frame
// first, so a search sends it before any other frame.
const std::string kIdProbe = "FE FE 00 E0 19 00 FD";
// The expected frames list this probe after kIdProbe only in the cases where civsim runs with
// --silent. A search therefore sends it as a second probe when the first one got no reply.
const std::string kFreqProbe = "FE FE 00 E0 03 FD";

// Each case sets up the simulated radio with civsim's arguments and runs civset with its own
// arguments. The remaining fields are the outputs that FindsTheRadioAndTellsWhatItFound compares.
struct DiscoveryCase {
  const char* name;
  std::vector<std::string> civsim;
  std::vector<std::string> civset;  // --batch is added
  std::string stdout_text;          // after the banner, without the receive events
  // This is civset's exit code. The cases here use 0 when a radio was found and used, and 3 when
  // none answered or more than one did. They use 1 when the radio found lacks the mode asked for.
  int status;
  std::vector<std::string> frames;  // what civsim understood, in order
  // This stays empty whenever civset only searched and set nothing.
  std::vector<std::string> state;   // civsim's state lines
};

// The Scan and Runs suites below instantiate this fixture, and CaseName gives each test its case's
// name field.
class Discovery : public testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, FindsTheRadioAndTellsWhatItFound) {
  const DiscoveryCase& c = GetParam();
  // --batch is appended here, so each case's civset list holds only the options that case is
  // about.
  const Outcome outcome = RunAgainstCivsim(c.civsim, Plus(c.civset, {"--batch"}));
  // The banner and the receive events are cut away first, so only the lines the search itself
  // prints are compared.
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(outcome.Civset.Stdout)), c.stdout_text);
  EXPECT_EQ(outcome.Civset.ExitCode, c.status);
  // Every case expects an empty stderr, the error cases included, so their error lines are checked
  // on stdout.
  EXPECT_EQ(outcome.Civset.Stderr, "");
  EXPECT_EQ(FramesOf(outcome), c.frames);
  EXPECT_EQ(outcome.Civsim.State, c.state);
}

// With no -b, the port opens at "auto", and every scan case that leaves out -b shares this first
// line.
const std::string kScanOpened = "Opening COM1 @auto Bd... Ok\n";
// -c:1 names COM1, which the harness points at civsim's line. The Ports test shows COM1 mapped to
// the device path.
const std::vector<std::string> kScan = {"--scan", "-c:1"};
// With -b:auto and -r:auto, civset has to find both the rate and the address before it sets 14195
// kHz. civsim then reports that frequency as 14195000 Hz.
const std::vector<std::string> kAutoRun = {"-c:1", "-b:auto", "-f:14195",
                                           "-m:U", "-i:2",    "-r:auto"};
// The IC-7300 found has data modes: its data mode goes off after USB.
const std::vector<std::string> kSet7300 = {"FE FE 94 E0 05 00 50 19 14 00 FD",
                                           "FE FE 94 E0 06 01 02 FD", "FE FE 94 E0 1A 06 00 00 FD"};
// civsim writes one state line per frame it applies: one for the frequency and one for each of the
// two mode frames in kSet7300.
const std::vector<std::string> kSetState = {"frequency 14195000 Hz", "mode USB filter 2",
                                            "mode USB filter 2"};
// Two simulated radios share one line, so a single rate can turn up both of them.
const std::vector<std::string> kTwoRadios = {"--model", "IC-7300", "--second-model", "IC-705"};

// In every scan case civsim's state stays empty, because a scan only probes. In
// ARateOutsideTheList and AtTheRateOfB civsim understood no frame, since nothing was sent at the
// rate it listens on.
INSTANTIATE_TEST_SUITE_P(
    Scan, Discovery,
    testing::Values(
        // The radio hears nothing at the rates tried before its own.
        DiscoveryCase{"Ic7300At38400",
                      {"--model", "IC-7300", "--baud", "38400"},
                      kScan,
                      kScanOpened + "Found IC-7300 ($94) at 38400 Bd\nDone.\n",
                      0,
                      {kIdProbe},
                      {}},
        DiscoveryCase{"Ic7600AtTheFirstRate",
                      {"--model", "IC-7600", "--baud", "19200"},
                      kScan,
                      kScanOpened + "Found IC-7600 ($7A) at 19200 Bd\nDone.\n",
                      0,
                      {kIdProbe},
                      {}},
        // An older radio answers the ID request with NG from its own address; two models
        // share it.
        DiscoveryCase{"OldRadioAnswersWithNg",
                      {"--model", "IC-7400", "--baud", "4800"},
                      kScan,
                      kScanOpened + "Found IC-7400/IC-746Pro ($66) at 4800 Bd\nDone.\n",
                      0,
                      {kIdProbe},
                      {}},
        DiscoveryCase{"AnAddressOfNoModel",
                      {"--model", "IC-7300", "--address", "$5B", "--baud", "115200"},
                      kScan,
                      kScanOpened + "Found radio ($5B) at 115200 Bd\nDone.\n",
                      0,
                      {kIdProbe},
                      {}},
        DiscoveryCase{
            "TwoRadios",
            Plus(kTwoRadios, {"--baud", "9600"}),
            kScan,
            kScanOpened + "Found IC-7300 ($94) at 9600 Bd\nFound IC-705 ($A4) at 9600 Bd\nDone.\n",
            0,
            {kIdProbe},
            {}},
        DiscoveryCase{"NoRadio",
                      {"--silent"},
                      kScan,
                      kScanOpened + "No radio found on COM1\nDone.\n",
                      3,
                      {kIdProbe, kFreqProbe},
                      {}},
        DiscoveryCase{"ARateOutsideTheList",
                      {"--model", "IC-7300", "--baud", "230400"},
                      kScan,
                      kScanOpened + "No radio found on COM1\nDone.\n",
                      3,
                      {},
                      {}},
        // -b: the one rate only.
        DiscoveryCase{"AtTheRateOfB",
                      {"--model", "IC-7300", "--baud", "38400"},
                      Plus(kScan, {"-b:9600"}),
                      "Opening COM1 @9600 Bd... Ok\nNo radio found on COM1\nDone.\n",
                      3,
                      {},
                      {}}),
    CaseName());

// In the run cases, a found radio is followed by "Using adress" and then by setting frames sent to
// that radio's address. MoreThanOneRadio reports the error before listing both radios and sends
// nothing beyond the probe.
INSTANTIATE_TEST_SUITE_P(
    Runs, Discovery,
    testing::Values(
        DiscoveryCase{"RateAndAddress",
                      {"--model", "IC-7300", "--baud", "38400"},
                      kAutoRun,
                      "Opening COM1 @auto Bd... Ok\nFound IC-7300 ($94) at 38400 Bd\n"
                      "Using adress: $94\nDone.\n",
                      0,
                      Plus({kIdProbe}, kSet7300),
                      kSetState},
        // A data mode in the form of the model found.
        DiscoveryCase{"AddressAtTheRateGiven",
                      {"--model", "IC-7200", "--baud", "19200"},
                      {"-c:1", "-b:19200", "-f:14195", "-m:USB-D", "-i:1", "-r:auto"},
                      "Opening COM1 @19200 Bd... Ok\nFound IC-7200 ($76) at 19200 Bd\n"
                      "Using adress: $76\nDone.\n",
                      0,
                      {kIdProbe, "FE FE 76 E0 05 00 50 19 14 00 FD", "FE FE 76 E0 06 01 01 FD",
                       "FE FE 76 E0 1A 04 01 01 FD"},
                      {"frequency 14195000 Hz", "mode USB filter 1", "mode USB-D filter 1"}},
        // The rate at which the radio named answers; the other radio is not mentioned.
        DiscoveryCase{"RateOfTheRadioNamed",
                      Plus(kTwoRadios, {"--baud", "57600"}),
                      {"-c:1", "-b:auto", "-f:14195", "-m:U", "-i:2", "-r:IC-705"},
                      "Opening COM1 @auto Bd... Ok\nFound IC-705 ($A4) at 57600 Bd\n"
                      "Using adress: $A4\nDone.\n",
                      0,
                      {kIdProbe, "FE FE A4 E0 05 00 50 19 14 00 FD", "FE FE A4 E0 06 01 02 FD",
                       "FE FE A4 E0 1A 06 00 00 FD"},
                      {}},
        DiscoveryCase{"MoreThanOneRadio",
                      Plus(kTwoRadios, {"--baud", "19200"}),
                      kAutoRun,
                      "Opening COM1 @auto Bd... Ok\n"
                      "Error: More than one radio answered, give -r!\n"
                      "Found IC-7300 ($94) at 19200 Bd\nFound IC-705 ($A4) at 19200 Bd\nDone.\n",
                      3,
                      {kIdProbe},
                      {}},
        DiscoveryCase{"NoRadioAnswers",
                      {"--silent"},
                      {"-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:auto"},
                      "Opening COM1 @9600 Bd... Ok\nError: No radio answered on COM1!\nDone.\n",
                      3,
                      {kIdProbe, kFreqProbe},
                      {}},
        DiscoveryCase{"DataModeOfARadioWithout",
                      {"--model", "IC-756Pro"},
                      {"-c:1", "-b:9600", "-f:14195", "-m:USB-D", "-i:2", "-r:auto"},
                      "Opening COM1 @9600 Bd... Ok\nFound IC-756Pro ($5C) at 9600 Bd\n"
                      "Error: Data mode not supported by this radio!\nDone.\n",
                      1,
                      {kIdProbe},
                      {}},
        DiscoveryCase{"Query",
                      {"--model", "IC-7300", "--baud", "115200", "--freq", "14074000"},
                      {"--query", "-c:1", "-b:auto", "-r:auto"},
                      "Opening COM1 @auto Bd... Ok\nFound IC-7300 ($94) at 115200 Bd\n"
                      "Using adress: $94\nRadio reports: 14074.000 kHz USB filter 2\nDone.\n",
                      0,
                      {kIdProbe, "FE FE 94 E0 03 FD", "FE FE 94 E0 04 FD", "FE FE 94 E0 1A 06 FD"},
                      {}}),
    CaseName());

// What a new user runs first, on a device by its path.
TEST(FirstRun, ScanThenSetOnADevicePath) {
  // civsim keeps running across both civset runs, so the scan and the run that follows meet the
  // same radio. Its line_path goes straight into -c instead of COM1.
  auto civsim = StartTracedCivsim({"--model", "IC-7300", "--baud", "38400"});
  const std::string& device = civsim.line_path;
  // The second argument is what COM1 names, as the Ports test shows. It is left empty here because
  // -c already gives the path.
  const auto scan = RunCivset({"--scan", "-c:" + device, "--batch"}, "");
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(scan.Stdout)),
            "Opening " + device + " @auto Bd... Ok\nFound IC-7300 ($94) at 38400 Bd\nDone.\n");
  EXPECT_EQ(scan.ExitCode, 0);
  // The run searches for the rate and the address again on its own. Only civsim, still at 38400,
  // carries over from the scan.
  const auto run =
      RunCivset({"-c:" + device, "-b:auto", "-r:auto", "-f:14195", "-m:U", "-i:2", "--batch"}, "");
  // On a failure, the run's stdout is printed with the message.
  EXPECT_EQ(run.ExitCode, 0) << run.Stdout;
  // StopAndCollect ends civsim and returns its state. Matching kSetState shows that this run set
  // the same frequency and mode as the COM1 case RateAndAddress.
  EXPECT_EQ(StopAndCollect(civsim).State, kSetState);
}

// The adapter is unplugged between two rates: the port does not open again at the next.
TEST(Scan, EndsWhenThePortIsLost) {
  // civsim stays silent at 19200 and hangs up the line per --hangup-after. The scan therefore gets
  // no answer and then loses the port.
  const Outcome outcome = RunAgainstCivsim({"--silent", "--baud", "19200", "--hangup-after", "2"},
                                           {"--scan", "-c:1", "--batch"});
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(outcome.Civset.Stdout)),
            kScanOpened + "Error with COM port, aborting, no data written to radio.\nDone.\n");
  // Exit code 2 marks the port error, apart from the 3 used when no radio is found.
  EXPECT_EQ(outcome.Civset.ExitCode, 2);
  EXPECT_NE(outcome.Civset.Stderr, "");  // the reason, as the error box's line
}

// The adapter is unplugged while the search probes, before any rate answered: the loss is
// reported once, and the search ends without opening the port again.
struct LostCase {
  const char* name;
  std::vector<std::string> civset;  // --batch is added
};

class LostDuringTheSearch : public testing::TestWithParam<LostCase> {};

TEST_P(LostDuringTheSearch, EndsItWithOneReport) {
  // This test runs no civsim. It holds the far end of a pty pair itself, so it can unplug the line
  // at a chosen moment.
  PtyPair line;
  // This is the number of bytes in kIdProbe.
  constexpr std::size_t kIdProbeBytes = 7;
  // The thread unplugs only once a whole first probe has arrived, so the loss falls after the port
  // opened and before any answer. If fewer bytes come, it never unplugs and the expectations below
  // fail.
  std::thread unplug([&] {
    if (line.Receive(kIdProbeBytes).size() == kIdProbeBytes) line.Unplug();
  });
  // The pty's device path is what COM1 names, so the -c:1 in each case opens this line.
  const auto run = RunCivset(Plus(GetParam().civset, {"--batch"}), line.DevicePath());
  // The join comes before the checks, so the unplug has happened, or been skipped, by the time the
  // output is read.
  unplug.join();
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(run.Stdout)),
            kScanOpened + "Error with COM port, aborting, no data written to radio.\nDone.\n");
  EXPECT_EQ(run.ExitCode, 2);
  // An exact single line on stderr is how this test checks that the loss is reported once.
  EXPECT_EQ(run.Stderr, "The device is not connected.\n");
}

// There are three ways into the search: a scan, a run that finds the rate and address, and a run
// that finds the rate of a named radio.
INSTANTIATE_TEST_SUITE_P(
    Scan, LostDuringTheSearch,
    testing::Values(LostCase{"Scan", kScan}, LostCase{"RunFindingTheRate", kAutoRun},
                    LostCase{"RunFindingTheRateOfTheRadioNamed",
                             {"-c:1", "-b:auto", "-f:14195", "-m:U", "-i:2", "-r:IC-7300"}}),
    CaseName());

// The trace shows each rate tried and the answer that names the radio.
TEST(Trace, ShowsTheRatesAndTheProbesAnswer) {
  // civsim listens at 9600, while the trace is expected to show the port opened at 19200. The scan
  // therefore tried 19200 before it reached 9600.
  const Outcome outcome = RunAgainstCivsim({"--model", "IC-7300", "--baud", "9600"},
                                           {"--scan", "-c:1", "--trace", "--batch"});
  const std::string& trace = outcome.Civset.Stderr;
  // Each part starts at " ms " so that the timestamp before it is ignored. Only the presence of
  // each part is checked, not their order.
  for (const char* part : {" ms open COM1 @19200 Bd\n", " ms tx FE FE 00 E0 19 00 FD\n",
                           " ms tx FE FE 00 E0 03 FD\n", " ms rate 9600 Bd\n",
                           " ms rx FE FE E0 94 19 00 94 FD transceiver ID $94\n", " ms close\n"}) {
    EXPECT_NE(trace.find(part), std::string::npos) << part << " in\n" << trace;
  }
}

TEST(Ports, ShowAComVariableAsTheDeviceItNames) {
  // civsim is started with no arguments, and only its line path is used.
  auto civsim = StartTracedCivsim({});
  const auto listed = RunCivset({"--ports", "--batch"}, civsim.line_path);
  EXPECT_EQ(listed.ExitCode, 0);
  // COM1 is listed as the path passed to RunCivset, together with the result of trying to open it.
  EXPECT_NE(listed.Stdout.find("\nCOM1 -> " + civsim.line_path + ": can be opened\n"),
            std::string::npos)
      << listed.Stdout;
  // This check only requires that the listing ends with "Done." on its own line.
  EXPECT_TRUE(listed.Stdout.ends_with("\nDone.\n")) << listed.Stdout;
  // Nothing was sent.
  EXPECT_TRUE(StopAndCollect(civsim).Frames.empty());
}

}  // namespace
