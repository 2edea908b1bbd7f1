// Runs a program as a child process for tests: arguments, environment, working folder
// and standard input text in; standard output, standard error and the exit status out.
//
// Every wait has a deadline; a child still running at its deadline, or when its
// ChildProcess is destroyed, is killed together with its process group. POSIX only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ProcessOptions {
  std::vector<std::string> Args;  // after the program name
  // Changes to the inherited environment, in order: a value sets the variable, none
  // removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> Env;
  // Written to the child's standard input, which is then closed. None: /dev/null.
  std::optional<std::string> StdinText;
  // Standard input is a pipe that never ends: after StdinText (if any) nothing more comes,
  // but it stays open until the child has ended, as a script's input may.
  bool KeepStdinOpen = false;
  std::string WorkingDir;  // empty: the caller's
  std::chrono::milliseconds Timeout{10000};
};

struct ProcessResult {
  std::string Stdout;
  std::string Stderr;
  std::optional<int> ExitCode;  // set when the child called exit
  int Signal = 0;               // the signal that ended the child, or 0
  bool TimedOut = false;        // the deadline passed and the child was killed
  long MaxResidentKiB = 0;      // the child's peak resident memory (its own, over exec)
};

// One started child. Output is collected only inside Wait(), so a child that writes
// more than a pipe holds (64 KiB on Linux) blocks until Wait() runs.
class ChildProcess {
 public:
  // Starts `program` (a path; PATH is not searched). Throws std::runtime_error when
  // the child cannot be created or the program cannot be executed.
  ChildProcess(const std::string& program, const ProcessOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const;

  // Feeds standard input, collects both outputs until the child has ended and closed
  // them, or the deadline passes (then the child is killed). Call it once.
  ProcessResult Wait(std::chrono::steady_clock::time_point deadline);

  // Sends `signal` to the child's process group while the child has not been reaped.
  void Kill(int signal);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Starts `program` and waits for it with the options' timeout.
ProcessResult RunProcess(const std::string& program, const ProcessOptions& options);

}  // namespace testsupport
