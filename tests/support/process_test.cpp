/*
 * Tests for RunProcess and ChildProcess that run the system's /bin/sh, /bin/cat, /bin/sleep and
 * /bin/true. The Shell helper turns a script and its arguments into options for /bin/sh. The tests
 * check argument passing, output capture, exit status, feeding standard input, environment and
 * working-folder changes, killing at the deadline and on destruction, and errors thrown for a
 * child that cannot run.
 */
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace {

using testsupport::ProcessOptions;
using testsupport::RunProcess;

// Builds the options for /bin/sh -c: the word after the script becomes $0, and each of `args`
// becomes $1, $2 and so on. For example, Shell(s, {"x"}) runs s with $1 = "x".
ProcessOptions Shell(const std::string& script, std::vector<std::string> args = {}) {
  ProcessOptions options;
  options.Args = {"-c", script, "sh"};
  options.Args.insert(options.Args.end(), args.begin(), args.end());
  return options;
}

TEST(RunProcess, CapturesBothOutputsAndTheExitStatusArgumentsIntact) {
  // No shell lies between the test and the child, so the space, the empty argument and "*" reach
  // printf as they are, giving "a b||*|".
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
  // Lines "0\n1\n2\n..." until the text reaches one million bytes, far more than a pipe holds in
  // either direction.
  for (int i = 0; text.size() < 1'000'000; ++i) text += std::to_string(i) + '\n';
  ProcessOptions options;
  options.StdinText = text;
  const auto result = RunProcess("/bin/cat", options);
  EXPECT_EQ(result.Stdout.size(), text.size());
  // EXPECT_TRUE on the comparison means a failure does not print two megabyte-long strings.
  EXPECT_TRUE(result.Stdout == text);
  EXPECT_EQ(result.ExitCode, 0);

  // Without StdinText the child reads /dev/null, so cat sees the end of input at once and writes
  // nothing.
  const auto no_input = RunProcess("/bin/cat", ProcessOptions{});
  EXPECT_EQ(no_input.Stdout, "");
  EXPECT_EQ(no_input.ExitCode, 0);
}

TEST(RunProcess, InputTheChildDoesNotReadIsDropped) {
  // The shell closes its standard input before reading anything, so the million bytes have nowhere
  // to go. Writing them must neither hang the run nor change its result.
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
  const auto result = RunProcess("/bin/sh", options);
  EXPECT_EQ(result.Stdout, "first\n");
  EXPECT_TRUE(result.TimedOut);
}

TEST(RunProcess, EnvironmentChangesAndWorkingFolder) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  ProcessOptions options = Shell(R"(echo "${CIV_A-unset} ${HOME-unset}"; pwd -P)");
  // Changes apply in order, so the second CIV_A wins. HOME is removed, and ${HOME-unset} then
  // prints "unset".
  options.Env = {{"CIV_A", "one"}, {"CIV_A", "two"}, {"HOME", std::nullopt}};
  options.WorkingDir = folder;
  const auto result = RunProcess("/bin/sh", options);
  // The temporary folder may be reached through a symlink, and pwd -P prints the physical path, so
  // the expected path is made canonical.
  EXPECT_EQ(result.Stdout, "two unset\n" + std::filesystem::canonical(folder).string() + "\n");
}

TEST(RunProcess, KillsTheChildAtTheDeadline) {
  // exec replaces the shell with sleep, so the child killed at the deadline is sleep itself. The
  // line written before that must still be collected.
  ProcessOptions options = Shell("echo started; exec sleep 30");
  options.Timeout = std::chrono::milliseconds(300);
  const auto result = RunProcess("/bin/sh", options);
  EXPECT_TRUE(result.TimedOut);
  EXPECT_EQ(result.Signal, SIGKILL);
  EXPECT_EQ(result.ExitCode, std::nullopt);
  EXPECT_EQ(result.Stdout, "started\n");
}

TEST(ChildProcess, DestructionKillsAndReapsARunningChild) {
  pid_t pid = -1;
  {
    ProcessOptions options;
    options.Args = {"30"};
    testsupport::ChildProcess child("/bin/sleep", options);
    pid = child.Pid();
    ASSERT_EQ(::kill(pid, 0), 0);
  }
  // A child that has ended but has not been reaped still answers kill(pid, 0). ESRCH shows that
  // the destructor both killed and reaped it.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(ChildProcess, AProgramThatCannotRunThrows) {
  EXPECT_THROW(RunProcess("/nonexistent/program", ProcessOptions{}), std::runtime_error);
  ProcessOptions in_missing_folder;
  in_missing_folder.WorkingDir = "/nonexistent/folder";
  // The working folder is changed in the child, so a missing folder must also surface as an
  // exception in the parent.
  EXPECT_THROW(RunProcess("/bin/true", in_missing_folder), std::runtime_error);
}

}  // namespace
