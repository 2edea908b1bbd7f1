// Third-party servers for the network tests, ser2net and Hamlib's rigctld: each started on
// a free port of 127.0.0.1 and stopped by its process id. All the process handling of
// these tests lives here.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/kit/process.h"

namespace nettest {

using Clock = std::chrono::steady_clock;

// The program `name` on the PATH; none when it is not installed.
std::optional<std::string> FindProgram(const std::string& name);

// A port of 127.0.0.1 that nothing listens on: one the system gave a listener just now.
std::uint16_t FreePort();

// Waits until a socket listens on `port` or the deadline passes. Neither server says when
// it listens, so this looks at the system's table of sockets every 20 ms.
bool WaitUntilListening(std::uint16_t port, Clock::time_point deadline);

// A server process, stopped (and reaped) when it goes.
class LocalServer {
 public:
  // Starts `program` with `args` and waits until each of `ports` takes connections. None,
  // with `error` set, when it does not start or listen within five seconds. `stop_signal`
  // is what stops it: SIGKILL for ser2net, which ignores SIGTERM.
  static std::unique_ptr<LocalServer> Start(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const std::vector<std::uint16_t>& ports,
                                            int stop_signal, std::string& error);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  pid_t Pid() const { return process_->Pid(); }
  // Stops it now, by its process id; what it printed, for a failing test's message.
  std::string Stop();

 private:
  LocalServer(std::unique_ptr<testkit::Process> process, int stop_signal)
      : process_(std::move(process)), stop_signal_(stop_signal) {}

  std::unique_ptr<testkit::Process> process_;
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

// rigctld with `args` (the radio's: -m, -r, -s, ...) on 127.0.0.1 at a free port.
std::unique_ptr<LocalServer> StartRigctld(const std::vector<std::string>& args, std::uint16_t& port,
                                          std::string& error);

}  // namespace nettest
