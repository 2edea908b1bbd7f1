// civsim against an independent CI-V controller: Hamlib's rigctl drives it as the radio
// it models, sets frequency and mode and reads them back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kit/case_name.h"
#include "tests/kit/civsim.h"
#include "tests/kit/temp_dir.h"

namespace {

using namespace testkit;
using testkit::PrintTo;  // found for the cases declared here

std::optional<std::string> FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

struct RigctlCase {
  const char* name;
  std::vector<std::string> civsim_args;
  int hamlib_model;
  std::vector<std::string> commands;
  std::vector<std::string> answers;  // rigctl's first lines of output
  std::vector<std::string> changes;  // civsim's state lines, in order
};

class RigctlAgainstCivsim : public testing::TestWithParam<RigctlCase> {};

TEST_P(RigctlAgainstCivsim, SetsFrequencyAndModeAndReadsThemBack) {
  const RigctlCase& c = GetParam();
  const auto rigctl = FindOnPath("rigctl");
  if (!rigctl) {
    GTEST_SKIP() << "rigctl is not installed (Debian package libhamlib-utils): "
                    "civsim is not checked against Hamlib";
  }
  TempDir dir;
  const std::string link = dir.Path() + "/radio";
  std::vector<std::string> args = c.civsim_args;
  args.insert(args.end(), {"--link", link});
  RunningCivsim civsim = StartCivsim(args);

  ProcessOptions client;
  client.Args = {"-m", std::to_string(c.hamlib_model), "-r", link, "-s", "9600"};
  client.Args.insert(client.Args.end(), c.commands.begin(), c.commands.end());
  client.Stderr = ErrorOutput::kShared;
  client.Timeout = std::chrono::seconds(30);
  const ProcessResult run = RunProcess(*rigctl, client);
  std::vector<std::string> answers = Lines(run.Stdout);
  EXPECT_EQ(run.ExitCode, 0);
  answers.resize(std::min(answers.size(), c.answers.size()));
  EXPECT_EQ(answers, c.answers);

  // Hamlib may try other settings first (it probes the frequency with a step of 100 Hz):
  // each change looked for comes in its order, whatever came between.
  Process& radio = *civsim.process;
  const auto deadline = Within(std::chrono::seconds(5));
  for (const std::string& change : c.changes) {
    std::optional<std::string> line;
    do {
      line = radio.NextLine(deadline);
    } while (line && *line != change);
    EXPECT_EQ(line, change);
  }
}

// `m` prints the mode and then the passband, which the filter decides.
const std::vector<std::string> kSetUsbThenData = {"F", "14195000", "M",      "USB",  "2400", "f",
                                                  "m", "M",        "PKTUSB", "2400", "m"};
const std::vector<std::string> kUsbThenData = {"14195000", "USB", "2400", "PKTUSB"};
const std::vector<std::string> kUsbDataChanges = {"frequency 14195000 Hz", "mode USB-D filter 1"};

INSTANTIATE_TEST_SUITE_P(
    Radios, RigctlAgainstCivsim,
    testing::Values(
        // A real IC-756Pro sits on a CI-V bus, which echoes the controller's frames;
        // Hamlib copes with a line without the echo too.
        RigctlCase{"Ic756ProOnAnEchoingBusAtLineRate",
                   {"--echo", "--pace"},
                   3027,
                   {"F", "14195000", "M", "USB", "2400", "f", "m"},
                   {"14195000", "USB"},
                   {"frequency 14195000 Hz", "mode USB filter 2"}},
        RigctlCase{"Ic756ProOnADirectLine",
                   {},
                   3027,
                   {"F", "14195000", "M", "USB", "2400", "f", "m"},
                   {"14195000", "USB"},
                   {"frequency 14195000 Hz", "mode USB filter 2"}},
        // Today's radios, read and set through 25h/26h, with the data mode.
        RigctlCase{
            "Ic7300", {"--model", "IC-7300"}, 3073, kSetUsbThenData, kUsbThenData, kUsbDataChanges},
        RigctlCase{
            "Ic705", {"--model", "IC-705"}, 3085, kSetUsbThenData, kUsbThenData, kUsbDataChanges},
        RigctlCase{
            "Ic9700", {"--model", "IC-9700"}, 3081, kSetUsbThenData, kUsbThenData, kUsbDataChanges},
        RigctlCase{"Ic7610",
                   {"--model", "IC-7610"},
                   3078,
                   kSetUsbThenData,
                   kUsbThenData,
                   kUsbDataChanges}),
    CaseName());

}  // namespace
