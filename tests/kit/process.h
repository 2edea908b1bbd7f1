// A program that a test or a benchmark runs as a child process: civset, civsim, a client
// or a server. Arguments, environment, working folder and standard input go in; its output
// comes out line by line while it runs, and at its end both outputs, how it ended and what
// it cost.
//
// Every wait has a deadline. The child runs in a process group of its own, and it is
// reaped before its Process is gone: one still running then is killed with its group.
// A server a test starts on 127.0.0.1 is one more Process: its readiness a line of its
// output (ErrorOutput::kWithOutput where it logs to standard error), its end Stop(), with
// SIGKILL for a server that does not end on SIGTERM. POSIX only.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/terminal/unique_fd.h"
#include "tests/kit/deadline.h"

namespace testkit {

// Where the child's standard error goes.
enum class ErrorOutput {
  kCollected,   // a pipe of its own, read into ProcessResult::Stderr
  kShared,      // the test's own, where the complaints of a long-running child show in its log
  kWithOutput,  // into standard output (2>&1), so that NextLine() sees the lines of both
};

// Every member has a default, so that designated initializers may name only some.
struct ProcessOptions {
  std::vector<std::string> Args{};  // after the program name
  // Changes to the inherited environment, in order: a value sets the variable, none
  // removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> Env{};
  // Written to the child's standard input, which is then closed. None: /dev/null.
  std::optional<std::string> StdinText{};
  // Standard input is a pipe that stays open after StdinText (if any) until CloseStdin()
  // or the child's end, as a script's or a terminal's input may.
  bool KeepStdinOpen = false;
  ErrorOutput Stderr = ErrorOutput::kCollected;
  std::string WorkingDir{};                  // empty: the caller's
  std::chrono::milliseconds Timeout{10000};  // RunProcess() waits this long
};

struct ProcessResult {
  std::string Stdout;           // all of it, lines that NextLine() handed out included
  std::string Stderr;           // when collected
  std::optional<int> ExitCode;  // set when the child called exit
  int Signal = 0;               // the signal that ended the child, or 0
  bool TimedOut = false;        // the deadline passed and the child was killed
  // The kernel's figure (ru_maxrss): the child's peak, but it also counts the image of the
  // process that started it. For the child's own, see Process::PeakResidentKiB().
  long MaxResidentKiB = 0;
  double WallMs = 0;  // from the start until its end was seen (by a wait)
  double CpuMs = 0;   // user and system time

  // How it ended as a shell puts it: the exit code, or 128 + the signal.
  int Status() const { return ExitCode.value_or(128 + Signal); }
};

class Process {
 public:
  // Starts `program` (a path; PATH is not searched). Throws std::runtime_error when it
  // cannot be started: no such program, no such working folder, no resources.
  Process(const std::string& program, const ProcessOptions& options);
  explicit Process(const std::string& program) : Process(program, ProcessOptions{}) {}
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }

  // ----- while it runs. Every wait also feeds its input and collects its other output.

  // The next line of standard output without its newline; none at the deadline or at the
  // end of output (a last line without a newline is left to ReadToEnd()).
  std::optional<std::string> NextLine(Deadline deadline);
  // Skips lines up to the first that starts with `prefix` and returns it.
  std::optional<std::string> WaitForLine(std::string_view prefix, Deadline deadline);
  // The standard output that NextLine() has not handed out, up to its end or the deadline.
  std::string ReadToEnd(Deadline deadline);

  // Ends standard input once what StdinText still holds is written.
  void CloseStdin();
  // Sends `signal` to the child's process group, while the child has not been reaped.
  void Kill(int signal);
  // The child's own peak resident memory so far (VmHWM), read while it runs; -1 once it
  // has been reaped.
  long PeakResidentKiB() const;

  // ----- its end

  // Its status (ProcessResult::Status()) once it has ended; none at the deadline.
  std::optional<int> WaitExit(Deadline deadline);
  // Waits until the child has ended and closed its output; at the deadline kills it
  // (TimedOut).
  ProcessResult Wait(Deadline deadline);
  // Sends `signal` and waits `grace` for the end; SIGKILL when that passes. Then collects
  // what output is still on its way, for up to `grace` again.
  ProcessResult Stop(int signal = SIGTERM,
                     std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  using UniqueFd = platform::posix::UniqueFd;

  void Start(const std::string& program, const ProcessOptions& options);
  // Serves the child's pipes and its end until `done` holds (true) or the deadline (false).
  template <typename Done>
  bool Pump(Deadline deadline, Done done);
  void PollOnce(int timeout_ms);
  void FeedInput();
  void Reap();  // blocks: only for a child that has ended or been killed
  ProcessResult Finish();

  pid_t pid_ = -1;
  bool reaped_ = false;
  Clock::time_point started_;
  UniqueFd exited_;  // a pidfd: readable once the child has ended
  UniqueFd stdin_;   // polled while input is left to write
  UniqueFd held_stdin_;
  bool keep_stdin_open_ = false;
  std::string pending_input_;
  std::size_t written_ = 0;
  UniqueFd stdout_;
  UniqueFd stderr_;
  std::size_t handed_out_ = 0;  // of result_.Stdout
  ProcessResult result_;
};

// Starts `program` and waits for it with the options' timeout.
ProcessResult RunProcess(const std::string& program, const ProcessOptions& options);

// The lines of a program's output, without their newlines.
std::vector<std::string> Lines(const std::string& text);

}  // namespace testkit
