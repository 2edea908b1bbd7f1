// The examples of the README and of civset(1) run against civsim, so that what they show
// stays true:
// - the README's "console" blocks: each "$ command" runs in a shell, and what it prints
//   must be the lines below it ("In rxdata" left out: how answers are cut into batches
//   varies);
// - every civset command line of the README's "sh" blocks and of the manual page's
//   EXAMPLES must run without a line that reports a problem.
// Devices: /dev/ttyUSB0, COMn and the user's home are a civsim and folders of the test's
// own; civsim models the radio of the command's -r (an IC-7300 where none is named) at the
// rate of its -b (115200 where it is none or auto). Commands for another system (Windows'
// batch lines) and lines that are no civset command are not run.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "radiolink/RigModels.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/civsim.h"
#include "tests/kit/temp_dir.h"

namespace {

using namespace testkit;
using namespace std::chrono_literals;

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One command of an example, with the output it shows when it shows one.
struct Example {
  std::string Source;  // "README.md:83"
  std::string Command;
  std::optional<std::string> Output;
};

// A group of examples that run one after the other in one home (a --save and the runs
// after it).
using ExampleGroup = std::vector<Example>;

bool IsCivsetCommand(const std::string& line) {
  return std::regex_search(line, std::regex(R"(^(COM[0-9]+=\S+ )?(\./build/)?civset )"));
}

std::vector<ExampleGroup> ReadmeExamples() {
  const std::vector<std::string> lines = FileLines(CIVSET_README);
  std::vector<ExampleGroup> groups;
  enum { Outside, Console, Shell, Other } block = Outside;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string where = "README.md:" + std::to_string(i + 1);
    if (line.starts_with("```")) {
      if (block != Outside) {
        block = Outside;
      } else {
        block = line == "```console" ? Console : line == "```sh" ? Shell : Other;
        if (block == Console || block == Shell) groups.emplace_back();
      }
      continue;
    }
    if (block == Console) {
      if (line.starts_with("$ ")) {
        groups.back().push_back({where, line.substr(2), std::string()});
      } else if (!groups.back().empty()) {
        *groups.back().back().Output += line + "\n";
      }
    } else if (block == Shell && IsCivsetCommand(line)) {
      // A comment after the command explains it.
      std::string command = std::regex_replace(line, std::regex(R"(\s+# .*$)"), "");
      groups.back().push_back({where, command, std::nullopt});
    }
  }
  return groups;
}

// roff's escapes of the page's examples, and its continued lines.
std::vector<ExampleGroup> ManualPageExamples() {
  const std::vector<std::string> lines = FileLines(CIVSET_MANUAL_PAGE);
  std::vector<ExampleGroup> groups;
  bool in_examples = false;
  bool in_block = false;
  std::string pending;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with(".SH")) in_examples = line == ".SH EXAMPLES";
    if (!in_examples) continue;
    if (line == ".EX") {
      in_block = true;
      groups.emplace_back();
      continue;
    }
    if (line == ".EE") in_block = false;
    if (!in_block) continue;
    std::string text =
        ReplaceAll(ReplaceAll(ReplaceAll(line, "\\-", "-"), "\\(aq", "'"), "\\e", "\\");
    if (text.ends_with("\\")) {
      pending += text.substr(0, text.size() - 1);
      continue;
    }
    text = pending + text;
    pending.clear();
    if (IsCivsetCommand(text)) {
      groups.back().push_back({"civset.1:" + std::to_string(i + 1), text, std::nullopt});
    }
  }
  return groups;
}

// The model and rate that civsim plays for a command: its -r, its -b.
std::vector<std::string> RadioFor(const std::string& command) {
  std::string model = "IC-7300";
  std::smatch match;
  if (std::regex_search(command, match, std::regex(R"((?:^|[\s'])-[rR][:\s]'?(\$?[\w-]+))"))) {
    const std::string rig = match[1];
    if (rig.starts_with("$")) {
      const radiolink::TRigModel* at = radiolink::FirstRigModelAt(
          static_cast<std::uint8_t>(std::stoi(rig.substr(1), nullptr, 16)));
      if (at != nullptr) model = std::string(at->Name);
    } else if (const radiolink::TRigModel* named = radiolink::FindRigModel(rig); named != nullptr) {
      model = std::string(named->Name);
    }
  }
  std::string baud = "115200";
  if (std::regex_search(command, match, std::regex(R"((?:^|[\s'])-[bB][:\s]([0-9]+))")))
    baud = match[1];
  return {"--model", model, "--baud", baud};
}

// What a command printed that reports a problem.
std::string Problems(const std::string& output) {
  std::string problems;
  for (const std::string& line : Lines(output)) {
    if (line.find("Error") != std::string::npos || line.starts_with("Unknown command") ||
        line.find("FAILED") != std::string::npos || line.starts_with("No radio")) {
      problems += line + "\n";
    }
  }
  return problems;
}

// The commands of a group run one after the other; a command for the radio of the one
// before finds it as that one left it.
void RunGroup(const ExampleGroup& group) {
  TempDir home;
  const std::string device = home.Path() + "/ttyUSB0";
  std::optional<RunningCivsim> civsim;
  std::vector<std::string> radio;
  for (const Example& example : group) {
    if (!civsim || RadioFor(example.Command) != radio) {
      if (civsim) civsim->process->Stop();
      radio = RadioFor(example.Command);
      civsim = StartCivsim(Plus(radio, {"--link", device}));
    }
    const auto ours = [&](const std::string& text) {
      return ReplaceAll(ReplaceAll(text, "/dev/ttyUSB0", device), "/home/me", home.Path());
    };
    ProcessOptions options;
    options.Args = {"-c", ours(example.Command)};
    options.WorkingDir = home.Path();
    options.Env = {{"HOME", home.Path()},
                   {"XDG_CONFIG_HOME", std::nullopt},
                   {"PATH", std::string(CIVSET_BUILD_DIR) + ":/usr/bin:/bin"}};
    for (int n = 1; n <= 12; ++n) options.Env.emplace_back("COM" + std::to_string(n), device);
    options.Timeout = 20s;
    const ProcessResult run = RunProcess("/bin/sh", options);
    EXPECT_FALSE(run.TimedOut) << example.Source << ": " << example.Command;
    if (example.Output) {
      EXPECT_EQ(WithoutReceiveEvents(run.Stdout), WithoutReceiveEvents(ours(*example.Output)))
          << example.Source << ": " << example.Command << "\n"
          << run.Stderr;
    } else {
      EXPECT_EQ(Problems(run.Stdout), "") << example.Source << ": " << example.Command << "\n"
                                          << run.Stdout << run.Stderr;
    }
  }
}

TEST(Examples, OfTheReadmeHold) {
  const std::vector<ExampleGroup> groups = ReadmeExamples();
  std::size_t commands = 0;
  for (const ExampleGroup& group : groups) {
    RunGroup(group);
    commands += group.size();
  }
  EXPECT_GT(commands, 20u) << "the README's examples were not found";
}

TEST(Examples, OfTheManualPageHold) {
  const std::vector<ExampleGroup> groups = ManualPageExamples();
  std::size_t commands = 0;
  for (const ExampleGroup& group : groups) {
    RunGroup(group);
    commands += group.size();
  }
  EXPECT_GT(commands, 8u) << "the page's examples were not found";
}

}  // namespace
