// TIcomLine: the CI-V line of a radio across the network through Icom's LAN protocol
// (icom://), a byte line (radiolink/ByteLine.h) over a TSession on two UDP sockets: the
// control socket talks to the radio's control port, the CI-V socket to the CI-V port the
// radio names. The CI-V link runs over it as over any line.
//
// Contract, beyond the byte line's:
// - One thread, the link's, drives the session: inside Open, Write, Wait and Close. A wait
//   blocks on both sockets until a datagram comes, the session's next timer or the
//   caller's deadline; the session's pings, idle packets and retransmissions go out then.
//   Between waits nothing answers the radio: the link waits often enough (its answer
//   waits), and the session's silence bound is seconds.
// - Open runs the session's way in and returns once the CI-V stream carries frames (see
//   TSession: the first frame of a client that wfserver drops is the session's own). A
//   session that wfserver logs in but does not answer on its CI-V stream is tried once
//   more, from new sockets. It fails with the session's outcome (Outcome()) and
//   kLineProtocolError, or the system's code for a socket or a name that fails. Every
//   failure is of the kind TLineFailure::Session (the run says it in the session's words),
//   or LoginRefused where the radio refused the user name or the password.
// - Every way out ends the session cleanly: Close (and the destructor) close the CI-V
//   stream, give the token back and disconnect, bounded by a second or so; a session that
//   failed has said goodbye itself. While the line is open, a stop request (Ctrl-C,
//   SIGTERM, SIGHUP, a closed console) does the same before the program ends, from the
//   thread that takes the request (platform/stop_hooks.h); the session is guarded by a
//   lock that the link's thread holds except while it sleeps on the sockets.
// - Rate() is the radio's CI-V rate from its capabilities (0 before Open); the rate
//   belongs to the radio: SetRate is Unsupported.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "icomlan/Session.h"
#include "platform/net/socket.h"
#include "platform/stop_hooks.h"
#include "radiolink/ByteLine.h"

namespace icomlan {

inline constexpr std::uint16_t kDefaultControlPort = 50001;

// Where the radio is: icom://[USER@]HOST[:PORT].
struct TIcomAddress {
  std::string User;
  std::string Host;  // a name, an IPv4 address or an IPv6 address (without brackets)
  std::uint16_t Port = kDefaultControlPort;

  bool operator==(const TIcomAddress&) const = default;
};

// "icom://user@host:50001"; an IPv6 address in brackets.
std::string IcomAddressText(const TIcomAddress& address);

struct TIcomLineSettings {
  TIcomAddress Address;
  std::string Password;
  std::string Computer = "civset";  // the name the radio shows for this client
  TSessionTimes Times;
  Duration LookupLimit = std::chrono::seconds(5);  // for the host's name
};

class TIcomLine final : public radiolink::TByteLine {
 public:
  explicit TIcomLine(TIcomLineSettings settings);
  ~TIcomLine() override;
  TIcomLine(const TIcomLine&) = delete;
  TIcomLine& operator=(const TIcomLine&) = delete;

  std::string Name() const override;
  bool Open() override;
  void Close() override;
  bool IsOpen() const override;
  radiolink::TLineStatus Write(std::span<const std::uint8_t> bytes,
                               radiolink::LineClock::time_point deadline) override;
  radiolink::TLineStatus Wait(radiolink::LineClock::time_point deadline,
                              const std::function<bool()>& done) override;
  std::int32_t Rate() const override { return rate_; }
  radiolink::TLineStatus SetRate(std::int32_t rate) override;
  void Purge() override;
  const radiolink::TLineError& LastError() const override { return error_; }

  // Why the last session ended or failed; Running while one is open.
  TOutcome Outcome() const { return outcome_; }

 private:
  // One session from new sockets: true once its CI-V stream is open.
  bool OpenSession(const platform::net::SocketAddress& radio);
  // Runs the session until `done()` holds, it finishes or the deadline; `lock` holds
  // mutex_ and is let go while the thread sleeps on the sockets.
  // `for_stop`: the stop hook's own run, which goes on while `stopping_` holds.
  radiolink::TLineStatus Run(std::unique_lock<std::mutex>& lock,
                             radiolink::LineClock::time_point deadline,
                             const std::function<bool()>& done, bool for_stop = false);
  // Sends what the session has to send, hands over its CI-V bytes and notes.
  void Flush();
  void ReceiveWaiting(platform::net::UdpSocket& socket, TStreamKind stream);
  // Ends the session, waits for its goodbye within the bound, and closes the sockets.
  void EndSession(std::unique_lock<std::mutex>& lock);
  void SayGoodbyeOnStop();
  void FailWith(std::int32_t code, std::string text);

  TIcomLineSettings settings_;
  platform::net::NetService service_;
  mutable std::mutex mutex_;  // guards the session and the sockets (see above)
  std::optional<platform::net::UdpSocket> control_;
  std::optional<platform::net::UdpSocket> civ_;
  platform::net::SocketAddress radio_control_;
  platform::net::SocketAddress radio_civ_;
  std::unique_ptr<TSession> session_;
  std::unique_ptr<platform::StopHook> stop_hook_;
  bool stopping_ = false;  // a stop request ended the session
  std::int32_t rate_ = 0;
  TOutcome outcome_ = TOutcome::Running;
  radiolink::TLineError error_;
};

}  // namespace icomlan
