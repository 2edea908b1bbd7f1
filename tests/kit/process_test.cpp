/*
 * Runs /bin/sh scripts, /bin/cat and /bin/sleep through RunProcess and Process, and checks what
 * tests/kit/process.h promises: arguments and environment arrive as given, input is fed while
 * output is collected, output can be read line by line, deadlines kill the child, Stop falls back
 * to SIGKILL, and destruction reaps the child. Shell builds the options for a script, so most
 * tests differ only in their script and a few options.
 */
#include "tests/kit/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using testkit::ErrorOutput;
using testkit::Process;
using testkit::ProcessOptions;
using testkit::RunProcess;
using testkit::Within;

// The word after the script becomes $0, so `args` are the script's $1, $2 and on: Shell(s, {"x"})
// runs sh -c s sh x, where "$1" is x.
ProcessOptions Shell(const std::string& script, std::vector<std::string> args = {}) {
  ProcessOptions options;
  options.Args = {"-c", script, "sh"};
  options.Args.insert(options.Args.end(), args.begin(), args.end());
  return options;
}

TEST(RunProcess, CapturesBothOutputsAndTheExitStatusArgumentsIntact) {
  const auto result =
      RunProcess("/bin/sh", Shell(R"(printf '%s|' "$@"; echo oops >&2; exit 3)", {"a b", "", "*"}));
  EXPECT_EQ(result.Stdout, "a b||*|");
  EXPECT_EQ(result.Stderr, "oops\n");
  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Signal, 0);
  EXPECT_FALSE(result.TimedOut);
}

TEST(RunProcess, FeedsStandardInputWhileCollectingOutput) {
  // More than a pipe holds in both directions: feeding and collecting must interleave.
  std::string text;
  // About 1,000,000 bytes of numbered lines. cat blocks on a full output pipe unless the parent
  // reads while it still writes.
  for (int i = 0; text.size() < 1'000'000; ++i) text += std::to_string(i) + '\n';
  ProcessOptions options;
  options.StdinText = text;
  const auto result = RunProcess("/bin/cat", options);
  EXPECT_EQ(result.Stdout.size(), text.size());
  EXPECT_TRUE(result.Stdout == text);
  EXPECT_EQ(result.ExitCode, 0);

  const auto no_input = RunProcess("/bin/cat", ProcessOptions{});
  EXPECT_EQ(no_input.Stdout, "");
  EXPECT_EQ(no_input.ExitCode, 0);
}

TEST(RunProcess, InputTheChildDoesNotReadIsDropped) {
  // The shell closes its input before reading any of it, so the 1,000,000 bytes cannot be
  // delivered. The run must still end with the output and exit code 0.
  ProcessOptions options = Shell("exec 0<&-; echo closed");
  options.StdinText = std::string(1'000'000, 'x');
  const auto result = RunProcess("/bin/sh", options);
  EXPECT_EQ(result.Stdout, "closed\n");
  EXPECT_EQ(result.ExitCode, 0);
}

TEST(RunProcess, InputKeptOpenNeverEnds) {
  // The child reads its line, then waits for the end of input that never comes.
  ProcessOptions options = Shell("read line; echo \"$line\"; cat; echo ended");
  options.StdinText = "first\n";
  options.KeepStdinOpen = true;
  options.Timeout = std::chrono::milliseconds(500);
  // cat never sees the end of input, so "ended" never prints and the 500 ms timeout ends the run.
  const auto result = RunProcess("/bin/sh", options);
  EXPECT_EQ(result.Stdout, "first\n");
  EXPECT_TRUE(result.TimedOut);
}

TEST(RunProcess, EnvironmentChangesAndWorkingFolder) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  ProcessOptions options = Shell(R"(echo "${CIV_A-unset} ${HOME-unset}"; pwd -P)");
  // The changes apply in order: CIV_A becomes one, then two, and the last wins. HOME is removed,
  // so ${HOME-unset} prints unset.
  options.Env = {{"CIV_A", "one"}, {"CIV_A", "two"}, {"HOME", std::nullopt}};
  options.WorkingDir = folder;
  const auto result = RunProcess("/bin/sh", options);
  // pwd -P prints the physical folder, so the expected path has its symbolic links resolved too.
  EXPECT_EQ(result.Stdout, "two unset\n" + std::filesystem::canonical(folder).string() + "\n");
}

TEST(RunProcess, KillsTheChildAtTheDeadline) {
  // With exec, sleep replaces the shell, so the SIGKILL at 300 ms ends the child itself. The
  // result then has a signal and no exit code.
  ProcessOptions options = Shell("echo started; exec sleep 30");
  options.Timeout = std::chrono::milliseconds(300);
  const auto result = RunProcess("/bin/sh", options);
  EXPECT_TRUE(result.TimedOut);
  EXPECT_EQ(result.Signal, SIGKILL);
  EXPECT_EQ(result.ExitCode, std::nullopt);
  EXPECT_EQ(result.Stdout, "started\n");
}

TEST(Process, ReadsOutputLineByLineWhileTheChildRuns) {
  Process child("/bin/sh", Shell("echo one; echo two; exec sleep 30"));
  EXPECT_EQ(child.NextLine(Within(5s)), "one");
  EXPECT_EQ(child.WaitForLine("tw", Within(5s)), "two");
  // sleep keeps standard output open, so no line within 200 ms is the deadline and not the end of
  // output.
  EXPECT_EQ(child.NextLine(Within(200ms)), std::nullopt);  // the deadline, not the end
  EXPECT_EQ(child.WaitExit(Within(200ms)), std::nullopt);
  const auto result = child.Stop();
  EXPECT_EQ(result.Signal, SIGTERM);
  EXPECT_EQ(result.Status(), 128 + SIGTERM);
  EXPECT_EQ(result.Stdout, "one\ntwo\n");
}

TEST(Process, StopEndsAChildThatIgnoresTheSignalWithSigkill) {
  // As some servers do: the polite stop request is ignored.
  Process child("/bin/sh", Shell("trap '' TERM; echo ready; exec sleep 30"));
  ASSERT_EQ(child.NextLine(Within(5s)), "ready");
  const auto result = child.Stop(SIGTERM, 300ms);
  EXPECT_EQ(result.Signal, SIGKILL);
  EXPECT_FALSE(result.TimedOut);
}

TEST(Process, InputKeptOpenEndsWhenClosed) {
  ProcessOptions options = Shell("read line; echo \"$line\"; cat; echo ended");
  options.StdinText = "first\n";
  options.KeepStdinOpen = true;
  Process child("/bin/sh", options);
  EXPECT_EQ(child.NextLine(Within(5s)), "first");
  EXPECT_EQ(child.WaitExit(Within(200ms)), std::nullopt);
  child.CloseStdin();
  EXPECT_EQ(child.WaitExit(Within(5s)), 0);
  EXPECT_EQ(child.ReadToEnd(Within(5s)), "ended\n");
}

TEST(Process, StandardErrorCanJoinTheOutput) {
  ProcessOptions options = Shell("echo out; echo err >&2; echo more");
  options.Stderr = ErrorOutput::kWithOutput;
  const auto result = RunProcess("/bin/sh", options);
  EXPECT_EQ(result.Stdout, "out\nerr\nmore\n");
  EXPECT_EQ(result.Stderr, "");
}

TEST(Process, DestructionKillsAndReapsARunningChild) {
  pid_t pid = -1;
  {
    ProcessOptions options;
    options.Args = {"30"};
    Process child("/bin/sleep", options);
    pid = child.Pid();
    ASSERT_EQ(::kill(pid, 0), 0);
  }
  // A zombie still answers kill(pid, 0), so ESRCH shows that the destructor both killed and reaped
  // the child.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(Process, AProgramThatCannotRunThrows) {
  EXPECT_THROW(RunProcess("/nonexistent/program", ProcessOptions{}), std::runtime_error);
  ProcessOptions in_missing_folder;
  in_missing_folder.WorkingDir = "/nonexistent/folder";
  EXPECT_THROW(RunProcess("/bin/true", in_missing_folder), std::runtime_error);
}

}  // namespace
