// The documentation's examples run against civsim, and its links lead somewhere, so that
// what it shows stays true. The pages: README.md, every page of docs/ (the users' pages are
// the installed documentation, their index the installed README), and the EXAMPLES of
// civset(1) and civsim(1).
// - A Markdown page's "console" blocks: each "$ command" runs in a shell, and what it
//   prints must be the lines below it ("In rxdata" left out: how answers are cut into
//   batches varies).
// - Every civset command line of a page's "sh" blocks and of a manual page's EXAMPLES must
//   run (a source build's ./build/civset too) without a line that reports a problem.
// - Every relative link of a Markdown page leads to a file or folder, and to a heading of
//   the page it names where it names one.
// Devices: /dev/ttyUSB0, COMn and the user's home are a civsim and folders of the test's
// own; civsim models the radio of the command's -r (an IC-7300 where none is named) at the
// rate of its -b (115200 where it is none or auto), or the radio that a "civsim ... &"
// line of the same block starts, its --link path standing for the test's device.
// Commands for another system (Windows' batch lines), other programs and blocks of another
// kind are not run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "radiolink/RigModels.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/civsim.h"
#include "tests/kit/ports.h"
#include "tests/kit/servers.h"
#include "tests/kit/temp_dir.h"

namespace {

using namespace testkit;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kSource = CIVSET_SOURCE_DIR;

std::vector<std::string> FileLines(const fs::path& path) {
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

// README.md and every Markdown page below docs/, as paths relative to the source.
std::vector<fs::path> MarkdownPages() {
  std::vector<fs::path> pages{"README.md"};
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "docs")) {
    if (entry.is_regular_file() && entry.path().extension() == ".md") {
      pages.push_back(fs::relative(entry.path(), kSource));
    }
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

// One command of an example, with the output it shows when it shows one; or a civsim that
// the example starts for the commands after it.
struct Example {
  std::string Source;  // "docs/user/options.md:83"
  std::string Command;
  std::optional<std::string> Output;
  bool StartsCivsim = false;
};

// A group of examples that run one after the other in one home (a --save and the runs
// after it).
using ExampleGroup = std::vector<Example>;

bool IsCivsetCommand(const std::string& line) {
  return std::regex_search(line, std::regex(R"(^(COM[0-9]+=\S+ )?(\./build/)?civset )"));
}

// "civsim ... &": a radio that the example starts in the background. One without "&" runs
// in the foreground and is shown, not used; one on a real device cannot run here.
bool StartsCivsim(const std::string& line) {
  return std::regex_match(line, std::regex(R"(^(\./build/)?civsim .*&\s*$)")) &&
         line.find("--device") == std::string::npos;
}

// The commands of a block, continued lines joined, comments after a command left out.
void AddShellLine(ExampleGroup& group, const std::string& where, const std::string& line) {
  if (StartsCivsim(line)) {
    group.push_back({where, line, std::nullopt, true});
  } else if (IsCivsetCommand(line)) {
    group.push_back({where, std::regex_replace(line, std::regex(R"(\s+# .*$)"), ""), std::nullopt});
  }
}

std::vector<ExampleGroup> MarkdownExamples(const fs::path& page) {
  const std::vector<std::string> lines = FileLines(kSource / page);
  std::vector<ExampleGroup> groups;
  enum { Outside, Console, Shell, Other } block = Outside;
  std::string pending;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string where = page.string() + ":" + std::to_string(i + 1);
    // A block may be indented, as one inside a list item.
    const std::string text = std::regex_replace(line, std::regex("^ +"), "");
    if (text.starts_with("```")) {
      if (block != Outside) {
        block = Outside;
      } else {
        block = text == "```console" ? Console : text == "```sh" ? Shell : Other;
        if (block == Console || block == Shell) groups.emplace_back();
      }
      pending.clear();
      continue;
    }
    if (block == Console) {
      if (text.starts_with("$ ")) {
        groups.back().push_back({where, text.substr(2), std::string()});
      } else if (!groups.back().empty()) {
        *groups.back().back().Output += text + "\n";
      }
    } else if (block == Shell) {
      if (text.ends_with("\\")) {
        pending += text.substr(0, text.size() - 1);
        continue;
      }
      AddShellLine(groups.back(), where, pending + text);
      pending.clear();
    }
  }
  return groups;
}

// roff's escapes of the page's examples, and its continued lines.
std::vector<ExampleGroup> ManualPageExamples(const fs::path& page) {
  const std::vector<std::string> lines = FileLines(kSource / page);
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
    AddShellLine(groups.back(), page.filename().string() + ":" + std::to_string(i + 1), text);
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

// What a command printed that reports a problem: a command line that is not valid, a port
// that did not open, a radio that did not answer or refused.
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

// civsim(1) shows radios that fail on purpose (switched off, refusing short wave): there a
// command must only be valid and reach the radio.
std::string ProblemsBeforeTheRadio(const std::string& output) {
  std::string problems;
  for (const std::string& line : Lines(Problems(output))) {
    if (!line.starts_with("Error: Setting") && !line.starts_with("Error: Reading")) {
      problems += line + "\n";
    }
  }
  return problems;
}

// The args of a "civsim ... &" line, its --link path kept apart.
std::vector<std::string> CivsimArgs(const std::string& line, std::string& link) {
  std::istringstream words(
      std::regex_replace(line, std::regex(R"(^(\./build/)?civsim |\s*&\s*$)"), ""));
  std::vector<std::string> args;
  for (std::string word; words >> word;) {
    if (word.size() > 2 && word.front() == '\'' && word.back() == '\'') {
      word = word.substr(1, word.size() - 2);
    }
    if (!args.empty() && args.back() == "--link") {
      link = word;
      args.pop_back();
      continue;
    }
    args.push_back(word);
  }
  return args;
}

// The commands of a group run one after the other; a command for the radio of the one
// before finds it as that one left it.
void RunGroup(const ExampleGroup& group, bool radio_may_fail = false) {
  TempDir home;
  const std::string device = home.Path() + "/ttyUSB0";
  // The paths that stand for the device, longest first, so that /tmp/radio7300 is not
  // taken for /tmp/radio.
  std::map<std::string, std::string, std::greater<>> paths{{"/dev/ttyUSB0", device}};
  std::optional<RunningCivsim> civsim;
  std::vector<std::string> radio;
  bool radio_from_example = false;
  const auto start = [&](const std::vector<std::string>& args) {
    if (civsim) civsim->process->Stop();
    radio = args;
    civsim = StartCivsim(Plus(args, {"--link", device}));
  };
  for (const Example& example : group) {
    if (example.StartsCivsim) {
      std::string link;
      const std::vector<std::string> args = CivsimArgs(example.Command, link);
      if (!link.empty()) paths[link] = device;
      start(args);
      radio_from_example = true;
      continue;
    }
    if (!radio_from_example && (!civsim || RadioFor(example.Command) != radio)) {
      start(RadioFor(example.Command));
    }
    const auto ours = [&](std::string text) {
      for (const auto& [path, here] : paths) text = ReplaceAll(text, path, here);
      return ReplaceAll(text, "/home/me", home.Path());
    };
    // A source build's program is this build's.
    const std::string command = std::regex_replace(
        ours(example.Command), std::regex(R"((^|\s)\./build/civset )"), "$1civset ");
    ProcessOptions options;
    options.Args = {"-c", command};
    options.WorkingDir = home.Path();
    options.Env = {{"HOME", home.Path()},
                   {"XDG_CONFIG_HOME", std::nullopt},
                   {"PATH", std::string(CIVSET_BUILD_DIR) + ":/usr/bin:/bin"}};
    for (int n = 1; n <= 12; ++n) options.Env.emplace_back("COM" + std::to_string(n), device);
    options.Timeout = 20s;
    const ProcessResult run = RunProcess("/bin/sh", options);
    const std::string what = example.Source + ": " + example.Command + "\n";
    EXPECT_FALSE(run.TimedOut) << what;
    // The shell's statuses for a program it could not find or start.
    EXPECT_NE(run.Status(), 127) << what << run.Stderr;
    EXPECT_NE(run.Status(), 126) << what << run.Stderr;
    EXPECT_NE(run.Stdout, "") << what << run.Stderr;
    if (example.Output) {
      EXPECT_EQ(WithoutReceiveEvents(run.Stdout), WithoutReceiveEvents(ours(*example.Output)))
          << what << run.Stderr;
    } else {
      EXPECT_EQ(radio_may_fail ? ProblemsBeforeTheRadio(run.Stdout) : Problems(run.Stdout), "")
          << what << run.Stdout << run.Stderr;
    }
  }
}

std::size_t CommandsOf(const std::vector<ExampleGroup>& groups) {
  std::size_t commands = 0;
  for (const ExampleGroup& group : groups) {
    commands += std::count_if(group.begin(), group.end(),
                              [](const Example& example) { return !example.StartsCivsim; });
  }
  return commands;
}

TEST(Examples, OfEveryPageHold) {
  std::size_t commands = 0;
  std::set<std::string> pages_with_examples;
  for (const fs::path& page : MarkdownPages()) {
    SCOPED_TRACE(page.string());
    const std::vector<ExampleGroup> groups = MarkdownExamples(page);
    for (const ExampleGroup& group : groups) RunGroup(group);
    commands += CommandsOf(groups);
    if (CommandsOf(groups) > 0) pages_with_examples.insert(page.string());
  }
  EXPECT_GT(commands, 40u) << "the pages' examples were not found";
  // The installed README and the pages most read have examples that run.
  for (const char* page : {"README.md", "docs/user/README.md", "docs/user/options.md",
                           "docs/user/finding-the-radio.md", "docs/user/settings-file.md"}) {
    EXPECT_TRUE(pages_with_examples.contains(page)) << page << " has no example that runs";
  }
}

TEST(Examples, OfTheManualPagesHold) {
  const std::vector<ExampleGroup> civset = ManualPageExamples("frontend/civset.1");
  for (const ExampleGroup& group : civset) RunGroup(group);
  EXPECT_GT(CommandsOf(civset), 8u) << "civset(1)'s examples were not found";
  const std::vector<ExampleGroup> civsim = ManualPageExamples("tools/civsim/civsim.1");
  for (const ExampleGroup& group : civsim) RunGroup(group, true);
  EXPECT_GE(CommandsOf(civsim), 2u) << "civsim(1)'s examples were not found";
}

// ----- the ser2net example

// A page's fenced blocks: the fence's kind ("```yaml", "```") and the lines inside.
struct Block {
  std::string Kind;
  std::vector<std::string> Lines;
};

std::vector<Block> Blocks(const fs::path& page) {
  std::vector<Block> blocks;
  bool inside = false;
  for (const std::string& line : FileLines(kSource / page)) {
    if (line.starts_with("```")) {
      if (!inside) blocks.push_back({line, {}});
      inside = !inside;
    } else if (inside) {
      blocks.back().Lines.push_back(line);
    }
  }
  return blocks;
}

// The configuration of ser2net that the page shows, with a civsim behind each of its
// devices at the device's rate, and its ports free ones of 127.0.0.1. civset's commands
// (the host the page names standing for this one) run one right after the other, several
// times over: with a device to each port, a raw run followed at once by an RFC 2217 run
// finds the radio, which the page promises.
TEST(Examples, TheSer2netExampleHolds) {
  const fs::path page = "docs/user/remote-radios.md";
  // The configuration, and the commands in the block after it.
  const std::vector<Block> blocks = Blocks(page);
  const auto yaml_block = std::find_if(blocks.begin(), blocks.end(),
                                       [](const Block& block) { return block.Kind == "```yaml"; });
  ASSERT_TRUE(yaml_block != blocks.end() && yaml_block + 1 != blocks.end())
      << page << " shows no configuration of ser2net and no commands after it";
  const std::vector<std::string>& config = yaml_block->Lines;
  const std::vector<std::string>& commands = (yaml_block + 1)->Lines;
  const std::optional<std::string> ser2net = FindProgram("ser2net");
  if (!ser2net) GTEST_SKIP() << "ser2net is not installed";

  TempDir folder;
  std::map<std::string, std::string> replaced;  // the page's words -> this machine's
  std::vector<RunningCivsim> radios;
  const std::regex connector(R"(connector: serialdev,(/dev/\w+),([0-9]+)n81)");
  const std::regex accepter(R"(accepter: .*tcp,127\.0\.0\.1,([0-9]+))");
  const auto accepters = std::count_if(config.begin(), config.end(), [&](const std::string& line) {
    return std::regex_search(line, accepter);
  });
  ASSERT_EQ(accepters, 2) << page << " shows no raw and RFC 2217 port";
  const std::vector<std::uint16_t> ports = FreePorts(Transport::kTcp, 2);
  std::size_t next_port = 0;
  std::string yaml;
  for (std::string line : config) {
    std::smatch match;
    if (std::regex_search(line, match, connector)) {
      const std::string device = match[1];
      const std::string link = folder.Path() + "/" + fs::path(device).filename().string();
      radios.push_back(StartCivsim({"--model", "IC-7300", "--baud", match[2], "--link", link}));
      line = ReplaceAll(line, device, link);
    } else if (std::regex_search(line, match, accepter)) {
      const std::string port = std::to_string(ports[next_port++]);
      replaced[":" + match[1].str()] = ":" + port;
      line = ReplaceAll(line, "," + match[1].str(), "," + port);
    }
    yaml += line + "\n";
  }
  ASSERT_EQ(radios.size(), 2u) << yaml;
  std::ofstream(folder.Path() + "/ser2net.yaml") << yaml;
  std::string error;
  // -n: in the foreground; -d: its messages on standard error; -u: no lock files.
  auto server = LocalServer::Start(
      *ser2net, {.Args = {"-n", "-d", "-u", "-c", folder.Path() + "/ser2net.yaml"}}, ports, SIGKILL,
      error);
  ASSERT_TRUE(server) << error << "\n" << yaml;

  std::size_t runs = 0;
  for (int round = 0; round < 3; ++round) {
    for (const std::string& line : commands) {
      if (!IsCivsetCommand(line)) continue;
      std::string command = std::regex_replace(line, std::regex(R"(//[\w.-]+:)"), "//127.0.0.1:");
      for (const auto& [theirs, ours] : replaced) command = ReplaceAll(command, theirs, ours);
      ProcessOptions options;
      options.Args = {"-c", command + " --batch"};
      options.Env = {{"PATH", std::string(CIVSET_BUILD_DIR) + ":/usr/bin:/bin"}};
      options.Timeout = 20s;
      const ProcessResult run = RunProcess("/bin/sh", options);
      EXPECT_EQ(run.Status(), 0) << page << ": " << command << "\n" << run.Stdout << run.Stderr;
      EXPECT_EQ(Problems(run.Stdout), "") << page << ": " << command;
      ++runs;
    }
  }
  EXPECT_EQ(runs, 6u) << "the page's civset commands for ser2net were not found";
}

// ----- links

// The anchor that a Markdown renderer (GitHub's) gives a heading: lower case, without
// punctuation other than '-' and '_', each space a '-'.
std::string Anchor(const std::string& heading) {
  std::string anchor;
  for (const char c : heading) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '_') {
      anchor += static_cast<char>(std::tolower(byte));
    } else if (c == ' ') {
      anchor += '-';
    }
  }
  return anchor;
}

// The anchors of a page's headings (outside code blocks).
std::set<std::string> Anchors(const fs::path& page) {
  std::set<std::string> anchors;
  bool in_code = false;
  for (const std::string& line : FileLines(page)) {
    if (line.starts_with("```")) in_code = !in_code;
    std::smatch match;
    if (!in_code && std::regex_match(line, match, std::regex(R"(#+ (.*))"))) {
      anchors.insert(Anchor(match[1]));
    }
  }
  return anchors;
}

// Every "](target)" of a page outside code.
std::vector<std::string> Links(const fs::path& page) {
  std::vector<std::string> links;
  bool in_code = false;
  const std::regex link(R"(\]\(([^)\s]+)\))");
  for (const std::string& line : FileLines(page)) {
    if (line.starts_with("```")) in_code = !in_code;
    if (in_code) continue;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), link);
         it != std::sregex_iterator(); ++it) {
      links.push_back((*it)[1]);
    }
  }
  return links;
}

TEST(Links, OfEveryPageLeadSomewhere) {
  std::size_t checked = 0;
  for (const fs::path& page : MarkdownPages()) {
    for (const std::string& link : Links(kSource / page)) {
      if (link.find("://") != std::string::npos || link.starts_with("mailto:")) continue;
      const std::string file = link.substr(0, link.find('#'));
      const fs::path target = file.empty() ? kSource / page : kSource / page.parent_path() / file;
      ++checked;
      if (!fs::exists(target)) {
        ADD_FAILURE() << page << " links to " << link << ", which does not exist";
        continue;
      }
      if (link.find('#') != std::string::npos) {
        EXPECT_TRUE(Anchors(target).contains(link.substr(link.find('#') + 1)))
            << page << " links to " << link << ", a heading that " << target << " does not have";
      }
    }
  }
  EXPECT_GT(checked, 50u) << "the pages' links were not found";
}

// The users' pages are installed without the rest of the source: they link only to each
// other, and show an installed civset.
TEST(Links, OfTheUsersPagesStayAmongThem) {
  const fs::path users = kSource / "docs/user";
  for (const auto& entry : fs::directory_iterator(users)) {
    if (entry.path().extension() != ".md") continue;
    for (const std::string& link : Links(entry.path())) {
      if (link.find("://") != std::string::npos) continue;
      const std::string file = link.substr(0, link.find('#'));
      if (file.empty()) continue;
      const fs::path target = fs::weakly_canonical(users / file);
      EXPECT_EQ(target.parent_path(), fs::canonical(users))
          << entry.path().filename() << " links to " << link << ", which is not installed";
    }
    for (const std::string& line : FileLines(entry.path())) {
      EXPECT_EQ(line.find("./build/"), std::string::npos)
          << entry.path().filename() << " shows a source build: " << line;
    }
  }
}

}  // namespace
