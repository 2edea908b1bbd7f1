// civset in a station's everyday use, against civsim: the first run that finds the radio
// and saves it, later runs that take it from the settings file, output for scripts
// (--quiet, --json, read with a JSON parser) and the hints after a failed run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/kit/case_name.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/temp_dir.h"

namespace {

using namespace testkit;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using testkit::PrintTo;  // found for the cases declared here

// civset with its settings file in `config` (XDG_CONFIG_HOME) and COM1 on `com1`.
ProcessResult RunWithConfig(const std::vector<std::string>& args, const std::string& config,
                            const std::string& com1 = "/nonexistent/com1") {
  // CivsetOptions builds the arguments and the environment that points COM1 at `com1`; the default
  // is a path that cannot exist, so a run that reaches for COM1 without a radio fails on the port.
  ProcessOptions options = CivsetOptions(args, com1);
  // Appended after CivsetOptions' own entries, this points the settings file into the temporary
  // folder, at config + "/civset/civset.conf" as FirstRun reads it, so no run touches the user's
  // real settings.
  options.Env.emplace_back("XDG_CONFIG_HOME", config);
  return RunProcess(CivsetPath(), options);
}

// The one JSON object that standard output holds, on one line.
Json OnlyJsonOf(const ProcessResult& run) {
  // Together with the next check this demands exactly one line: for "{...}\n" of 20 characters,
  // find('\n') must be 19, the last position, so a second line or a pretty-printed object fails.
  EXPECT_TRUE(run.Stdout.ends_with("\n")) << run.Stdout;
  EXPECT_EQ(run.Stdout.find('\n'), run.Stdout.size() - 1) << run.Stdout;
  // A parse error is a non-fatal failure that shows the output; the empty Json returned lets the
  // test go on and report its other checks.
  try {
    return Json::parse(run.Stdout);
  } catch (const Json::parse_error& error) {
    ADD_FAILURE() << error.what() << "\n" << run.Stdout;
    return {};
  }
}

// The second and third runs name no port, rate or rig; each takes them from the file the scan run
// saved, so they pass only if --save wrote all three.
TEST(FirstRun, ScanAndSaveThenSetWithNothingButFrequencyAndMode) {
  TempDir config;
  // civsim at 38400 Bd, not civset's 9600 default, so the scan has to find the rate itself and the
  // saved rate shows it did.
  auto civsim = StartTracedCivsim({"--model", "IC-7300", "--baud", "38400"});
  const auto scan = RunWithConfig({"--scan", "-c:" + civsim.line_path, "--save"}, config.Path());
  const std::string file = config.Path() + "/civset/civset.conf";
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(scan.Stdout)),
            "Opening " + civsim.line_path + " @auto Bd... Ok\n" +
                "Found IC-7300 ($94) at 38400 Bd\n" + "Saving port " + civsim.line_path +
                ", rate 38400 and rig IC-7300 to " + file + "\nDone.\n");

  // 14.074M is 14074000 Hz; PKTUSB is sent as USB plus the data mode, as the frames checked below
  // show.
  const auto set = RunWithConfig({"-f:14.074M", "-m:PKTUSB", "--batch"}, config.Path());
  EXPECT_EQ(set.ExitCode, 0) << set.Stdout << set.Stderr;
  EXPECT_EQ(set.Stderr, "");

  // jq reads what a script reads.
  ProcessOptions shell = CivsetOptions(
      {"-c", R"("$0" --query --json | jq .frequency_hz)", CivsetPath()}, "/nonexistent/com1");
  shell.Env.emplace_back("XDG_CONFIG_HOME", config.Path());
  const auto query = RunProcess("/bin/sh", shell);
  EXPECT_EQ(query.Stdout, "14074000\n") << query.Stderr;

  // the scan's probe, the three frames of the set run, the query's reads
  const CivsimLog log = StopAndCollect(civsim);
  const std::vector<std::string> frames = FramesOf(log);
  // frames[0] is the scan's probe and frames 1 to 3 are the set run; with no -i the mode frame
  // ends after the mode byte (06 01) and the data mode frame after its on byte (1A 06 01).
  ASSERT_GE(frames.size(), 4u) << log.Text;
  EXPECT_EQ(std::vector<std::string>(frames.begin() + 1, frames.begin() + 4),
            (std::vector<std::string>{"FE FE 94 E0 05 00 40 07 14 00 FD", "FE FE 94 E0 06 01 FD",
                                      "FE FE 94 E0 1A 06 01 FD"}));
  ASSERT_FALSE(log.State.empty());
  // starts_with, as civsim's state line may go on with the filter after the mode.
  EXPECT_TRUE(log.State.back().starts_with("mode USB-D")) << log.Text;
}

TEST(Quiet, LeavesOutTheBannerTheReceiveEventsAndDone) {
  // No AfterBanner here: with --quiet the whole standard output must be exactly the Opening and
  // address lines.
  const Outcome outcome = RunAgainstCivsim({"--model", "IC-756Pro"}, TypicalArgs({"--quiet"}));
  EXPECT_EQ(outcome.Civset.Stdout, kOpened);
  EXPECT_EQ(FramesOf(outcome), (std::vector<std::string>{kFreqFrame, kModeFrame}));
  // errors still print
  const Outcome silent = RunAgainstCivsim({"--silent"}, TypicalArgs({"--quiet"}));
  EXPECT_EQ(silent.Civset.Stdout, kOpened + kTimeoutLine);
  EXPECT_EQ(silent.Civset.Stderr, "");  // no hint either
}

// One run with --json: which civsim to start, civset's arguments, the status expected and the
// fields to compare.
struct JsonCase {
  std::string name;
  // Read through front(), so every case gives at least one element.
  std::vector<std::string> civsim;  // "none": no civsim, COM1 is missing
  std::vector<std::string> civset;  // --json is added
  int status;
  // Only the keys listed here are compared, each as a whole: a nested object such as "asked" must
  // match in every key it has.
  Json expected;  // these fields, whatever the others hold
};

class JsonReport : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonReport, OneObjectWithTheRunsFields) {
  const JsonCase& c = GetParam();
  ProcessResult run;
  // With no civsim, COM1 points at a path that cannot exist, which gives the MissingPort case its
  // port error.
  if (c.civsim.front() == "none") {
    run = RunCivset(Plus(c.civset, {"--json"}), "/nonexistent/com1");
  } else {
    run = RunAgainstCivsim(c.civsim, Plus(c.civset, {"--json"})).Civset;
  }
  EXPECT_EQ(run.ExitCode, c.status) << run.Stdout;
  const Json report = OnlyJsonOf(run);
  // Every run kind, even usage and version, must carry all these keys; contains checks presence
  // only, so a key may hold null.
  for (const char* field :
       {"version", "civset",       "run",         "status",     "errors", "warnings", "hint",
        "asked",   "port",         "port_opened", "port_error", "baud",   "address",  "found",
        "frames",  "frequency_hz", "mode",        "data_mode",  "filter", "ports",    "saved_to"}) {
    EXPECT_TRUE(report.contains(field)) << field;
  }
  EXPECT_EQ(report["version"], 1);
  EXPECT_EQ(report["status"], c.status);
  // The JSON's address is a number: 0x5C is 92 in the object, where text output shows $5C.
  for (const auto& [field, value] : c.expected.items()) {
    EXPECT_EQ(report[field], value) << field << " in " << report.dump();
  }
  // A hint goes into the "hint" field of the JSON instead of standard error, as SilentRadio and
  // MissingPort expect.
  EXPECT_EQ(run.Stderr.find("Hint:"), std::string::npos) << run.Stderr;
}

// The two frames of TypicalArgs: 00 50 19 14 00 is 14195000 Hz in BCD, two digits a byte and the
// lowest first, then mode 01 with filter 02.
const Json kTypicalFrames = Json::array({
    {{"sent", "FE FE 5C E0 05 00 50 19 14 00 FD"}, {"answer", "ok"}},
    {{"sent", "FE FE 5C E0 06 01 02 FD"}, {"answer", "ok"}},
});

// All cases but Usage and Version are set or query runs whose errors the JSON must list in the
// order printed, including the command line ones under InvalidCommandLine.
INSTANTIATE_TEST_SUITE_P(
    Runs, JsonReport,
    testing::Values(
        JsonCase{"Set",
                 {"--model", "IC-756Pro"},
                 TypicalArgs(),
                 0,
                 {{"run", "set"},
                  {"errors", Json::array()},
                  {"hint", nullptr},
                  {"asked",
                   {{"port", "COM1"},
                    {"baud", 9600},
                    {"address", 0x5C},
                    {"model", "IC-756Pro"},
                    {"frequency_hz", 14195000},
                    {"mode", "USB"},
                    {"filter", 2},
                    {"lines", "both"},
                    {"verify", false}}},
                  {"port", "COM1"},
                  {"port_opened", true},
                  {"frames", kTypicalFrames},
                  {"frequency_hz", nullptr}}},
        JsonCase{
            "SetAndVerify",
            {"--model", "IC-7300"},
            {"-c:1", "-b:9600", "-f:14.074M", "-m:USB-D", "-i:1", "-r:IC-7300", "--verify"},
            0,
            {{"frequency_hz", 14074000}, {"mode", "USB-D"}, {"data_mode", true}, {"filter", 1}}},
        JsonCase{"ModeAlone",
                 {"--model", "IC-756Pro"},
                 {"-c:1", "-b:9600", "-m:LSB", "-r:IC-756Pro"},
                 0,
                 {{"frames", Json::array({{{"sent", "FE FE 5C E0 06 00 FD"}, {"answer", "ok"}}})}}},
        // the data mode's frame, on or off, is one of the frames, with its answer
        JsonCase{"ModeAloneWithTheDataModeOff",
                 {"--model", "IC-7300"},
                 {"-c:1", "-b:9600", "-m:USB", "-r:IC-7300"},
                 0,
                 {{"frames",
                   Json::array({{{"sent", "FE FE 94 E0 06 01 FD"}, {"answer", "ok"}},
                                {{"sent", "FE FE 94 E0 1A 06 00 00 FD"}, {"answer", "ok"}}})}}},
        JsonCase{
            "DataModeOffRefused",
            {"--model", "IC-756Pro2", "--ng-data"},
            {"-c:1", "-b:9600", "-m:USB", "-r:IC-756Pro2"},
            4,
            {{"frames", Json::array({{{"sent", "FE FE 64 E0 06 01 FD"}, {"answer", "ok"}},
                                     {{"sent", "FE FE 64 E0 1A 06 00 FD"}, {"answer", "ng"}}})},
             {"errors", {"Error: Setting freq/mode data failed. Rig rejected the command (NG)!"}}}},
        JsonCase{"Query",
                 {"--model", "IC-7300", "--freq", "7074000"},
                 {"--query", "-c:1", "-b:9600", "-r:IC-7300"},
                 0,
                 {{"run", "query"},
                  {"frequency_hz", 7074000},
                  {"asked",
                   {{"port", "COM1"},
                    {"baud", 9600},
                    {"address", 0x94},
                    {"model", "IC-7300"},
                    {"frequency_hz", nullptr},
                    {"mode", nullptr},
                    {"filter", nullptr},
                    {"lines", "both"},
                    {"verify", false}}}}},
        JsonCase{"Scan",
                 {"--model", "IC-7400", "--baud", "4800"},
                 {"--scan", "-c:1"},
                 0,
                 {{"run", "scan"},
                  {"baud", 4800},
                  {"found", Json::array({{{"address", 0x66},
                                          {"models", {"IC-7400", "IC-746Pro"}},
                                          {"baud", 4800}}})}}},
        JsonCase{
            "SilentRadio",
            {"--silent"},
            TypicalArgs(),
            3,
            {{"errors", {"Error: Setting freq/mode data failed. Timeout! Rig not connected?"}},
             {"hint", "civset --scan -c:COM1 finds the radio's rate and address."},
             {"frames",
              Json::array({{{"sent", "FE FE 5C E0 05 00 50 19 14 00 FD"}, {"answer", "timeout"}},
                           {{"sent", "FE FE 5C E0 06 01 02 FD"}, {"answer", "timeout"}}})}}},
        JsonCase{"MissingPort",
                 {"none"},
                 TypicalArgs(),
                 2,
                 {{"port", "COM1"},
                  {"port_opened", false},
                  {"port_error", "The system cannot find the file specified."},
                  {"errors", {"Error with COM port, aborting, no data written to radio."}},
                  {"hint", "civset --ports lists the serial ports."}}},
        JsonCase{"InvalidCommandLine",
                 {"none"},
                 {"-x", "-c:1", "-b:9600", "-m:Q", "-r:$5C"},
                 1,
                 {{"run", "set"},
                  {"asked", nullptr},
                  {"port", nullptr},
                  {"errors",
                   {"Unknown command: -x", "*** Error: Mode invalid!",
                    "*** Error: Error with commands, aborting, no data written to radio."}}}},
        JsonCase{"Usage",
                 {"none"},
                 {},
                 1,
                 {{"run", "usage"},
                  {"errors", {"This tool requires command line parameters or a command file."}}}},
        JsonCase{
            "Version", {"none"}, {"--version"}, 0, {{"run", "version"}, {"errors", Json::array()}}},
        // A device path is text of the system's; a control character in it stays one.
        JsonCase{"ControlCharacterInADevicePath",
                 {"none"},
                 TypicalArgs({"-c:/nonexistent/tty\x01\n"}),
                 2,
                 {{"port", "/nonexistent/tty\x01\n"}, {"port_opened", false}}}),
    CaseName());

// The warning of a frequency outside the model's ranges is for the user: it stays on
// standard error, and standard output is the one JSON object.
TEST(JsonReport, TheFrequencyWarningStaysOnStandardError) {
  // -f:14.074 has no suffix and so is kHz: the asked frequency is 14074 Hz, not 14074000.
  const Outcome outcome = RunAgainstCivsim(
      {"--model", "IC-7300"}, {"-c:1", "-b:9600", "-f:14.074", "-m:CW", "-r:IC-7300", "--json"});
  const Json report = OnlyJsonOf(outcome.Civset);
  // The warning is in the JSON's warnings too, as the Warnings tests show; here only that standard
  // output stays one object and the text is on standard error.
  EXPECT_EQ(report["asked"]["frequency_hz"], 14074) << report.dump();
  EXPECT_EQ(outcome.Civset.Stderr,
            "Warning: 14.074 kHz is outside the IC-7300's ranges; -f takes kHz\n");
}

TEST(JsonReport, ThePortsListed) {
  TempDir dir;
  // COM1 is named on a path in an empty folder, so the port is listed but cannot be opened.
  ProcessOptions options = CivsetOptions({"--ports", "--json"}, dir.Path() + "/radio");
  const auto run = RunProcess(CivsetPath(), options);
  const Json report = OnlyJsonOf(run);
  EXPECT_EQ(report["run"], "ports");
  ASSERT_TRUE(report["ports"].is_array()) << report.dump();
  // Other ports may be listed as well; only the COM1 entry is checked, and it has to be there.
  bool listed = false;
  for (const Json& port : report["ports"]) {
    if (port["name"] == "COM1") {
      listed = true;
      EXPECT_EQ(port["device"], dir.Path() + "/radio");
      EXPECT_EQ(port["can_be_opened"], false);
      EXPECT_EQ(port["error"], "The system cannot find the file specified.");
    }
  }
  EXPECT_TRUE(listed) << report.dump();
}

TEST(Hints, ADeviceNamedWithoutItsFolder) {
  // A bare device name is taken as a path relative to the working folder, so opening fails with
  // the port status 2.
  const auto run =
      RunCivset({"-c:ttyUSB0", "-b:9600", "-f:14195", "-r:$5C", "--batch"}, "/nonexistent/com1");
  EXPECT_EQ(run.ExitCode, 2);
  // ends_with, as the port error comes first on standard error and the hint is its last line.
  EXPECT_TRUE(run.Stderr.ends_with("Hint: a device path starts with /: -c:/dev/ttyUSB0\n"))
      << run.Stderr;
}

}  // namespace
