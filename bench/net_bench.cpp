// Set runs across the network, timed from start to exit, each next to what it is measured
// against:
// - through Hamlib's rigctld (-c:rigctld://) in front of civsim as an IC-7300 paced at
//   9600 Bd: against a bare client of this program that sends civset's lines over one
//   connection (rigctld's own work), and against Hamlib's network client `rigctl -m 2`
//   doing the same F and M;
// - through ser2net in front of civsim as an IC-7300 at 115200 Bd, over raw TCP
//   (-c:tcp://) and RFC 2217 (-c:rfc2217://): against the same run on a pty.
// Every server runs on a free port of 127.0.0.1 and is stopped by its process id when its
// owner goes, on every path out.
//
// Prints one tab-separated row per figure: what, result, goal, "yes" or "NO".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/table.h"
#include "platform/net/socket.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/civsim.h"
#include "tests/kit/ports.h"
#include "tests/kit/process.h"
#include "tests/kit/servers.h"
#include "tests/kit/temp_dir.h"

namespace {

using namespace bench;
using namespace testkit;
using namespace std::chrono_literals;

constexpr int kRigctldRuns = 21;
constexpr int kSer2netRuns = 21;
constexpr int kRigctldRate = 9600;
constexpr int kSer2netRate = 115200;
constexpr double kRigctldMarginMs = 15;
constexpr double kSer2netMarginMs = 20;
constexpr auto kClientWait = 5s;
constexpr int kCannotOpen = 2;  // civset's status for a port it cannot open

// ----- rigctld

// What civset sends to rigctld in a set run with -f:14074 -m:USB (its --trace shows
// them), and how each answer ends: \chk_vfo's with its one line, the others' with "RPRT n"
// (the mode list's too).
enum class Answer { kOneLine, kReport, kNone };
struct Command {
  std::string_view line;
  Answer answer;
};
constexpr Command kCivsetLines[] = {
    {"\\chk_vfo", Answer::kOneLine},
    {"F 14074000", Answer::kReport},
    {"M ?", Answer::kReport},
    {"M USB 0", Answer::kReport},
    {"q", Answer::kNone},
};

// Reads from `stream` until `answer` is complete: one line, or lines up to "RPRT n".
bool ReadAnswer(platform::net::TcpStream& stream, Answer answer, std::string& pending,
                platform::net::Deadline deadline) {
  for (;;) {
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (answer == Answer::kOneLine || line.starts_with("RPRT ")) return true;
    }
    std::uint8_t buffer[4096];
    const platform::net::IoResult read = stream.Read(buffer, deadline);
    if (read.Status != platform::net::IoStatus::Done) return false;
    pending.append(reinterpret_cast<const char*>(buffer), read.Bytes);
  }
}

// The bare client: connects once, sends civset's lines one by one and reads each answer.
// Its time from the connect to the goodbye, in ms; throws when rigctld fails it.
double RunBareClient(std::uint16_t port) {
  const platform::net::NetService service;
  const auto started = Clock::now();
  const auto deadline = started + kClientWait;
  platform::net::NetError error;
  auto stream = platform::net::TcpStream::Connect(service, "127.0.0.1", port, deadline, error);
  if (!stream) throw std::runtime_error("bare client: " + error.Text);
  std::string pending;
  for (const Command& command : kCivsetLines) {
    const std::string line = std::string(command.line) + "\n";
    const auto written = stream->Write(
        std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()), deadline);
    if (written.Status != platform::net::IoStatus::Done ||
        (command.answer != Answer::kNone &&
         !ReadAnswer(*stream, command.answer, pending, deadline))) {
      throw std::runtime_error("bare client: no answer to " + std::string(command.line));
    }
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

bool Fails(const ProcessResult& run, const char* who) {
  if (run.Status() == 0 && run.Stdout.find("Error") == std::string::npos) return false;
  std::fprintf(stderr, "%s failed (status %d):\n%s%s\n", who, run.Status(), run.Stdout.c_str(),
               run.Stderr.c_str());
  return true;
}

ProcessResult RunCivsetBatch(std::vector<std::string> args) {
  args.push_back("--batch");
  return RunCivset(args, "/nonexistent");
}

std::unique_ptr<testkit::LocalServer> StartServer(std::unique_ptr<testkit::LocalServer> server,
                                                  const std::string& error) {
  if (!server) throw std::runtime_error(error);
  return server;
}

int MeasureRigctld() {
  const auto rigctl = testkit::FindProgram("rigctl");
  if (!rigctl)
    throw std::runtime_error("rigctl is not installed (apt-get install libhamlib-utils)");
  RunningCivsim radio =
      StartCivsim({"--model", "IC-7300", "--pace", "--baud", std::to_string(kRigctldRate)});
  std::uint16_t port = 0;
  std::string error;
  const auto rigctld = StartServer(
      testkit::StartRigctld(
          {.Args = {"-m", "3073", "-r", radio.line_path, "-s", std::to_string(kRigctldRate)}}, port,
          error),
      error);
  const std::string address = "127.0.0.1:" + std::to_string(port);

  ProcessOptions hamlib;
  hamlib.Args = {"-m", "2", "-r", address, "F", "14074000", "M", "USB", "0"};
  // What starting and ending the program costs: a run whose connection is refused at once.
  const std::string nobody = "-c:rigctld://127.0.0.1:" + std::to_string(testkit::FreeTcpPort());
  std::vector<double> civset_ms, bare_ms, rigctl_ms, refused_ms;
  for (int i = 0; i < kRigctldRuns; ++i) {
    const ProcessResult refused = RunCivsetBatch({nobody, "-f:14074", "-m:USB"});
    if (refused.Status() != kCannotOpen) {
      std::fprintf(stderr, "civset without a server ended with status %d\n", refused.Status());
      return 1;
    }
    refused_ms.push_back(refused.WallMs);
    const ProcessResult civset = RunCivsetBatch({"-c:rigctld://" + address, "-f:14074", "-m:USB"});
    if (Fails(civset, "civset")) return 1;
    bare_ms.push_back(RunBareClient(port));
    const ProcessResult network_client = RunProcess(*rigctl, hamlib);
    if (Fails(network_client, "rigctl -m 2")) return 1;
    civset_ms.push_back(civset.WallMs);
    rigctl_ms.push_back(network_client.WallMs);
  }
  const double civset = Median(civset_ms);
  const double bare = Median(bare_ms);
  const double network_client = Median(rigctl_ms);
  Row("bare client, civset's lines to rigctld over one connection, IC-7300 paced at 9600 Bd "
      "(median of " +
          std::to_string(kRigctldRuns) + ")",
      Fixed(bare, "ms"), "(rigctld's own work)", true);
  Row("civset -c:rigctld:// -f:14074 -m:USB, same rigctld (median)",
      Fixed(civset, "ms") + " (" + Signed(civset - bare, "ms") + ")",
      "<= bare client + " + Fixed(kRigctldMarginMs, "ms"), civset <= bare + kRigctldMarginMs);
  Row("civset's start and end: the same run with the connection refused (median)",
      Fixed(Median(refused_ms), "ms"), "(in civset's time, not in the bare client's)", true);
  Row("rigctl -m 2 F 14074000 M USB 0, same rigctld (median)", Fixed(network_client, "ms"),
      "civset < rigctl -m 2", civset < network_client);
  return 0;
}

// ----- ser2net

// civsim behind a ser2net of its own. Raw TCP and RFC 2217 each get one: ser2net resets a
// connection to one of its ports while it still closes the device after a connection to
// the other port, and a run follows the last at once.
class Ser2netRadio {
 public:
  explicit Ser2netRadio(const std::vector<std::string>& civsim_args)
      : radio_(StartCivsim(civsim_args)) {
    std::string error;
    ser2net_ = StartServer(
        testkit::StartSer2net(radio_.line_path, kSer2netRate, folder_.Path(), ports_, error),
        error);
  }
  const testkit::Ser2netPorts& Ports() const { return ports_; }

 private:
  RunningCivsim radio_;
  TempDir folder_;
  testkit::Ser2netPorts ports_;
  std::unique_ptr<testkit::LocalServer> ser2net_;
};

int MeasureSer2net() {
  const std::vector<std::string> civsim_args = {"--model", "IC-7300", "--pace", "--baud",
                                                std::to_string(kSer2netRate)};
  const std::vector<std::string> set = {"-b:" + std::to_string(kSer2netRate), "-r:IC-7300",
                                        "-f:14074", "-m:USB"};
  const RunningCivsim direct = StartCivsim(civsim_args);
  const Ser2netRadio raw_radio(civsim_args);
  const Ser2netRadio rfc2217_radio(civsim_args);
  const std::string raw = "-c:tcp://127.0.0.1:" + std::to_string(raw_radio.Ports().Raw);
  const std::string rfc2217 =
      "-c:rfc2217://127.0.0.1:" + std::to_string(rfc2217_radio.Ports().Rfc2217);

  std::vector<double> pty_ms, raw_ms, rfc2217_ms;
  for (int i = 0; i < kSer2netRuns; ++i) {
    for (auto [target, times] : {std::pair{"-c:" + direct.line_path, &pty_ms},
                                 std::pair{raw, &raw_ms}, std::pair{rfc2217, &rfc2217_ms}}) {
      const ProcessResult run = RunCivsetBatch(Plus({target}, set));
      if (Fails(run, target.c_str())) return 1;
      times->push_back(run.WallMs);
    }
  }
  const double pty = Median(pty_ms);
  Row("civset set run on the pty, IC-7300 paced at 115200 Bd (median of " +
          std::to_string(kSer2netRuns) + ")",
      Fixed(pty, "ms"), "(the reference)", true);
  for (const auto& [what, times] :
       {std::pair{"the same run through ser2net, raw TCP, -c:tcp:// (median)", &raw_ms},
        std::pair{"the same run through ser2net, RFC 2217, -c:rfc2217:// (median)", &rfc2217_ms}}) {
    const double net = Median(*times);
    Row(what, Fixed(net, "ms") + " (" + Signed(net - pty, "ms") + ")",
        "<= pty + " + Fixed(kSer2netMarginMs, "ms"), net <= pty + kSer2netMarginMs);
  }
  return 0;
}

}  // namespace

int main() {
  try {
    return MeasureRigctld() != 0 || MeasureSer2net() != 0 ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
