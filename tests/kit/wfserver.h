// wfserver (Debian's package wfview), the real server of Icom's LAN protocol, started by a
// test in front of a radio on a serial line (civsim's pseudo-terminal), on ports of
// 127.0.0.1 that were free, and stopped by its process id when its owner goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tests/kit/process.h"
#include "tests/kit/temp_dir.h"

namespace testkit {

inline constexpr const char* kWfserverProgram = "/usr/bin/wfserver";

// Whether wfserver is installed (the tests that need it skip otherwise).
bool HaveWfserver();

struct WfserverSettings {
  std::string RadioLine;  // the serial line of the radio
  int RadioBaud = 19200;
  int RadioAddress = 0x94;
  std::string RadioName = "IC-7300";
  std::string User = "user";
  std::string Password = "secret";  // printable ASCII without backslash or quote
  // The control port, and the CI-V and audio ports after it, which must be free (else the
  // constructor throws and says so); 0: ports that were free.
  std::uint16_t ControlPort = 0;
};

class RunningWfserver {
 public:
  // Writes its settings and its audio set-up (an ALSA null device: it exits without an
  // audio device) into a folder of its own, starts it and waits until its control port
  // answers a hello. Throws std::runtime_error when it does not.
  explicit RunningWfserver(const WfserverSettings& settings);
  ~RunningWfserver();

  std::uint16_t ControlPort() const { return control_port_; }
  // Its log.
  std::string Log() const;
  // Waits until its log holds `text` (it writes the log as it goes): false at the deadline.
  bool WaitForLog(const std::string& text, Deadline deadline) const;

 private:
  TempDir home_;
  std::uint16_t control_port_ = 0;
  std::unique_ptr<Process> process_;
};

}  // namespace testkit
