// Runs the built civset and compares its whole standard output byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/kit/civset_run.h"
#include "tests/kit/process.h"
#include "tests/kit/temp_dir.h"

namespace {

const std::string kBanner = std::string("civset ") + CIVSET_VERSION +
                            " - sets frequency, mode and filter of Icom radios via CI-V\n";

const std::string kUsage =
    "Tool to set frequency and mode of any Icom radio from command line\n"
    "Written for radio amateurs by the civset authors\n"
    "\n"
    "This tool requires command line parameters or a command file.\n"
    "Possible parameters:\n"
    "-c:n   where n is the number of the COM Port to use (1 to 9)\n"
    "-b:n   where n is the baudrate to use, e.g. 9600, 19200 etc.\n"
    "-f:f   where f is the frequency in kHz to set, e.g. 14195 145525.1 1835.234\n"
    "-m:m   where m is the mode: U=USB, L=LSB, F=FM, A=AM, C=CW, R=RTTY, W=WFM\n"
    "-i:i   where i is the filter: 3=Narrow 2=Normal 1=Wide\n"
    "-r:r   where r is either the rig model (IC-756Pro, IC-735 etc.) or the adress\n"
    "       in hex, e.g. $56, $04, $60 etc. For valid model names and adr. see doc.\n"
    "\n"
    " Hit Return to exit\n";

const std::string kCommandFileError = "*** Error: Can\xC2\xB4t read command file!\n";
const std::string kPortError = "*** Error: Comport number invalid!\n";
const std::string kAllValuesMissing =
    "*** Error: Comport number invalid!\n"
    "*** Error: Baudrate invalid!\n"
    "*** Error: Frequency invalid!\n"
    "*** Error: Mode invalid!\n"
    "*** Error: Filter invalid!\n"
    "*** Error: Adress or Rig invalid!\n";
const std::string kNoDataMode = "*** Error: Data mode not supported by this radio!\n";
const std::string kAbort = "*** Error: Error with commands, aborting, no data written to radio.\n";

// A valid command line runs up to opening the port; COM1 names no device in these tests,
// so the run ends in the error box (on standard error) and the FAILED! path.
const std::string kPortMissing =
    "Opening COM1 @9600 Bd... FAILED!\n"
    "Error with COM port, aborting, no data written to radio.\n"
    "Done.\n";
// Standard error: the error box's line, then the hint.
const std::string kPortMissingBox =
    "The system cannot find the file specified.\n"
    "Hint: civset --ports lists the serial ports.\n";
const std::string kModeNames =
    "Mode names: LSB USB AM CW RTTY FM WFM CW-R RTTY-R DV LSB-D USB-D AM-D FM-D, or $hh.\n";

struct Transcript {
  const char* Name;
  std::vector<std::string> Args;
  std::string ExpectedStdout;
  std::string ExpectedStderr = "";
};

class TranscriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(dir_ / "commands.txt") << "-c:1\n";
    std::ofstream(dir_ / "1") << "";
    std::filesystem::create_directories(dir_ / "folder");
  }

  // civset in a folder that holds the files commands.txt and 1 and the folder "folder".
  testkit::ProcessResult RunCivset(const std::vector<std::string>& args,
                                   std::optional<std::string> stdin_text = std::nullopt) {
    testkit::ProcessOptions options;
    options.Args = args;
    options.WorkingDir = dir_.string();
    options.StdinText = std::move(stdin_text);
    // No settings file: a command line that leaves out a port, a rate or a radio would
    // read the one of whoever runs the tests.
    options.Env = {{"COM1", (dir_ / "no-port").string()},
                   {"XDG_CONFIG_HOME", (dir_ / "no-config").string()}};
    return testkit::RunProcess(testkit::CivsetPath(), options);
  }

  void ExpectTranscript(const Transcript& t) {
    const auto result = RunCivset(t.Args);
    EXPECT_EQ(result.Stdout, t.ExpectedStdout) << t.Name;
    EXPECT_EQ(result.Stderr, t.ExpectedStderr) << t.Name;
    EXPECT_EQ(result.ExitCode, 0) << t.Name;
  }

  testkit::TempDir folder_;
  std::filesystem::path dir_ = folder_.Path();
};

TEST_F(TranscriptTest, UsageAndRejectedCommandLines) {
  const std::vector<Transcript> transcripts = {
      {"no arguments", {}, kBanner + kUsage},
      {"unknown option",
       {"-x:1"},
       kBanner + "Unknown command: -x:1\n" + kAllValuesMissing + kAbort},
      {"only unknown options",
       {"-x", "-", "-Q:5", "--c:1"},
       kBanner + "Unknown command: -x\nUnknown command: -\nUnknown command: -Q:5\n" +
           "Unknown command: --c:1\n" + kAllValuesMissing + kAbort},
      {"unknown option among valid ones", testkit::TypicalArgs({"-z"}),
       kBanner + "Unknown command: -z\n" + kAbort},
      {"later invalid port", testkit::TypicalArgs({"-c:x"}), kBanner + kPortError + kAbort},
      // standard output as ever; each argument without its "-" is told on standard error
      {"only ignored arguments",
       {"foo", "", "c:1"},
       kBanner + kAllValuesMissing + kAbort,
       "Warning: foo is not an option and was ignored\n"
       "Warning: \"\" is not an option and was ignored\n"
       "Warning: c:1 is not an option and was ignored\n"},
      {"every check in order",
       {"-d:commands.txt", "-c:", "-b:x", "-f:abc", "-m:Q", "-i:", "-r:Unknown"},
       kBanner + kCommandFileError + kAllValuesMissing + kAbort,
       kModeNames},
      {"data mode on a radio without one", testkit::TypicalArgs({"-m:USB-D", "-r:IC-7000"}),
       kBanner + kNoDataMode + kAbort},
      {"data mode checked after the radio",
       {"-c:1", "-b:9600", "-f:14195", "-m:fm-d", "-i:x", "-r:ic-735"},
       kBanner + "*** Error: Filter invalid!\n" + kNoDataMode + kAbort},
  };
  for (const auto& t : transcripts) ExpectTranscript(t);
}

TEST_F(TranscriptTest, ValidCommandLinesGoOnToOpenThePort) {
  const std::vector<Transcript> transcripts = {
      {"lower case", testkit::TypicalArgs({}), kBanner + kPortMissing, kPortMissingBox},
      {"upper case",
       {"-C:1", "-B:9600", "-F:14195", "-M:U", "-I:2", "-R:IC-756PRO"},
       kBanner + kPortMissing,
       kPortMissingBox},
      {"ignored arguments and -w", testkit::TypicalArgs({"foo", "", "-w", "-W:3"}),
       kBanner + kPortMissing,
       "Warning: foo is not an option and was ignored\n"
       "Warning: \"\" is not an option and was ignored\n" +
           kPortMissingBox},
      // forms whose meaning did not change: a bare option before the option with its value,
      // a mode of more than one letter read by its first (a warning on standard error)
      {"bare options, then the options",
       {"-c", "5", "-c:1", "-b", "x", "-b:9600", "-f", "7", "-f:14195", "-m", "L", "-m:U", "-i",
        "-i:2", "-r", "-r:IC-756Pro"},
       kBanner + kPortMissing,
       kPortMissingBox},
      {"a mode read by its first letter",
       {"-c:1", "-b:9600", "-f:14195", "-m:Upper", "-i:2", "-r:$5C"},
       kBanner + kPortMissing,
       "Warning: -m:Upper is read as USB (first letter). " + kModeNames + kPortMissingBox},
  };
  for (const auto& t : transcripts) ExpectTranscript(t);
}

TEST_F(TranscriptTest, CommandFileOptionReadsItsOwnArgument) {
  const std::vector<Transcript> transcripts = {
      {"existing file", testkit::TypicalArgs({"-d:commands.txt"}),
       kBanner + kCommandFileError + kAbort},
      {"existing file, upper case, first",
       {"-D:commands.txt", "-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:$5C"},
       kBanner + kCommandFileError + kAbort},
      {"missing file", testkit::TypicalArgs({"-d:missing.txt"}), kBanner + kPortMissing,
       kPortMissingBox},
      {"a folder is not a file", testkit::TypicalArgs({"-d:folder"}), kBanner + kPortMissing,
       kPortMissingBox},
      // A file named like the first argument's value must not count.
      {"missing file, first argument names a file", testkit::TypicalArgs({"-d:notes.txt"}),
       kBanner + kPortMissing, kPortMissingBox},
  };
  for (const auto& t : transcripts) ExpectTranscript(t);
}

TEST_F(TranscriptTest, WaitsForOneLineOfInput) {
  for (const std::string input : {"\n", "typed text\nmore lines\n", "no line end"}) {
    const auto result = RunCivset({}, input);
    EXPECT_EQ(result.Stdout, kBanner + kUsage);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_FALSE(result.TimedOut);
  }
}

}  // namespace
