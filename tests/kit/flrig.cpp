#include "tests/kit/flrig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/kit/ports.h"
#include "tests/kit/servers.h"

namespace testkit {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFlrigProgram = "/usr/bin/flrig";
constexpr const char* kXvfbProgram = "/usr/bin/Xvfb";
// flrig's serial rates in the order of its list; the prefs hold the index.
constexpr std::array kFlrigRates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// flrig serves XML-RPC once the radio has answered its first read (19 00): after about
// 0.6 s on an idle machine, 1 to 2.5 s on a busy one. A radio that never answers keeps it
// at its "Transceiver not responding!" dialog, and it serves nothing.
constexpr auto kXvfbStartWait = 10s;
constexpr auto kFlrigStartWait = 30s;

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// flrig keeps its settings in FLTK's preferences files: a heading, the root group "[.]",
// then key:value a line. flrig.prefs names the radio; <radio>.prefs holds the radio's
// line, the index of its rate, its CI-V address (decimal) and the XML-RPC port. What a file
// leaves out flrig takes from its defaults (and writes back in full when it ends through
// rig.shutdown; SIGTERM ends it without writing).
std::string PrefsFile(const std::string& application, const std::string& entries) {
  return "; FLTK preferences file format 1.0\n; vendor: w1hkj.com\n; application: " + application +
         "\n\n[.]\n\n" + entries;
}

}  // namespace

bool HaveFlrig(std::string& why_not) {
  for (const char* program : {kFlrigProgram, kXvfbProgram}) {
    if (::access(program, X_OK) != 0) {
      why_not =
          std::string(program) + " is not installed (Debian 12: apt-get install flrig xvfb xauth)";
      return false;
    }
  }
  return true;
}

int FlrigRateIndex(int baud) {
  for (std::size_t i = 0; i < kFlrigRates.size(); ++i) {
    if (kFlrigRates[i] == baud) return static_cast<int>(i);
  }
  throw std::invalid_argument("flrig offers no rate of " + std::to_string(baud) + " Bd");
}

RunningFlrig::RunningFlrig(const FlrigSettings& settings) {
  xmlrpc_port_ = FreeTcpPort();
  WriteSettings(settings);
  StartXvfb();
  StartFlrig();
}

RunningFlrig::~RunningFlrig() {
  Stop();
}

void RunningFlrig::WriteSettings(const FlrigSettings& settings) const {
  const std::string folder = home_.Path() + "/.flrig";
  if (::mkdir(folder.c_str(), 0700) != 0) throw std::runtime_error("cannot make " + folder);
  WriteFile(folder + "/flrig.prefs", PrefsFile("flrig", "xcvr_name:" + settings.Radio + "\n"));
  std::ostringstream radio;
  radio << "version:1.4.7\n"
        << "xcvr_serial_port:" << settings.RadioLine << "\n"
        << "comm_baudrate:" << FlrigRateIndex(settings.RadioBaud) << "\n"
        << "civadr:" << settings.RadioAddress << "\n"
        << "xmlport:" << xmlrpc_port_ << "\n";
  WriteFile(folder + "/" + settings.Radio + ".prefs", PrefsFile(settings.Radio, radio.str()));
}

void RunningFlrig::StartXvfb() {
  // -displayfd: Xvfb takes a free display itself and writes its number once it serves.
  ProcessOptions options;
  options.Args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
  options.Timeout = std::chrono::minutes(10);
  xvfb_ = std::make_unique<Process>(kXvfbProgram, options);
  const auto number = xvfb_->NextLine(Within(kXvfbStartWait));
  if (!number || number->empty()) {
    const ProcessResult result = xvfb_->Stop(SIGTERM, 3s);
    throw std::runtime_error("Xvfb did not start: " + result.Stdout + result.Stderr);
  }
  display_ = ":" + *number;
}

void RunningFlrig::StartFlrig() {
  ProcessOptions options;
  options.Env = {{"HOME", home_.Path()}, {"DISPLAY", display_}, {"XAUTHORITY", std::nullopt}};
  options.Timeout = std::chrono::minutes(10);
  const auto started = Clock::now();
  flrig_ = std::make_unique<Process>(kFlrigProgram, options);
  const Deadline deadline = Within(kFlrigStartWait);
  bool answers = WaitUntilListening(xmlrpc_port_, deadline);
  while (answers) {
    const XmlRpcReply reply = Call("rig.get_xcvr", {}, 2s);
    if (reply.Ok()) break;
    // Listening but not yet serving: asked again a little later, up to the deadline.
    std::this_thread::sleep_for(100ms);
    answers = Clock::now() < deadline;
  }
  if (!answers) {
    throw std::runtime_error("flrig did not serve XML-RPC on port " + std::to_string(xmlrpc_port_) +
                             " (it serves nothing until the radio answers):\n" + Stop());
  }
  start_time_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
}

XmlRpcReply RunningFlrig::Call(const std::string& method, const std::vector<XmlRpcParam>& params,
                               std::chrono::milliseconds timeout) const {
  return XmlRpcCall(xmlrpc_port_, method, params, Within(timeout));
}

std::string RunningFlrig::Stop() {
  std::string said;
  if (flrig_) {
    const ProcessResult result = flrig_->Stop(SIGTERM, 3s);
    said += "flrig (status " + std::to_string(result.Status()) + "):\n" + result.Stdout +
            result.Stderr + "flrig's log:\n" + Log();
    flrig_.reset();
  }
  if (xvfb_) {
    const ProcessResult result = xvfb_->Stop(SIGTERM, 3s);
    said += "Xvfb:\n" + result.Stderr;
    xvfb_.reset();
  }
  return said;
}

std::string RunningFlrig::Log() const {
  return ReadFile(home_.Path() + "/.flrig/debug_log.txt");
}

}  // namespace testkit
