#include "tests/net/LocalServers.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/net/socket.h"

namespace nettest {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartWait = 5s;

}  // namespace

std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Debian keeps ser2net in /usr/sbin, which a user's PATH may lack.
  std::istringstream dirs(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::uint16_t FreePort() {
  const platform::net::NetService service;
  platform::net::NetError error;
  const auto listener = platform::net::TcpListener::Listen(service, "127.0.0.1", 0, 1, error);
  return listener ? listener->Port() : 0;
}

namespace {

// Whether the system's table of TCP sockets (/proc/net/tcp, tcp6) has one listening on
// `port`. A test connection would not do: ser2net opens the device for it, and a real
// connection that follows at once finds "Port's device already in use".
bool IsListening(std::uint16_t port) {
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  constexpr const char* kListen = "0A";
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (local.ends_with(wanted) && state == kListen) return true;
    }
  }
  return false;
}

}  // namespace

bool WaitUntilListening(std::uint16_t port, Clock::time_point deadline) {
  for (;;) {
    if (IsListening(port)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::unique_ptr<LocalServer> LocalServer::Start(const std::string& program,
                                                const std::vector<std::string>& args,
                                                const std::vector<std::uint16_t>& ports,
                                                int stop_signal, std::string& error) {
  testkit::ProcessOptions options;
  options.Args = args;
  options.Timeout = std::chrono::minutes(10);  // stopped by the test long before
  std::unique_ptr<LocalServer> server;
  try {
    server.reset(
        new LocalServer(std::make_unique<testkit::Process>(program, options), stop_signal));
  } catch (const std::exception& failure) {
    error = failure.what();
    return nullptr;
  }
  const auto deadline = Clock::now() + kStartWait;
  for (const std::uint16_t port : ports) {
    if (!WaitUntilListening(port, deadline)) {
      error = program + " does not listen on port " + std::to_string(port) + ": " + server->Stop();
      return nullptr;
    }
  }
  return server;
}

LocalServer::~LocalServer() {
  Stop();
}

std::string LocalServer::Stop() {
  if (stopped_) return "";
  stopped_ = true;
  process_->Kill(stop_signal_);
  const testkit::ProcessResult result = process_->Wait(Clock::now() + 5s);
  return result.Stdout + result.Stderr;
}

std::unique_ptr<LocalServer> StartSer2net(const std::string& device, int rate,
                                          const std::string& folder, Ser2netPorts& ports,
                                          std::string& error) {
  const auto program = FindProgram("ser2net");
  if (!program) {
    error = "ser2net is not installed";
    return nullptr;
  }
  ports = {FreePort(), FreePort()};
  const std::string connector =
      "  connector: serialdev," + device + "," + std::to_string(rate) + "n81,local\n";
  const std::string config = folder + "/ser2net.yaml";
  std::ofstream(config) << "%YAML 1.1\n---\n"
                        << "connection: &raw\n"
                        << "  accepter: tcp,127.0.0.1," << ports.Raw << "\n"
                        << connector << "  options:\n    kickolduser: true\n\n"
                        << "connection: &rfc2217\n"
                        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << ports.Rfc2217 << "\n"
                        << connector << "  options:\n    kickolduser: true\n";
  // -n: in the foreground; -d: its messages on standard error; -u: no lock files.
  return LocalServer::Start(*program, {"-n", "-d", "-u", "-c", config}, {ports.Raw, ports.Rfc2217},
                            SIGKILL, error);
}

std::unique_ptr<LocalServer> StartRigctld(const std::vector<std::string>& args, std::uint16_t& port,
                                          std::string& error) {
  const auto program = FindProgram("rigctld");
  if (!program) {
    error = "rigctld is not installed (Debian package libhamlib-utils)";
    return nullptr;
  }
  port = FreePort();
  std::vector<std::string> argv = args;
  argv.insert(argv.end(), {"-T", "127.0.0.1", "-t", std::to_string(port)});
  return LocalServer::Start(*program, argv, {port}, SIGTERM, error);
}

}  // namespace nettest
