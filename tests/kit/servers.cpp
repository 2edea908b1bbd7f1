#include "tests/kit/servers.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/kit/ports.h"

namespace testkit {
namespace {

using namespace std::chrono_literals;

// One budget for all of a server's ports together, not for each port.
constexpr auto kStartWait = 5s;
// The environment variable that names Hamlib 4.7.2's folder; it wins over the build's.
constexpr const char* kHamlib47Variable = "CIVSET_HAMLIB_4_7_DIR";

bool IsExecutable(const std::string& path) {
  return ::access(path.c_str(), X_OK) == 0;
}

// Whether the system's table of TCP sockets (/proc/net/tcp, tcp6) has one listening on
// `port`. A test connection would not do: ser2net opens the device for it, and a real
// connection that follows at once finds "Port's device already in use".
bool IsListening(std::uint16_t port) {
  char wanted[8];
  // Ports appear in hex in the tables. Port 4532 gives ":11B4", which ends the local address:port
  // column.
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  constexpr const char* kListen = "0A";
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    // A table that cannot be opened gives no lines and is skipped.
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

// The folder of Hamlib 4.7.2: the environment's, else the build's; empty when neither.
std::string Hamlib47Dir() {
  if (const char* dir = std::getenv(kHamlib47Variable); dir != nullptr && *dir != '\0') return dir;
#ifdef CIVSET_HAMLIB_4_7_DIR
  return CIVSET_HAMLIB_4_7_DIR;
#else
  return "";
#endif
}

}  // namespace

std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  // /usr/sbin and /sbin are searched last, and an empty entry means the current folder. With PATH
  // unset, the string starts with ":", so "./name" is tried first.
  std::istringstream dirs(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (IsExecutable(candidate)) return candidate;
  }
  return std::nullopt;
}

bool WaitUntilListening(std::uint16_t port, Deadline deadline) {
  for (;;) {
    // The port is checked before the deadline, so a port already listening is found even when no
    // time is left.
    if (IsListening(port)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::unique_ptr<LocalServer> LocalServer::Start(const std::string& program, ProcessOptions options,
                                                const std::vector<std::uint16_t>& ports,
                                                int stop_signal, std::string& error) {
  // The server lives far longer than the default 10 s, because its owner stops it.
  options.Timeout = std::chrono::minutes(10);  // stopped by its owner long before
  std::unique_ptr<LocalServer> server;
  try {
    // A Process that cannot start throws; the error is reported through `error` instead.
    server.reset(new LocalServer(std::make_unique<Process>(program, options), stop_signal));
  } catch (const std::exception& failure) {
    error = failure.what();
    return nullptr;
  }
  const auto deadline = Within(kStartWait);
  for (const std::uint16_t port : ports) {
    if (!WaitUntilListening(port, deadline)) {
      // Stop's result is the server's own output, which usually says why it did not listen.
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
  // Stop runs at most once, so an explicit Stop followed by the destructor signals only once.
  if (stopped_) return "";
  stopped_ = true;
  process_->Kill(stop_signal_);
  // Wait kills the process if it is still running after 5 s.
  const ProcessResult result = process_->Wait(Within(5s));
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
  const std::vector<std::uint16_t> free = FreePorts(Transport::kTcp, 2);
  // Both ports are chosen before the configuration is written, because it names them.
  ports = {free[0], free[1]};
  const std::string connector =
      "  connector: serialdev," + device + "," + std::to_string(rate) + "n81,local\n";
  const std::string config = folder + "/ser2net.yaml";
  // Two connections share one device: raw TCP and telnet with RFC 2217. kickolduser lets a new
  // client replace a connected one.
  std::ofstream(config) << "%YAML 1.1\n---\n"
                        << "connection: &raw\n"
                        << "  accepter: tcp,127.0.0.1," << ports.Raw << "\n"
                        << connector << "  options:\n    kickolduser: true\n\n"
                        << "connection: &rfc2217\n"
                        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << ports.Rfc2217 << "\n"
                        << connector << "  options:\n    kickolduser: true\n";
  // -n: in the foreground; -d: its messages on standard error; -u: no lock files.
  return LocalServer::Start(*program, {.Args = {"-n", "-d", "-u", "-c", config}},
                            {ports.Raw, ports.Rfc2217}, SIGKILL, error);
}

std::string RigctldVersionName(RigctldVersion version) {
  return version == RigctldVersion::kDebian ? "4.5.4 (Debian)" : "4.7.2";
}

std::optional<std::string> FindRigctld(RigctldVersion version, std::string& why_not) {
  if (version == RigctldVersion::kDebian) {
    auto program = FindProgram("rigctld");
    if (!program) why_not = "rigctld is not installed (Debian package libhamlib-utils)";
    return program;
  }
  const std::string dir = Hamlib47Dir();
  const std::string program = dir + "/bin/rigctld";
  // Checking for an empty folder first means an empty setting never turns into the path
  // /bin/rigctld.
  if (dir.empty() || !IsExecutable(program)) {
    why_not = "Hamlib 4.7.2's rigctld is not at '" + program + "' (set " + kHamlib47Variable +
              " to the folder of Hamlib 4.7.2, ../shared/tools/hamlib-4.7.2 beside the "
              "repository)";
    return std::nullopt;
  }
  return program;
}

std::unique_ptr<LocalServer> StartRigctld(const RigctldOptions& options, std::uint16_t& port,
                                          std::string& error) {
  // The reason rigctld is missing goes straight into `error`.
  const auto program = FindRigctld(options.Version, error);
  if (!program) return nullptr;
  port = FreeTcpPort();
  std::vector<std::string> args = options.Args;
  args.insert(args.end(), {"-T", "127.0.0.1", "-t", std::to_string(port)});
  if (options.Password) args.insert(args.end(), {"-A", *options.Password});
  return LocalServer::Start(*program, {.Args = args}, {port}, SIGTERM, error);
}

}  // namespace testkit
