// flrig (Debian's package flrig, 1.4.7), the other hub that stations run: started by a test
// under an X server of its own (Xvfb, on a display it picks itself) in front of a radio on
// a serial line (civsim's pseudo-terminal), with a HOME of its own that holds its settings
// (~/.flrig) and a free port for its XML-RPC server on 127.0.0.1. Both programs are
// stopped by their process ids when it goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/kit/deadline.h"
#include "tests/kit/process.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/xmlrpc.h"

namespace testkit {

// Whether flrig and Xvfb are installed; when not, `why_not` says what to install.
bool HaveFlrig(std::string& why_not);

struct FlrigSettings {
  std::string RadioLine;          // the serial line of the radio
  int RadioBaud = 19200;          // one of flrig's rates (FlrigRateIndex)
  int RadioAddress = 0x94;        // the radio's CI-V address
  std::string Radio = "IC-7300";  // the name of flrig's radio, the prefs file's name too
};

// flrig's index of a serial rate in its list (300 Bd = 0 ... 115200 Bd = 9 ...); throws
// std::invalid_argument for a rate it does not offer.
int FlrigRateIndex(int baud);

class RunningFlrig {
 public:
  // Starts Xvfb and then flrig, and waits until flrig's XML-RPC server answers. Throws
  // std::runtime_error, with what both programs said, when it does not.
  explicit RunningFlrig(const FlrigSettings& settings);
  ~RunningFlrig();
  RunningFlrig(const RunningFlrig&) = delete;
  RunningFlrig& operator=(const RunningFlrig&) = delete;

  std::uint16_t XmlRpcPort() const { return xmlrpc_port_; }
  // How long flrig took from its start until its XML-RPC server answered.
  std::chrono::milliseconds StartTime() const { return start_time_; }

  // Calls a method of flrig's XML-RPC server.
  XmlRpcReply Call(const std::string& method, const std::vector<XmlRpcParam>& params = {},
                   std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Stops flrig (and then Xvfb) now; what flrig printed and its debug log, for a failing
  // test's message. Once stopped, Log() still reads the log.
  std::string Stop();
  // flrig's own log of its work (~/.flrig/debug_log.txt).
  std::string Log() const;

 private:
  void WriteSettings(const FlrigSettings& settings) const;
  void StartXvfb();
  void StartFlrig();

  TempDir home_;
  std::uint16_t xmlrpc_port_ = 0;
  std::string display_;  // ":N"
  std::chrono::milliseconds start_time_{0};
  std::unique_ptr<Process> xvfb_;
  std::unique_ptr<Process> flrig_;
};

}  // namespace testkit
