// civset under conditions that stations meet and programs tend to forget: a run stopped
// from outside, output into a pipe that closes, closed standard streams, a terminal given
// as the port, input that never ends, odd device paths, the trace and the error box on
// the console of the Opening line. Each row runs the real civset, most against civsim.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/terminal/unique_fd.h"
#include "tests/kit/case_name.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/pty_pair.h"
#include "tests/kit/temp_dir.h"

namespace {

using namespace testkit;
using platform::posix::UniqueFd;
using testkit::PrintTo;  // found for the cases declared here
using namespace std::chrono_literals;

const std::string kPortFailed =
    "FAILED!\nError with COM port, aborting, no data written to radio.\nDone.\n";

// What a terminal looks like to the next program that opens it.
struct TerminalState {
  termios Settings{};
  int Exclusive = -1;  // TIOCGEXCL
  bool LockFree = false;
};

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

UniqueFd OpenTerminal(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

std::optional<TerminalState> Inspect(const std::string& path) {
  const UniqueFd fd = OpenTerminal(path);
  TerminalState state;
  if (!fd || ::tcgetattr(fd.get(), &state.Settings) != 0 ||
      ::ioctl(fd.get(), TIOCGEXCL, &state.Exclusive) != 0) {
    ADD_FAILURE() << "cannot inspect " << path << ": " << std::strerror(errno);
    return std::nullopt;
  }
  state.LockFree = ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0;
  return state;
}

// A terminal as a login shell leaves it: cooked, echoing, 4800 Bd, 7 bits even parity.
// Nothing like the raw 9600 Bd 8N1 of a run, so that every setting left behind shows.
void SetCookedSettings(const std::string& path) {
  const UniqueFd fd = OpenTerminal(path);
  termios settings{};
  ASSERT_TRUE(fd && ::tcgetattr(fd.get(), &settings) == 0) << path;
  settings.c_iflag = ICRNL | IXON;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_cflag = CS7 | PARENB | CREAD | HUPCL;
  settings.c_lflag = ICANON | ECHO | ECHOE | ISIG;
  ASSERT_EQ(::cfsetspeed(&settings, B4800), 0);
  ASSERT_EQ(::tcsetattr(fd.get(), TCSANOW, &settings), 0);
}

// civset run by `sh -c script`, where the script refers to civset as "$0" and to its
// arguments as "$@".
ProcessOptions InShell(const std::string& script, const std::vector<std::string>& args,
                       const std::string& com1) {
  ProcessOptions options = CivsetOptions(args, com1);
  options.Args = {"-c", script, CivsetPath()};
  options.Args.insert(options.Args.end(), args.begin(), args.end());
  return options;
}

// civset run by a user other than root, whom the terminal's exclusive mode keeps out;
// none where the test cannot change users.
std::optional<ProcessResult> RunAsAnotherUser(const std::vector<std::string>& args,
                                              const std::string& com1) {
  constexpr const char* kSetpriv = "/usr/bin/setpriv";
  if (::geteuid() != 0 || ::access(kSetpriv, X_OK) != 0) return std::nullopt;
  if (::chmod(com1.c_str(), 0666) != 0) return std::nullopt;
  ProcessOptions options = CivsetOptions(args, com1);
  options.Args = {"--reuid=nobody", "--regid=nogroup", "--clear-groups", CivsetPath()};
  options.Args.insert(options.Args.end(), args.begin(), args.end());
  return RunProcess(kSetpriv, options);
}

const std::vector<std::string> kBothFrames{kFreqFrame, kModeFrame};

// ----- every way a run can end leaves the port as it was

struct WayOut {
  std::string name;
  int Signal;  // sent while civset waits for the first answer; 0: the run ends by itself
};

class WaysOut : public testing::TestWithParam<WayOut> {};

TEST_P(WaysOut, LeaveThePortAsItWasForTheNextProgram) {
  const WayOut& way = GetParam();
  auto civsim = StartTracedCivsim({"--silent"});
  ASSERT_NO_FATAL_FAILURE(SetCookedSettings(civsim.line_path));
  const auto before = Inspect(civsim.line_path);
  ASSERT_TRUE(before);

  Process civset(CivsetPath(), CivsetOptions(TypicalArgs(), civsim.line_path));
  const auto first_frame = civsim.process->WaitForLine("rx +", Within(5s));
  ASSERT_TRUE(first_frame) << "civset sent nothing";
  const auto during = Inspect(civsim.line_path);
  ASSERT_TRUE(during);
  EXPECT_EQ(during->Exclusive, 1);
  EXPECT_FALSE(during->LockFree);
  EXPECT_FALSE(SameSettings(during->Settings, before->Settings));

  if (way.Signal != 0) civset.Kill(way.Signal);
  const auto run = civset.Wait(Within(10s));
  ASSERT_FALSE(run.TimedOut);
  if (way.Signal != 0) {
    // Ended by the signal itself, as a shell expects of a program it interrupted.
    EXPECT_EQ(run.Signal, way.Signal) << run.Stderr;
  } else {
    EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  }
  const auto after = Inspect(civsim.line_path);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Exclusive, 0);
  EXPECT_TRUE(after->LockFree);
  EXPECT_TRUE(SameSettings(after->Settings, before->Settings));

  // The proof for a user: the next run by someone other than root opens the port.
  const auto next = RunAsAnotherUser(TypicalArgs(), civsim.line_path);
  if (next) {
    EXPECT_EQ(next->ExitCode, 0) << next->Stderr;
    EXPECT_TRUE(AfterBanner(next->Stdout).starts_with("Opening COM1 @9600 Bd... Ok\n"))
        << next->Stdout << next->Stderr;
  }

  const auto log = StopAndCollect(civsim);
  std::vector<std::string> expected_frames{kFreqFrame};
  if (way.Signal == 0) expected_frames.push_back(kModeFrame);
  if (next) expected_frames.insert(expected_frames.end(), kBothFrames.begin(), kBothFrames.end());
  EXPECT_EQ(FramesOf(log), expected_frames);
}

INSTANTIATE_TEST_SUITE_P(Hostile, WaysOut,
                         testing::Values(WayOut{"RunToItsEnd", 0}, WayOut{"CtrlC", SIGINT},
                                         WayOut{"Terminated", SIGTERM},
                                         WayOut{"TerminalHungUp", SIGHUP}),
                         CaseName());

// ----- output into a pipe that closes

TEST(Hostile, OutputIntoAPipeThatClosesEarlyDoesNotStopTheRun) {
  // head leaves after two lines; civset's next lines come with the radio's late answers.
  auto civsim = StartTracedCivsim({"--latency", "200"});
  const auto run =
      RunProcess("/bin/bash", InShell(R"("$0" "$@" | head -n 2; exit "${PIPESTATUS[0]}")",
                                      TypicalArgs(), civsim.line_path));
  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(AfterBanner(run.Stdout), "Opening COM1 @9600 Bd... Ok\n");
  const auto log = StopAndCollect(civsim);
  EXPECT_EQ(FramesOf(log), kBothFrames);
  EXPECT_EQ(log.State, (std::vector<std::string>{"frequency 14195000 Hz", "mode USB filter 2"}));
}

// ----- closed standard streams

TEST(Hostile, ClosedStandardStreamsDoNotPutTheTraceOnTheLine) {
  // Otherwise the port opens as descriptor 2, where the trace goes.
  auto civsim = StartTracedCivsim({});
  const auto run =
      RunProcess("/bin/sh", InShell(R"(exec "$0" "$@" <&- >&- 2>&-)",
                                    TypicalArgs({"--trace", "--batch"}), civsim.line_path));
  EXPECT_EQ(run.ExitCode, 0);
  const auto log = StopAndCollect(civsim);
  EXPECT_EQ(FramesOf(log), kBothFrames);
  EXPECT_EQ(log.Text.find("rx-junk"), std::string::npos) << log.Text;
  EXPECT_EQ(log.State, (std::vector<std::string>{"frequency 14195000 Hz", "mode USB filter 2"}));
}

// ----- the terminal civset runs in, given as its port

struct ConsoleCase {
  std::string name;
  bool ByItsOwnName;  // COM1 names the terminal's device; otherwise /dev/tty
};

class OwnConsole : public testing::TestWithParam<ConsoleCase> {};

TEST_P(OwnConsole, IsRefusedAndLeftAlone) {
  const PtyPair pty;
  const std::string& terminal = pty.DevicePath();
  ASSERT_NO_FATAL_FAILURE(SetCookedSettings(terminal));
  const auto before = Inspect(terminal);
  ASSERT_TRUE(before);

  // A session of its own whose controlling terminal is the pty (a session leader gets one
  // by opening a terminal); standard output and error stay the test's pipes.
  ProcessOptions options = InShell(R"(exec 3<>"$TERMINAL" 3<&- && exec "$0" "$@")", TypicalArgs(),
                                   GetParam().ByItsOwnName ? terminal : "/dev/tty");
  options.Env.emplace_back("TERMINAL", terminal);
  options.Args.insert(options.Args.begin(), {"--wait", "/bin/sh"});
  const auto run = RunProcess("/usr/bin/setsid", options);

  EXPECT_EQ(run.ExitCode, 0) << run.Stderr;
  EXPECT_EQ(AfterBanner(run.Stdout), "Opening COM1 @9600 Bd... " + kPortFailed);
  EXPECT_EQ(run.Stderr, "The port is the console civset runs in\n");
  const auto after = Inspect(terminal);
  ASSERT_TRUE(after);
  EXPECT_TRUE(SameSettings(after->Settings, before->Settings));
  EXPECT_EQ(after->Exclusive, 0);
}

INSTANTIATE_TEST_SUITE_P(Hostile, OwnConsole,
                         testing::Values(ConsoleCase{"AsDevTty", false},
                                         ConsoleCase{"ByItsDeviceName", true}),
                         CaseName());

// Without a controlling terminal (started by setsid) civset still runs in the user's
// terminal when one of its standard streams is that terminal.
struct StreamCase {
  std::string name;
  std::string Redirect;  // the shell's redirection of the stream to "$TERMINAL"
  bool ByItsOwnName;     // COM1 names the terminal's device; otherwise /proc/self/fd/0
  bool OutputShown;      // standard output and error stay the test's pipes
};

class OwnTerminalWithoutControllingTerminal : public testing::TestWithParam<StreamCase> {};

// What the far end of a pseudo-terminal has received so far.
std::string ReceivedSoFar(int master) {
  std::string got;
  char buffer[256];
  pollfd pfd{master, POLLIN, 0};
  while (::poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN) != 0) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

TEST_P(OwnTerminalWithoutControllingTerminal, IsRefusedAndLeftAlone) {
  const StreamCase& c = GetParam();
  const PtyPair pty;
  const std::string& terminal = pty.DevicePath();
  ASSERT_NO_FATAL_FAILURE(SetCookedSettings(terminal));
  const auto before = Inspect(terminal);
  ASSERT_TRUE(before);

  // The shell opens the terminal; it is no session leader, so the terminal does not
  // become a controlling terminal, and civset's session (setsid) has none.
  ProcessOptions options =
      InShell(R"(exec /usr/bin/setsid --wait "$0" "$@" )" + c.Redirect + R"("$TERMINAL")",
              TypicalArgs({"--batch"}), c.ByItsOwnName ? terminal : "/proc/self/fd/0");
  options.Env.emplace_back("TERMINAL", terminal);
  const auto run = RunProcess("/bin/sh", options);

  EXPECT_EQ(run.ExitCode, 2) << run.Stdout << run.Stderr;  // the port could not be opened
  if (c.OutputShown) {
    EXPECT_EQ(AfterBanner(run.Stdout), "Opening COM1 @9600 Bd... " + kPortFailed);
    EXPECT_EQ(run.Stderr, "The port is the console civset runs in\n");
  }
  EXPECT_EQ(ReceivedSoFar(pty.Master()).find('\xFE'), std::string::npos)
      << "frames in the terminal";
  const auto after = Inspect(terminal);
  ASSERT_TRUE(after);
  EXPECT_TRUE(SameSettings(after->Settings, before->Settings));
  EXPECT_EQ(after->Exclusive, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, OwnTerminalWithoutControllingTerminal,
    testing::Values(StreamCase{"StandardInputAsProcSelfFd0", "<", false, true},
                    StreamCase{"StandardOutputByItsDeviceName", ">", true, false},
                    StreamCase{"StandardErrorByItsDeviceName", "2>", true, false}),
    CaseName());

// ----- input that never ends

TEST(Hostile, EndlessInputEndsTheFinalWaitInBoundedTimeAndMemory) {
  // The usage screen's wait for Return is the final wait of every run.
  ProcessOptions quiet = InShell(R"(exec "$0" "$@" </dev/null)", {}, "");
  ProcessOptions endless = InShell(R"(exec "$0" "$@" </dev/zero)", {}, "");
  endless.Timeout = quiet.Timeout = 5s;
  const auto usual = RunProcess("/bin/sh", quiet);
  const auto flooded = RunProcess("/bin/sh", endless);
  ASSERT_FALSE(flooded.TimedOut) << "the wait for Return never ended";
  EXPECT_EQ(flooded.ExitCode, 0);
  EXPECT_EQ(flooded.Stdout, usual.Stdout);
  EXPECT_LT(flooded.MaxResidentKiB, usual.MaxResidentKiB + 4096)
      << "peak memory with endless input against empty input";
}

// ----- values and paths that used to slip through

TEST(Hostile, AFilterThatWouldSendTheEndOfFrameByteIsRefused) {
  auto civsim = StartTracedCivsim({});
  const auto run = RunCivset(TypicalArgs({"-i:253"}), civsim.line_path);
  EXPECT_EQ(AfterBanner(run.Stdout),
            "*** Error: Filter invalid!\n"
            "*** Error: Error with commands, aborting, no data written to radio.\n");
  EXPECT_EQ(FramesOf(StopAndCollect(civsim)), std::vector<std::string>{});
}

const std::string kNotFound = "The system cannot find the file specified.";

struct OddPath {
  std::string name;
  std::string (*Make)(const std::string& dir);  // creates it under `dir`, returns COM1
  std::string Text;
};

class OddDevicePaths : public testing::TestWithParam<OddPath> {};

TEST_P(OddDevicePaths, FailToOpenWithTheNearestWindowsText) {
  const TempDir dir;
  const auto run = RunCivset(TypicalArgs(), GetParam().Make(dir.Path()));
  EXPECT_EQ(AfterBanner(run.Stdout), "Opening COM1 @9600 Bd... " + kPortFailed);
  EXPECT_EQ(run.Stderr, GetParam().Text + "\n" + (GetParam().Text == kNotFound ? kPortsHint : ""));
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, OddDevicePaths,
    testing::Values(OddPath{"AFolder", [](const std::string& dir) { return dir; }, kNotFound},
                    OddPath{"AFileUsedAsAFolder",
                            [](const std::string& dir) {
                              std::ofstream(dir + "/file") << "x";
                              return dir + "/file/ttyS0";
                            },
                            kNotFound},
                    OddPath{"ALoopOfLinks",
                            [](const std::string& dir) {
                              EXPECT_EQ(::symlink("b", (dir + "/a").c_str()), 0);
                              EXPECT_EQ(::symlink("a", (dir + "/b").c_str()), 0);
                              return dir + "/a";
                            },
                            "The filename, directory name, or volume label syntax is incorrect."}),
    CaseName());

TEST(Hostile, ControlBytesInADevicePathAreShownEscaped) {
  // A line break would split the Opening line and the trace's; an escape sequence would
  // act on the terminal.
  auto civsim = StartTracedCivsim({});
  const TempDir dir;
  const std::string path = dir.Path() + "/radio\n\x1B[2Jone";
  ASSERT_EQ(::symlink(civsim.line_path.c_str(), path.c_str()), 0);
  const std::string shown = dir.Path() + "/radio\\x0A\\x1B[2Jone";

  const auto run = RunCivset(
      {"-c:" + path, "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:IC-756Pro", "--trace", "--batch"},
      "");
  EXPECT_EQ(run.ExitCode, 0) << run.Stdout << run.Stderr;
  EXPECT_TRUE(AfterBanner(run.Stdout).starts_with("Opening " + shown + " @9600 Bd... Ok\n"))
      << run.Stdout;
  EXPECT_TRUE(run.Stderr.starts_with("+0 ms open " + shown + " @9600 Bd\n")) << run.Stderr;

  const auto listed = RunCivset({"--ports", "--batch"}, path);
  EXPECT_NE(listed.Stdout.find("\nCOM1 -> " + shown + ": can be opened\n"), std::string::npos)
      << listed.Stdout;
  EXPECT_EQ(StopAndCollect(civsim).State,
            (std::vector<std::string>{"frequency 14195000 Hz", "mode USB filter 2"}));
}

TEST(Hostile, ADevicePathMayBeAsLongAsTheSystemAllows) {
  // The 256 characters that bound the other values of -c, -b, -i and -f do not bound a
  // device path; the system's own limit does (4095 bytes), with Windows' text for a name
  // too long.
  auto civsim = StartTracedCivsim({});
  const TempDir dir;
  std::string folder = dir.Path();
  while (folder.size() < 400) {
    folder += "/a-folder-with-a-long-name-as-usb-serial-ids-have-them";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << folder;
  }
  const std::string path = folder + "/radio";
  ASSERT_EQ(::symlink(civsim.line_path.c_str(), path.c_str()), 0);
  const std::vector<std::string> rest = {"-b:9600", "-f:14195",     "-m:U",
                                         "-i:2",    "-r:IC-756Pro", "--batch"};

  const auto run = RunCivset(Plus({"-c:" + path}, rest), "");
  EXPECT_EQ(run.ExitCode, 0) << run.Stdout << run.Stderr;
  EXPECT_TRUE(AfterBanner(run.Stdout).starts_with("Opening " + path + " @9600 Bd... Ok\n"))
      << run.Stdout;
  EXPECT_EQ(StopAndCollect(civsim).State,
            (std::vector<std::string>{"frequency 14195000 Hz", "mode USB filter 2"}));

  std::string too_long = path;
  while (too_long.size() < 4096) too_long += "/..";
  const auto refused = RunCivset(Plus({"-c:" + too_long}, rest), "");
  EXPECT_EQ(refused.ExitCode, 2);
  EXPECT_EQ(refused.Stderr, "The filename, directory name, or volume label syntax is incorrect.\n");
}

// ----- the trace and the error box on the console of the Opening line

TEST(Hostile, ErrorBoxSharingTheOpeningLinesDestinationStartsALineOfItsOwn) {
  const TempDir dir;
  const auto run = RunProcess(
      "/bin/sh", InShell(R"(exec "$0" "$@" 2>&1)", TypicalArgs(), dir.Path() + "/no-such-port"));
  EXPECT_EQ(AfterBanner(run.Stdout),
            "Opening COM1 @9600 Bd... \n" + kNotFound + "\n" + kPortFailed + kPortsHint);
}

TEST(Hostile, TraceSharingTheOpeningLinesDestinationStartsALineOfItsOwn) {
  auto civsim = StartTracedCivsim({});
  const auto opened = RunProcess(
      "/bin/sh",
      InShell(R"(exec "$0" "$@" 2>&1)", TypicalArgs({"--trace", "--batch"}), civsim.line_path));
  EXPECT_TRUE(AfterBanner(opened.Stdout)
                  .starts_with("Opening COM1 @9600 Bd... \n+0 ms open COM1 @9600 Bd\nOk\n"))
      << opened.Stdout;

  // With the error box as well: one line break before the first of them.
  const TempDir dir;
  const auto failed =
      RunProcess("/bin/sh", InShell(R"(exec "$0" "$@" 2>&1)", TypicalArgs({"--trace", "--batch"}),
                                    dir.Path() + "/no-such-port"));
  EXPECT_EQ(AfterBanner(failed.Stdout), "Opening COM1 @9600 Bd... \n" + kNotFound +
                                            "\n+0 ms open COM1 @9600 Bd failed\n" + kPortFailed +
                                            "Hint: civset --ports lists the serial ports.\n");
}

}  // namespace
