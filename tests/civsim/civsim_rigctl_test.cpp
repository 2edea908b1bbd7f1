// civsim against an independent CI-V controller: Hamlib's rigctl as an IC-756Pro client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/civsim/CaseName.h"
#include "tests/civsim/Civsim.h"

namespace civsim::testkit {
namespace {

using testkit::PrintTo;  // found for the cases declared here

constexpr int kHamlibIc756Pro = 3027;

std::optional<std::string> FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

struct LineKind {
  const char* name;
  std::vector<std::string> civsim_args;
};

class RigctlAgainstCivsim : public testing::TestWithParam<LineKind> {};

TEST_P(RigctlAgainstCivsim, SetsFrequencyAndModeAndReadsThemBack) {
  const auto rigctl = FindOnPath("rigctl");
  if (!rigctl) {
    GTEST_SKIP() << "rigctl is not installed (Debian package libhamlib-utils): "
                    "civsim is not checked against Hamlib";
  }
  TempDir dir;
  const std::string link = dir.Path() + "/radio";
  std::vector<std::string> args = GetParam().civsim_args;
  args.insert(args.end(), {"--link", link});
  std::string error;
  auto civsim = StartCivsim(args, error);
  ASSERT_TRUE(civsim) << error;

  auto client = LiveProcess::Start({*rigctl, "-m", std::to_string(kHamlibIc756Pro), "-r", link,
                                    "-s", "9600", "F", "14195000", "M", "USB", "2400", "f", "m"},
                                   error);
  ASSERT_TRUE(client) << error;
  const std::vector<std::string> answers =
      Lines(client->ReadToEnd(Within(std::chrono::seconds(30))));
  EXPECT_EQ(client->WaitExit(Within(std::chrono::seconds(5))), 0);
  ASSERT_GE(answers.size(), 2u);
  EXPECT_EQ(answers[0], "14195000");
  EXPECT_EQ(answers[1], "USB");

  LiveProcess& radio = *civsim->process;
  const auto deadline = Within(std::chrono::seconds(5));
  EXPECT_EQ(radio.WaitForLine("frequency ", deadline), "frequency 14195000 Hz");
  EXPECT_EQ(radio.WaitForLine("mode ", deadline), "mode USB filter 2");
}

// A real IC-756Pro sits on a CI-V bus, which echoes the controller's frames; Hamlib copes
// with a line without the echo too.
INSTANTIATE_TEST_SUITE_P(Lines, RigctlAgainstCivsim,
                         testing::Values(LineKind{"EchoingBusAtLineRate", {"--echo", "--pace"}},
                                         LineKind{"DirectLine", {}}),
                         CaseName());

}  // namespace
}  // namespace civsim::testkit
