// A long-running program started by a test (civsim, a client talking to it), whose output
// is read line by line while it runs, with its standard input on a pipe. Every wait has a
// deadline, and a child still running at the end is stopped and reaped. (For a program
// that is run to its end, tests/support/process.h collects the whole output.)
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/civsim/UniqueFd.h"

namespace civsim::testkit {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline Within(std::chrono::milliseconds timeout) {
  return Clock::now() + timeout;
}

// The time left until `deadline` as a poll() timeout: whole milliseconds, rounded up.
int PollTimeout(Deadline deadline);

class LiveProcess {
 public:
  // Starts the program at argv[0]. Standard error stays the test's, so that the child's
  // complaints show in the test log. Null, with `error` set, when it cannot start.
  static std::unique_ptr<LiveProcess> Start(const std::vector<std::string>& argv,
                                            std::string& error);
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;
  ~LiveProcess();

  pid_t Pid() const { return pid_; }

  // The next line of output without its newline; none at the deadline or the end of output.
  std::optional<std::string> NextLine(Deadline deadline);
  // Skips lines up to the first that starts with `prefix` and returns it.
  std::optional<std::string> WaitForLine(std::string_view prefix, Deadline deadline);
  // All output still to come, up to its end or the deadline.
  std::string ReadToEnd(Deadline deadline);

  void CloseStdin() { stdin_.reset(); }

  // The exit status (128 + signal number for a killed child); none at the deadline.
  std::optional<int> WaitExit(Deadline deadline);
  // SIGTERM, then the exit status; SIGKILL if it is not gone within `grace`.
  int Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  LiveProcess(pid_t pid, UniqueFd pidfd, UniqueFd stdin_fd, UniqueFd stdout_fd);
  bool ReadMore(Deadline deadline);  // false at the deadline or the end of output
  int Reap();                        // blocking waitpid; only for a child known to be gone

  pid_t pid_;
  UniqueFd pidfd_;  // readable once the child has exited
  UniqueFd stdin_;
  UniqueFd stdout_;
  std::string buffer_;  // output read but not yet handed out
  std::optional<int> status_;
};

}  // namespace civsim::testkit
