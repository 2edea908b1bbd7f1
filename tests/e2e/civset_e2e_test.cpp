// civset run as a user runs it, with COM1 pointed at civsim's pseudo-terminal: the whole
// standard output, the error box text, and the exact bytes civsim received.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/civsim/Civsim.h"
#include "tests/support/process.h"

namespace {

using civsim::testkit::Within;
using namespace std::chrono_literals;

constexpr const char* kTypicalArgs[] = {"-c:1", "-b:9600", "-f:14195",
                                        "-m:U", "-i:2",    "-r:IC-756Pro"};

// A frame civsim received: when (ms since civsim started) and what, as hex text.
struct TracedFrame {
  long Ms;
  std::string Hex;
};

// "rx +1234 FE FE ..." -> {1234, "FE FE ..."}; "rx-junk" and other lines -> none.
std::optional<TracedFrame> ParseTrace(const std::string& line) {
  if (!line.starts_with("rx +")) return std::nullopt;
  const auto space = line.find(' ', 4);
  if (space == std::string::npos) return std::nullopt;
  return TracedFrame{std::stol(line.substr(4, space - 4)), line.substr(space + 1)};
}

struct Outcome {
  testsupport::ProcessResult Civset;
  std::vector<TracedFrame> Frames;  // as civsim traced them
  std::vector<std::string> State;   // civsim's "frequency ..." and "mode ..." lines
};

std::vector<std::string> Args(std::initializer_list<const char*> extra = {}) {
  std::vector<std::string> args(std::begin(kTypicalArgs), std::end(kTypicalArgs));
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

testsupport::ProcessResult RunCivset(const std::vector<std::string>& args,
                                     const std::string& com1) {
  testsupport::ProcessOptions options;
  options.Args = args;
  options.Env = {{"COM1", com1}};
  options.Timeout = 15s;
  return testsupport::RunProcess(CIVSET_PROGRAM, options);
}

// Starts civsim with `civsim_args` (plus --trace), runs civset with `civset_args`
// against it, and collects both sides.
Outcome RunAgainstCivsim(std::vector<std::string> civsim_args,
                         const std::vector<std::string>& civset_args) {
  civsim_args.push_back("--trace");
  std::string error;
  auto civsim = civsim::testkit::StartCivsim(civsim_args, error);
  if (!civsim) {
    ADD_FAILURE() << "civsim did not start: " << error;
    return {};
  }
  Outcome outcome;
  outcome.Civset = RunCivset(civset_args, civsim->line_path);
  civsim->process->Stop();
  std::string rest = civsim->process->ReadToEnd(Within(5s));
  std::size_t start = 0;
  while (start < rest.size()) {
    const auto end = rest.find('\n', start);
    const std::string line = rest.substr(start, end - start);
    start = end == std::string::npos ? rest.size() : end + 1;
    if (auto frame = ParseTrace(line)) outcome.Frames.push_back(*frame);
    if (line.starts_with("frequency ") || line.starts_with("mode ")) outcome.State.push_back(line);
  }
  return outcome;
}

// civset's standard output without its banner line.
std::string AfterBanner(const std::string& output) {
  const auto newline = output.find('\n');
  EXPECT_TRUE(output.starts_with("civset ")) << output;
  return newline == std::string::npos ? "" : output.substr(newline + 1);
}

// The receive events are printed as "In rxdata"; how replies are cut into events depends
// on timing, so the comparisons count only whether there were any.
std::string WithoutReceiveEvents(const std::string& text, bool* saw_any = nullptr) {
  std::string out;
  std::size_t start = 0;
  bool any = false;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start + 1);
    start = end == std::string::npos ? text.size() : end + 1;
    if (line == "In rxdata\n") {
      any = true;
      continue;
    }
    out += line;
  }
  if (saw_any) *saw_any = any;
  return out;
}

const std::string kFreqFrame = "FE FE 5C E0 05 00 50 19 14 00 FD";
const std::string kModeFrame = "FE FE 5C E0 06 01 02 FD";
const std::string kOpened = "Opening COM1 @9600 Bd... Ok\nUsing adress: $5C\n";
const std::string kTimeoutLine =
    "Error: Setting freq/mode data failed. Timeout! Rig not connected?\n";
const std::string kNgLine =
    "Error: Setting freq/mode data failed. Rig rejected the command (NG)!\n";

struct RadioCase {
  std::string Name;
  std::vector<std::string> Civsim;
  std::string Stdout;  // after the banner, receive events left out
  bool Answers;        // the radio replies, so there are receive events
  long MinGapMs;       // between the two frames
  long MaxGapMs;
};

void PrintTo(const RadioCase& c, std::ostream* os) {
  *os << c.Name;
}

class CivsetAgainstRadio : public testing::TestWithParam<RadioCase> {};

TEST_P(CivsetAgainstRadio, SendsBothFramesAndReportsTheAnswer) {
  const RadioCase& c = GetParam();
  const Outcome outcome = RunAgainstCivsim(c.Civsim, Args());
  ASSERT_EQ(outcome.Civset.ExitCode, 0) << outcome.Civset.Stderr;
  bool saw_events = false;
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(outcome.Civset.Stdout), &saw_events), c.Stdout);
  EXPECT_EQ(saw_events, c.Answers);
  EXPECT_EQ(outcome.Civset.Stderr, "");

  ASSERT_EQ(outcome.Frames.size(), 2u);
  EXPECT_EQ(outcome.Frames[0].Hex, kFreqFrame);
  EXPECT_EQ(outcome.Frames[1].Hex, kModeFrame);
  const long gap = outcome.Frames[1].Ms - outcome.Frames[0].Ms;
  EXPECT_GE(gap, c.MinGapMs);
  EXPECT_LE(gap, c.MaxGapMs);
}

INSTANTIATE_TEST_SUITE_P(
    Radios, CivsetAgainstRadio,
    testing::Values(
        // An answering radio ends each wait as soon as its OK is in.
        RadioCase{"Answering", {"--model", "IC-756Pro"}, kOpened + "Done.\n", true, 0, 500},
        // A bus that echoes the controller's frames does not disturb the answer.
        RadioCase{"EchoingBus", {"--echo"}, kOpened + "Done.\n", true, 0, 500},
        // A radio answering at the line's pace still answers in time.
        RadioCase{"PacedLine", {"--pace", "--latency", "20"}, kOpened + "Done.\n", true, 0, 500},
        // Silence: each frame gets its full wait, 1000 ms between the two frames.
        RadioCase{"Silent", {"--silent"}, kOpened + kTimeoutLine + "Done.\n", false, 950, 1300},
        RadioCase{"Refusing", {"--ng"}, kOpened + kNgLine + "Done.\n", true, 0, 500}),
    [](const testing::TestParamInfo<RadioCase>& p) { return p.param.Name; });

TEST(CivsetEndToEnd, AnsweredRunSetsTheRadio) {
  const Outcome outcome = RunAgainstCivsim({"--model", "IC-756Pro"}, Args());
  EXPECT_EQ(outcome.State,
            (std::vector<std::string>{"frequency 14195000 Hz", "mode USB filter 2"}));
}

TEST(CivsetEndToEnd, FourByteFrequencyForTheIc735) {
  std::vector<std::string> args = Args();
  args.back() = "-r:IC-735";
  const Outcome outcome = RunAgainstCivsim({"--model", "IC-735"}, args);
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(outcome.Civset.Stdout)),
            "Opening COM1 @9600 Bd... Ok\nUsing adress: $04\nDone.\n");
  ASSERT_EQ(outcome.Frames.size(), 2u);
  EXPECT_EQ(outcome.Frames[0].Hex, "FE FE 04 E0 05 00 50 19 14 FD");
  EXPECT_EQ(outcome.Frames[1].Hex, "FE FE 04 E0 06 01 02 FD");
}

TEST(CivsetEndToEnd, MissingPortShowsTheErrorBoxAndFails) {
  civsim::testkit::TempDir dir;
  const auto result = RunCivset(Args(), dir.Path() + "/no-such-port");
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(AfterBanner(result.Stdout),
            "Opening COM1 @9600 Bd... FAILED!\n"
            "Error with COM port, aborting, no data written to radio.\n"
            "Done.\n");
  EXPECT_NE(result.Stderr.find("The system cannot find the file specified."), std::string::npos)
      << result.Stderr;
}

TEST(CivsetEndToEnd, PortNumberIsNotCutToAByte) {
  // COM260 does not exist; cut to its low byte, 260 would open COM4, the radio here.
  std::string error;
  auto civsim = civsim::testkit::StartCivsim({"--trace"}, error);
  ASSERT_TRUE(civsim) << error;
  testsupport::ProcessOptions options;
  options.Args = Args();
  options.Args[0] = "-c:260";
  options.Env = {{"COM4", civsim->line_path}, {"COM260", std::nullopt}};
  const auto result = testsupport::RunProcess(CIVSET_PROGRAM, options);
  EXPECT_TRUE(AfterBanner(result.Stdout).starts_with("Opening COM260 @9600 Bd... FAILED!\n"))
      << result.Stdout;
}

TEST(CivsetEndToEnd, InvalidBaudrateKeeps9600) {
  std::string error;
  auto civsim = civsim::testkit::StartCivsim({"--silent", "--trace"}, error);
  ASSERT_TRUE(civsim) << error;
  testsupport::ProcessOptions options;
  options.Args = Args();
  options.Args[1] = "-b:9601";
  options.Env = {{"COM1", civsim->line_path}};
  testsupport::ChildProcess civset(CIVSET_PROGRAM, options);

  // While the silent radio keeps civset waiting, look at the line's settings.
  ASSERT_TRUE(civsim->process->WaitForLine("rx +", Within(5s)));
  const int fd = ::open(civsim->line_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  termios tio{};
  ASSERT_EQ(::tcgetattr(fd, &tio), 0);
  ::close(fd);
  EXPECT_EQ(::cfgetospeed(&tio), B9600);

  const auto result = civset.Wait(Within(10s));
  EXPECT_EQ(result.Stderr, "Baudrate is not valid\n");
  EXPECT_TRUE(AfterBanner(result.Stdout).starts_with("Opening COM1 @9601 Bd... Ok\n"))
      << result.Stdout;
}

}  // namespace
