// A TSession run over two real UDP sockets on this machine, for the tests against a server
// started by the test (POSIX only). Each wait blocks in poll() on both sockets until a
// datagram comes, the session's next deadline or the caller's deadline.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "icomlan/Session.h"
#include "platform/posix/terminal/unique_fd.h"
#include "tests/kit/deadline.h"

namespace testkit {

class UdpSession {
 public:
  // A session with the server at 127.0.0.1:`control_port`. Its CI-V socket's port goes into
  // the settings. Throws std::runtime_error when the sockets cannot be made.
  UdpSession(std::uint16_t control_port, icomlan::TSessionSettings settings);

  icomlan::TSession& Session() { return *session_; }

  // Starts the session and runs it until `done()` holds, the session has finished or the
  // deadline has passed; then tells whether `done()` holds.
  bool RunUntil(const std::function<bool()>& done, Deadline deadline);
  // Ends the session and runs it until it has finished or the deadline; true when it has.
  bool EndAndFinish(Deadline deadline);

  // The CI-V bytes received so far (the session hands them over as they come).
  const icomlan::Bytes& CivReceived() const { return civ_received_; }
  // One line per packet both ways and per note of the session, for failure messages.
  std::string Log() const;

 private:
  void Send();
  void ReceiveReady(int fd, icomlan::TStreamKind stream);
  void Collect();

  std::uint16_t control_port_;
  platform::posix::UniqueFd control_;
  platform::posix::UniqueFd civ_;
  std::unique_ptr<icomlan::TSession> session_;
  bool started_ = false;
  Clock::time_point t0_;
  icomlan::Bytes civ_received_;
  std::vector<std::string> log_;
};

}  // namespace testkit
