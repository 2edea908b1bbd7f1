// The settings file: what a file says, every problem it can have, and how its values fill
// what a command line leaves out (the command line always wins, and a command line that
// gives all its run needs never reads the file).
#include "frontend/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/options.h"

namespace {

namespace fs = std::filesystem;

TEST(ParseSettings, KeysValuesAndComments) {
  frontend::TSettings settings;
  const auto problems = frontend::ParseSettings(
      "\xEF\xBB\xBF# my radio\r\n"
      "port = /dev/ttyUSB0\r\n"
      "\n"
      "  rate=115200   # its USB port\n"
      "\trig =  IC-7300\n"
      "lines = none",
      settings);
  EXPECT_TRUE(problems.empty());
  // ASSERT ends the test before any empty optional is dereferenced below.
  ASSERT_TRUE(settings.Port && settings.Rate && settings.Rig && settings.Lines);
  EXPECT_EQ(settings.Port->Value, "/dev/ttyUSB0");
  EXPECT_EQ(settings.Port->Line, 2);
  EXPECT_EQ(settings.Rate->Value, "115200");
  EXPECT_EQ(settings.Rig->Value, "IC-7300");
  EXPECT_EQ(settings.Rig->Line, 5);
  EXPECT_EQ(settings.Lines->Value, "none");
}

// Each broken text yields exactly one problem, tagged with its 1-based line. Keys are
// case-sensitive, so "Port" is unknown, and an empty key is reported as "". A repeated key is
// reported on its second line and names the first. Each value is checked as its command-line
// option would check it, so an empty port, IC-9999 and upper-case NONE all fail.
TEST(ParseSettings, EveryProblemWithItsLine) {
  struct Case {
    std::string Text;
    int Line;
    std::string What;
  };
  const std::vector<Case> cases = {
      {"port /dev/ttyUSB0\n", 1, "not a setting (key = value): \"port /dev/ttyUSB0\""},
      {"\n\nprot = 3\n", 3, "unknown key \"prot\" (the keys are port, rate, rig, lines)"},
      {"Port = 3\n", 1, "unknown key \"Port\" (the keys are port, rate, rig, lines)"},
      {"= 3\n", 1, "unknown key \"\" (the keys are port, rate, rig, lines)"},
      {"rate = 9600\nrate = 4800\n", 2, "rate is set again (first on line 1)"},
      {"port = x\n", 1, "port = \"x\" is not a port as -c takes it"},
      {"port =\n", 1, "port = \"\" is not a port as -c takes it"},
      {"rate = fast\n", 1, "rate = \"fast\" is not a baud rate or auto"},
      {"rig = IC-9999\n", 1,
       "rig = \"IC-9999\" is not a radio as -r takes it: a model name, $ and the address, or "
       "auto"},
      {"rig = Unknown\n", 1,
       "rig = \"Unknown\" is not a radio as -r takes it: a model name, $ and the address, or "
       "auto"},
      {"lines = NONE\n", 1, "lines = \"NONE\" is not both, dtr, rts or none"},
  };
  for (const Case& c : cases) {
    frontend::TSettings settings;
    const auto problems = frontend::ParseSettings(c.Text, settings);
    // ASSERT stops the whole test here, so problems[0] is never read from an empty vector.
    ASSERT_EQ(problems.size(), 1u) << c.Text;
    EXPECT_EQ(problems[0].Line, c.Line) << c.Text;
    EXPECT_EQ(problems[0].What, c.What) << c.Text;
  }
}

class SettingsFileTest : public testing::Test {
 protected:
  // Named after the test and a random number: ctest runs the tests of this fixture as
  // parallel processes, and an address (the fixture's own) repeats across processes where
  // the system does not randomise them.
  SettingsFileTest() {
    // create_directories also makes any missing parents. The random number keeps two processes
    // running the same test from sharing a folder.
    folder_ = fs::temp_directory_path() /
              ("civset-settings-" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  // remove_all deletes the folder and every file written in it, even when a test fails.
  ~SettingsFileTest() override { fs::remove_all(folder_); }

  // Each call overwrites the same civset.conf. Binary mode writes the text byte for byte, with no
  // line-end translation. The temporary stream is flushed and closed at the end of the statement,
  // so the file is complete before its path is returned.
  std::string Write(const std::string& text) {
    const fs::path path = folder_ / "civset.conf";
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // What a command line with --config=FILE hands to the run, or the lines it printed.
  struct Handed {
    std::optional<frontend::TRunRequest> Request;
    std::string Printed;  // after the banner
  };
  // The callback stands in for the real run: it records the request and returns Ok, so no port is
  // opened. When the command line is refused, the callback is not called and Request stays empty.
  Handed Run(std::vector<std::string> args, const std::string& file) {
    args.push_back("--config=" + file);
    Handed handed;
    std::ostringstream out;
    std::ostringstream err;
    frontend::RunCommandLine(args, out, err,
                             [&](const frontend::TRunRequest& request, const frontend::TRunOutput&,
                                 frontend::TRunResult&) {
                               handed.Request = request;
                               return frontend::TExitStatus::Ok;
                             });
    // This drops the banner line. If out held no line end, find would return npos, npos + 1 would
    // wrap to 0, and the whole text would be kept.
    handed.Printed = out.str().substr(out.str().find('\n') + 1);
    return handed;
  }

  fs::path folder_;
};

// The file gives port 7, 38400 Bd, the IC-7300 (address 0x94) and no raised lines. An option on
// the command line replaces only its own value, so -c:2 keeps the file's rate and radio. -r:auto
// leaves the address empty. The last two cases never read the file, so the lines stay at their
// default, both.
TEST_F(SettingsFileTest, FillsWhatTheCommandLineLeavesOut) {
  const std::string file = Write("port = 7\nrate = 38400\nrig = IC-7300\nlines = none\n");
  struct Case {
    std::vector<std::string> Args;
    std::int32_t Port;
    std::optional<std::int32_t> Rate;
    std::optional<std::uint8_t> Address;
    serial::eRaisedLines Lines;
  };
  const std::vector<Case> cases = {
      {{"-f:14074"}, 7, 38400, 0x94, serial::rlNone},
      {{"-c:2", "-m:USB-D"}, 2, 38400, 0x94, serial::rlNone},
      {{"-b:9600", "-r:$5C", "-f:14195", "--lines=dtr"}, 7, 9600, 0x5C, serial::rlDTR},
      {{"-r:auto", "-m:U"}, 7, 38400, std::nullopt, serial::rlNone},
      {{"--query"}, 7, 38400, 0x94, serial::rlNone},
      // a scan takes the port and the lines: without -b it tries every rate
      {{"--scan"}, 7, std::nullopt, std::nullopt, serial::rlNone},
      // a command line that gives all its run needs does not read the file at all
      {{"-c:1", "-b:9600", "-r:$5C", "-f:14195"}, 1, 9600, 0x5C, serial::rlBoth},
      {{"--scan", "-c:3"}, 3, std::nullopt, std::nullopt, serial::rlBoth},
  };
  for (const Case& c : cases) {
    const Handed handed = Run(c.Args, file);
    ASSERT_TRUE(handed.Request) << testing::PrintToString(c.Args) << handed.Printed;
    const frontend::TRunSettings& s = handed.Request->Settings;
    EXPECT_EQ(s.ComPort, c.Port) << testing::PrintToString(c.Args);
    EXPECT_EQ(s.Baudrate, c.Rate) << testing::PrintToString(c.Args);
    EXPECT_EQ(s.Address, c.Address) << testing::PrintToString(c.Args);
    EXPECT_EQ(s.Lines, c.Lines) << testing::PrintToString(c.Args);
  }
}

TEST_F(SettingsFileTest, ABrokenFileStopsTheRunThatNeedsItAndNoOther) {
  const std::string file = Write("port = 7\nrate = fast\nrig = IC-7300\n");
  const std::string abort = "*** Error: Error with commands, aborting, no data written to radio.\n";
  Handed handed = Run({"-f:14074"}, file);
  EXPECT_FALSE(handed.Request);
  EXPECT_EQ(handed.Printed, "*** Error: Settings file " + file +
                                ", line 2: rate = \"fast\" is not a baud rate or auto\n" + abort);
  // nothing of it is taken, the port of line 1 neither
  EXPECT_TRUE(Run({"-c:1", "-b:9600", "-r:$5C", "-f:14195"}, file).Request);
  EXPECT_TRUE(Run({"--ports"}, file).Request);

  // A missing path and a path that is a folder each get their own message and also stop the run.
  handed = Run({"-f:14074"}, (folder_ / "missing.conf").string());
  EXPECT_FALSE(handed.Request);
  EXPECT_EQ(handed.Printed, "*** Error: Settings file " + (folder_ / "missing.conf").string() +
                                ": there is no such file\n" + abort);
  handed = Run({"-f:14074"}, folder_.string());
  EXPECT_EQ(handed.Printed,
            "*** Error: Settings file " + folder_.string() + ": it is not a file\n" + abort);
}

// Saving replaces the first "rate" line in place and drops the later one. The comment and the
// unrelated "lines" key are kept, and keys the file lacked are appended in the order given. A
// nullopt return means success.
TEST_F(SettingsFileTest, SavingReplacesItsKeysAndKeepsTheRest) {
  const std::string file = Write("# mine\nrate = 9600\nlines = none\nrate = 4800\n");
  EXPECT_EQ(frontend::SaveSettings(file, {{frontend::kPortKey, "/dev/ttyUSB0"},
                                          {frontend::kRateKey, "115200"},
                                          {frontend::kRigKey, "IC-7300"}}),
            std::nullopt);
  std::ifstream saved(file);
  const std::string text((std::istreambuf_iterator<char>(saved)), {});
  EXPECT_EQ(text, "# mine\nrate = 115200\nlines = none\nport = /dev/ttyUSB0\nrig = IC-7300\n");

  // The "new" folder does not exist yet, so SaveSettings has to create it. The saved text must
  // then parse back with no problems.
  const std::string fresh = (folder_ / "new" / "civset.conf").string();
  EXPECT_EQ(frontend::SaveSettings(fresh, {{frontend::kRateKey, "9600"}}), std::nullopt);
  frontend::TSettings settings;
  std::ifstream written(fresh);
  EXPECT_TRUE(
      frontend::ParseSettings(std::string((std::istreambuf_iterator<char>(written)), {}), settings)
          .empty());
  EXPECT_EQ(settings.Rate->Value, "9600");
}

}  // namespace
