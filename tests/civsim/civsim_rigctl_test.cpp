// civsim against an independent CI-V controller: Hamlib's rigctl drives it as the radio
// it models, sets frequency and mode and reads them back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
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

// What rigctl does to a radio, and what comes of it.
enum Step : unsigned {
  kSetFrequency = 1,  // F <hz> before f
  kSelectVfo = 2,     // V VFOA
  kDataMode = 4,      // M PKTUSB 2400 m
};
constexpr unsigned kAll = kSetFrequency | kSelectVfo | kDataMode;
constexpr unsigned kNoData = kSetFrequency | kSelectVfo;

struct RigctlCase {
  const char* name;
  std::vector<std::string> civsim_args;
  int hamlib_model;
  std::int32_t hz;             // set with F (kSetFrequency) and read back with f
  unsigned steps;              // besides f, M USB 2400 and m, which every case runs
  const char* vfo_line;        // civsim's line for V VFOA
  const char* data_line = "";  // civsim's line for M PKTUSB 2400
};

// rigctl's commands for a case; v comes last.
std::vector<std::string> Commands(const RigctlCase& c) {
  std::vector<std::string> commands;
  if (c.steps & kSetFrequency) commands.insert(commands.end(), {"F", std::to_string(c.hz)});
  commands.insert(commands.end(), {"f", "M", "USB", "2400", "m"});
  if (c.steps & kSelectVfo) commands.insert(commands.end(), {"V", "VFOA"});
  if (c.steps & kDataMode) commands.insert(commands.end(), {"M", "PKTUSB", "2400", "m"});
  commands.push_back("v");
  return commands;
}

// What rigctl prints before v's answer: the frequency, then mode and passband (which the
// filter decides) for each m. A command that fails prints its error here instead.
std::vector<std::string> Answers(const RigctlCase& c) {
  std::vector<std::string> answers = {std::to_string(c.hz), "USB", "2400"};
  if (c.steps & kDataMode) answers.insert(answers.end(), {"PKTUSB", "2400"});
  return answers;
}

// civsim's state lines, in order.
std::vector<std::string> Changes(const RigctlCase& c) {
  std::vector<std::string> changes;
  if (c.steps & kSetFrequency) changes.push_back("frequency " + std::to_string(c.hz) + " Hz");
  if (c.steps & kSelectVfo) changes.push_back(c.vfo_line);
  if (c.steps & kDataMode) changes.push_back(c.data_line);
  return changes;
}

class RigctlAgainstCivsim : public testing::TestWithParam<RigctlCase> {};

TEST_P(RigctlAgainstCivsim, SetsFrequencyModeAndVfoAndReadsThemBack) {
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
  const std::vector<std::string> commands = Commands(c);
  client.Args.insert(client.Args.end(), commands.begin(), commands.end());
  client.Stderr = ErrorOutput::kShared;
  client.Timeout = std::chrono::seconds(30);
  const ProcessResult run = RunProcess(*rigctl, client);
  std::vector<std::string> output = Lines(run.Stdout);
  EXPECT_EQ(run.ExitCode, 0);
  const std::vector<std::string> answers = Answers(c);
  ASSERT_GT(output.size(), answers.size()) << "no answer to v";
  // rigctl 4.5.4 reads the VFO of no Icom radio: v fails in Hamlib without asking the
  // radio. That it is v's error shows that V VFOA before it went through.
  const std::string after = output[answers.size()];
  EXPECT_TRUE(after.starts_with("get_vfo: error") || after == "VFOA" || after == "Main") << after;
  output.resize(answers.size());
  EXPECT_EQ(output, answers);

  // Hamlib may try other settings first (it probes the frequency with a step of 100 Hz,
  // exchanges the VFOs to read the other one): each change looked for comes in its order,
  // whatever came between.
  Process& radio = *civsim.process;
  const auto deadline = Within(std::chrono::seconds(5));
  for (const std::string& change : Changes(c)) {
    std::optional<std::string> line;
    do {
      line = radio.NextLine(deadline);
    } while (line && *line != change);
    EXPECT_EQ(line, change);
  }
}

// civsim's lines for V VFOA: Hamlib selects the main receiver of a radio with main and sub
// only (07 D0), VFO A of every other (07 00).
constexpr const char* kA = "VFO A";
constexpr const char* kMain = "main receiver";
// Its lines for M PKTUSB 2400: the filter Hamlib chose, through 26h or 06h and 1A 06.
constexpr const char* kData1 = "mode USB-D filter 1";
constexpr const char* kData2 = "mode USB-D filter 2";

std::vector<std::string> Model(const char* name) {
  return {"--model", name};
}

// Every model of the table that Hamlib knows, by Hamlib's model number. Radios without
// short wave are set in their own bands. The IC-7300Mk2, IC-905, IC-7760, IC-1271 and
// IC-7400 are not among Hamlib 4.5.4's models.
INSTANTIATE_TEST_SUITE_P(
    Radios, RigctlAgainstCivsim,
    testing::Values(
        // A real IC-756Pro sits on a CI-V bus, which echoes the controller's frames;
        // Hamlib copes with a line without the echo too.
        RigctlCase{"Ic756ProOnAnEchoingBusAtLineRate",
                   {"--model", "IC-756Pro", "--echo", "--pace"},
                   3027,
                   14195000,
                   kNoData,
                   kMain},
        RigctlCase{"Ic271", Model("IC-271"), 3003, 145000000, kNoData, kA},
        RigctlCase{"Ic471", Model("IC-471"), 3006, 435000000, kNoData, kA},
        RigctlCase{"Ic275", Model("IC-275"), 3004, 145000000, kNoData, kA},
        RigctlCase{"Ic375", Model("IC-375"), 3005, 145000000, kNoData, kA},
        RigctlCase{"Ic475", Model("IC-475"), 3007, 435000000, kNoData, kA},
        RigctlCase{"Ic575", Model("IC-575"), 3008, 435000000, kNoData, kA},
        RigctlCase{"Ic1275", Model("IC-1275"), 3002, 1296000000, kNoData, kA},
        RigctlCase{"Ic706", Model("IC-706"), 3009, 14195000, kNoData, kA},
        RigctlCase{"Ic706Mk2", Model("IC-706Mk2"), 3010, 14195000, kNoData, kA},
        RigctlCase{"Ic706Mk2G", Model("IC-706Mk2G"), 3011, 14195000, kNoData, kA},
        RigctlCase{"Ic707", Model("IC-707"), 3012, 14195000, kNoData, kA},
        RigctlCase{"Ic718", Model("IC-718"), 3013, 14195000, kNoData, kA},
        RigctlCase{"Ic725", Model("IC-725"), 3014, 14195000, kNoData, kA},
        RigctlCase{"Ic726", Model("IC-726"), 3015, 14195000, kNoData, kA},
        RigctlCase{"Ic728", Model("IC-728"), 3016, 14195000, kNoData, kA},
        RigctlCase{"Ic729", Model("IC-729"), 3017, 14195000, kNoData, kA},
        RigctlCase{"Ic735", Model("IC-735"), 3019, 14195000, kNoData, kA},
        RigctlCase{"Ic736", Model("IC-736"), 3020, 14195000, kNoData, kA},
        RigctlCase{"Ic737", Model("IC-737"), 3021, 14195000, kNoData, kA},
        RigctlCase{"Ic738", Model("IC-738"), 3022, 14195000, kNoData, kA},
        RigctlCase{"Ic746", Model("IC-746"), 3023, 14195000, kNoData, kA},
        RigctlCase{"Ic751A", Model("IC-751A"), 3024, 14195000, kNoData, kA},
        RigctlCase{"Ic756", Model("IC-756"), 3026, 14195000, kNoData, kMain},
        RigctlCase{"Ic756Pro", Model("IC-756Pro"), 3027, 14195000, kNoData, kMain},
        RigctlCase{"Ic756Pro2", Model("IC-756Pro2"), 3047, 14195000, kAll, kMain, kData2},
        RigctlCase{"Ic761", Model("IC-761"), 3028, 14195000, kNoData, kA},
        RigctlCase{"Ic765", Model("IC-765"), 3029, 14195000, kNoData, kA},
        RigctlCase{"Ic775", Model("IC-775"), 3030, 14195000, kNoData, kA},
        RigctlCase{"Ic78", Model("IC-78"), 3045, 14195000, kNoData, kA},
        RigctlCase{"Ic781", Model("IC-781"), 3031, 14195000, kNoData, kA},
        // Hamlib sends the IC-820H and IC-821H four-byte frequencies, which carry no
        // 100 MHz digit: rigctl cannot set them. f reads where civsim starts.
        RigctlCase{"Ic820", Model("IC-820"), 3032, 136000000, kSelectVfo, kA},
        RigctlCase{"Ic821", Model("IC-821"), 3034, 136000000, kSelectVfo, kA},
        RigctlCase{"Ic910", Model("IC-910"), 3044, 145000000, kNoData, kA},
        RigctlCase{"Ic970", Model("IC-970"), 3035, 145000000, kNoData, kA},
        // Hamlib has no VFO selection for the IC-R10.
        RigctlCase{"IcR10", Model("IC-R10"), 3036, 14195000, kSetFrequency, ""},
        RigctlCase{"IcR71", Model("IC-R71"), 3037, 14195000, kNoData, kA},
        RigctlCase{"IcR72", Model("IC-R72"), 3038, 14195000, kNoData, kA},
        RigctlCase{"IcR75", Model("IC-R75"), 3039, 14195000, kNoData, kA},
        RigctlCase{"IcR7000", Model("IC-R7000"), 3040, 145000000, kNoData, kA},
        // Hamlib drives the IC-R7100 and the IC-746Pro as radios on an echoing bus.
        RigctlCase{"IcR7100", {"--model", "IC-R7100", "--echo"}, 3041, 145000000, kNoData, kA},
        RigctlCase{"IcR8500", Model("IC-R8500"), 3042, 14195000, kNoData, kA},
        RigctlCase{"IcR9000", Model("IC-R9000"), 3043, 14195000, kNoData, kA},
        RigctlCase{"Ic7300", Model("IC-7300"), 3073, 14195000, kAll, kA, kData1},
        RigctlCase{"Ic705", Model("IC-705"), 3085, 14195000, kAll, kA, kData1},
        RigctlCase{"Ic9700", Model("IC-9700"), 3081, 145000000, kAll, kA, kData1},
        RigctlCase{"Ic7610", Model("IC-7610"), 3078, 14195000, kAll, kMain, kData1},
        RigctlCase{"Ic7100", Model("IC-7100"), 3070, 14195000, kAll, kA, kData2},
        RigctlCase{"Ic7000", Model("IC-7000"), 3060, 14195000, kNoData, kA},
        RigctlCase{"Ic7200", Model("IC-7200"), 3061, 14195000, kAll, kA, kData2},
        RigctlCase{"Ic7410", Model("IC-7410"), 3067, 14195000, kAll, kA, kData2},
        RigctlCase{"Ic756Pro3", Model("IC-756Pro3"), 3057, 14195000, kAll, kMain, kData2},
        RigctlCase{"Ic7600", Model("IC-7600"), 3063, 14195000, kAll, kMain, kData2},
        RigctlCase{"Ic7700", Model("IC-7700"), 3062, 14195000, kAll, kA, kData2},
        // Hamlib 4.5.4 sends the IC-7800 mode 12h with data on for PKTUSB (and reads it
        // back as PKTUSB).
        RigctlCase{"Ic7800", Model("IC-7800"), 3056, 14195000, kAll, kMain, "mode 12h-D filter 1"},
        RigctlCase{"Ic7850", Model("IC-7850"), 3075, 14195000, kAll, kMain, kData1},
        RigctlCase{"Ic7851", Model("IC-7851"), 3075, 14195000, kAll, kMain, kData1},
        RigctlCase{"Ic9100", Model("IC-9100"), 3068, 14195000, kAll, kA, kData2},
        RigctlCase{"IcR8600", Model("IC-R8600"), 3079, 14195000, kNoData, kA},
        RigctlCase{"Ic703", Model("IC-703"), 3055, 14195000, kNoData, kA},
        RigctlCase{
            "Ic746Pro", {"--model", "IC-746Pro", "--echo"}, 3046, 14195000, kAll, kA, kData2}),
    CaseName());

}  // namespace
