// Third-party servers that the tests and the benchmarks start on 127.0.0.1 in front of
// civsim: ser2net and Hamlib's rigctld (Debian's, or Hamlib 4.7.2's beside the
// repository), each on a free port and stopped by its process id. wfserver and flrig have
// kits of their own (wfserver.h, flrig.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/kit/deadline.h"
#include "tests/kit/process.h"

namespace testkit {

// The program `name` on the PATH, or in /usr/sbin and /sbin, which a user's PATH may lack
// (Debian keeps ser2net there); none when it is not installed.
std::optional<std::string> FindProgram(const std::string& name);

// Waits until a TCP socket listens on `port` or the deadline passes. ser2net and rigctld do
// not say when they listen, so this looks at the system's table of sockets every 20 ms.
bool WaitUntilListening(std::uint16_t port, Deadline deadline);

// A server process, stopped (and reaped) when it goes.
class LocalServer {
 public:
  // Starts `program` with `options` and waits until each of `ports` listens. None, with
  // `error` set, when it does not start or listen within five seconds. `stop_signal` is
  // what stops it: SIGKILL for ser2net, which ignores SIGTERM.
  static std::unique_ptr<LocalServer> Start(const std::string& program, ProcessOptions options,
                                            const std::vector<std::uint16_t>& ports,
                                            int stop_signal, std::string& error);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  pid_t Pid() const { return process_->Pid(); }
  // Stops it now, by its process id; what it printed, for a failing test's message.
  std::string Stop();

 private:
  LocalServer(std::unique_ptr<Process> process, int stop_signal)
      : process_(std::move(process)), stop_signal_(stop_signal) {}

  std::unique_ptr<Process> process_;
  int stop_signal_;
  bool stopped_ = false;
};

struct Ser2netPorts {
  std::uint16_t Raw = 0;      // the device's bytes as they are
  std::uint16_t Rfc2217 = 0;  // Telnet with RFC 2217
};

// ser2net in front of `device` (a path; a link to a pty works) at `rate` 8N1: one raw
// port and one RFC 2217 port on 127.0.0.1, its configuration written into `folder`.
std::unique_ptr<LocalServer> StartSer2net(const std::string& device, int rate,
                                          const std::string& folder, Ser2netPorts& ports,
                                          std::string& error);

// The rigctld programs the tests run against: stations run both.
enum class RigctldVersion {
  // Debian 12's, Hamlib 4.5.4 (package libhamlib-utils), on the PATH
  kDebian,
  // Hamlib 4.7.2's: bin/rigctld in the folder that the environment variable
  // CIVSET_HAMLIB_4_7_DIR names, else the build's CMake variable of that name (by default
  // ../shared/tools/hamlib-4.7.2 beside the repository)
  kHamlib47,
};

// "4.5.4 (Debian)", "4.7.2": for test names and messages.
std::string RigctldVersionName(RigctldVersion version);

// The rigctld program of `version`; none, with `why_not` set to a message a skipped test
// can give, when it is not there.
std::optional<std::string> FindRigctld(RigctldVersion version, std::string& why_not);

struct RigctldOptions {
  RigctldVersion Version = RigctldVersion::kDebian;
  std::vector<std::string> Args{};  // the radio's: -m, -r, -s, -o, ...
  // rigctld -A: 4.7.2 then answers every command with arguments RPRT -19 until the client
  // has sent "\password" with it.
  std::optional<std::string> Password{};
};

// rigctld on 127.0.0.1 at a free port (`port`).
std::unique_ptr<LocalServer> StartRigctld(const RigctldOptions& options, std::uint16_t& port,
                                          std::string& error);

}  // namespace testkit
