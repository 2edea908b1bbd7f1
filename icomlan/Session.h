// TSession: a client's session with a radio over Icom's LAN protocol, as a pure state
// machine. No socket, no clock, no randomness of its own: the caller hands it the datagrams
// that came (with the time), sends the datagrams it gives back, and calls Tick() when
// NextDeadline() has come. The caller owns two UDP sockets: the control socket, which talks
// to the radio's control port (50001 by default), and the CI-V socket, whose local port the
// session announces to the radio and which talks to the CI-V port the radio names in its
// answer (CivPort()).
//
// The way in, on the control stream:
//   hello ("are you there" until "I am here", then "are you ready" until "I am ready"),
//   login (the encoded user name and password), token confirm, the radio's capabilities,
//   and the stream request for CI-V only (no audio; codec 4 at 8000 Hz both ways, which
//   wfserver 1.60 accepts: it crashes on codec 0 at rate 0), answered by a status with the
//   radio's CI-V port;
// then on the CI-V stream: hello, "open", and the check that the stream carries frames.
//
// The check: a stream that has been opened is not yet known to carry frames. wfserver 1.60
// often drops the first CI-V frame of a client, whatever the frame and however long after
// "open" it comes: its log shows it taking that frame to learn the controller's address
// ("Detected remote CI-V"). A link that sent its own first frame then would wait for an
// answer to a frame the radio never saw. So before the session calls the line open, it
// sends the radio a frame of its own, "read the frequency" (03h, harmless and answered by
// every Icom radio), and sends it again every CheckResend until a frame from the radio to
// the controller comes back. That answer, and every CI-V byte before it, is dropped: the
// link sees only what came after the line was open (a late answer to an earlier check may
// still follow: a frequency report, which the link takes as it takes any). A radio that
// answers none of CheckTries frames is taken as up all the same (the stream has carried
// frames by then; the radio itself is silent, and the link's own answer waits say so).
//
// Once open, CI-V bytes pass as on a byte line: WriteCiv() sends them (one CI-V packet per
// call, split above kMaxCivChunk), TakeCivReceived() hands over what the radio sent, in the
// order it came, and PurgeCiv() drops what has not been handed over. UDP takes a datagram at
// once, so a write completes at once: the line's write deadline is the caller's.
//
// While the session runs, both streams answer the radio's pings, ping it, send idle
// packets, resend what the radio asks for and ask for what is missing; the token is renewed
// every TokenRenew.
//
// The way out, from any state, by End() or by a failure: close the CI-V stream if it was
// opened, give the token back if one was given (and wait up to GiveBackWait for the radio's
// answer), and send the disconnect on both streams. A client that vanishes instead leaves
// the radio's only remote slot busy for about a minute. Finished() holds once the last
// packets are queued (TakeOutgoing() still hands them out); Outcome() then says why the
// session ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "icomlan/Packets.h"
#include "icomlan/Stream.h"

namespace icomlan {

// How a session ended, or that it has not.
enum class TOutcome : std::uint8_t {
  Running,
  Ended,           // End() was asked: a clean end
  BadCredentials,  // a user name or password that the protocol cannot carry (none sent)
  BadLogin,        // the radio refused the user name or password (login error FEFFFFFFh)
  LoginRefused,    // the radio refused the login with another error
  RadioBusy,       // the radio refused the streams: another user holds it
  RadioOffline,    // the server's radio is not connected to it
  NoAnswer,        // no answer to the control stream's hello or to a step, within its bound
  // The radio logged the client in but did not answer on its CI-V stream. wfserver 1.60
  // sometimes does so to a client that comes right after another: it answers at the CI-V
  // port of the client before (its log names that port). A new session, from new sockets,
  // gets in: the caller tries once more.
  CivNoAnswer,
  TokenRefused,   // the radio refused the token (confirm or renewal)
  PeerStopped,    // the radio said goodbye, or went silent
  ProtocolError,  // an answer the session cannot use (a status without a CI-V port)
};

// The session's bounds and periods.
struct TSessionTimes {
  TStreamTimes Stream;
  // For the hello of each stream. wfserver 1.60 answers no hello for about 2.5 s after its
  // last client has left (it closes its audio then), and a run right after must get in.
  Duration HelloLimit = std::chrono::seconds(5);
  // For the CI-V stream's hello: the radio has answered the control stream just before.
  Duration CivHelloLimit = std::chrono::seconds(2);
  Duration StepLimit = std::chrono::seconds(3);  // for each answer on the way in
  Duration Silence = std::chrono::seconds(3);    // no packet at all: the peer has stopped
  Duration TokenRenew = std::chrono::seconds(60);
  Duration CheckResend = std::chrono::milliseconds(250);
  int CheckTries = 4;
  Duration GiveBackWait = std::chrono::milliseconds(500);
};

struct TSessionSettings {
  std::string User;
  std::string Password;
  std::string Computer = "civset";  // the name the radio shows for this client
  std::uint32_t ClientId = 0;       // this client's id on both streams: random, not 0
  std::uint16_t TokenRequest = 0;   // a random tag that the login answer must repeat
  std::uint16_t CivLocalPort = 0;   // the local port of the caller's CI-V socket
  TSessionTimes Times;
};

// A datagram to send, and on which socket.
struct TDatagram {
  TStreamKind Stream = TStreamKind::Control;
  Bytes Data;
};

class TSession {
 public:
  enum class TPhase : std::uint8_t {
    NotStarted,
    ControlHello,   // the control stream's hello
    Login,          // waiting for the login answer
    Capabilities,   // token confirmed, waiting for the radio's capabilities
    StreamRequest,  // waiting for the status
    CivHello,       // the CI-V stream's hello
    CivCheck,       // "open" sent; waiting for the radio to answer a frame
    Open,           // CI-V bytes pass
    Ending,         // CI-V closed and token given back; waiting for the radio's answer
    Ended,
  };

  explicit TSession(TSessionSettings settings);

  // Begins the session (the control stream's hello).
  void Start(TimePoint now);
  // A datagram that came on one of the two sockets (from the radio's address).
  void Receive(TStreamKind stream, ByteView datagram, TimePoint now);
  // Does what is due by `now`.
  void Tick(TimePoint now);
  // When Tick() is next due; none once the session has ended.
  std::optional<TimePoint> NextDeadline() const;
  // The datagrams to send, in order.
  std::vector<TDatagram> TakeOutgoing();

  // Ends the session cleanly, from any state (see above).
  void End(TimePoint now);

  TPhase Phase() const { return phase_; }
  bool IsOpen() const { return phase_ == TPhase::Open; }
  bool Finished() const { return phase_ == TPhase::Ended; }
  TOutcome Outcome() const { return outcome_; }
  // What went wrong, in a few words ("no answer to the login"); empty while running and
  // after a clean end.
  const std::string& Detail() const { return detail_; }

  // The radio's CI-V port (from its status); 0 until then.
  std::uint16_t CivPort() const { return civ_port_; }
  // The radio the session talks to: the first in the capabilities.
  const std::optional<TRadioRecord>& Radio() const { return radio_; }
  // The kind of connection from the login answer: "FTTH" from a radio, "WFVIEW" from
  // wfserver.
  const std::string& Connection() const { return connection_; }

  // ----- the CI-V line
  // Sends CI-V bytes to the radio; false (nothing sent) unless the line is open.
  bool WriteCiv(ByteView bytes, TimePoint now);
  // The CI-V bytes from the radio since the last call.
  Bytes TakeCivReceived() { return std::exchange(civ_received_, {}); }
  // Drops the CI-V bytes not yet taken.
  void PurgeCiv() { civ_received_.clear(); }

  // Short lines about what happened, for the trace ("control stream: I am ready"), since the
  // last call.
  std::vector<std::string> TakeNotes() { return std::exchange(notes_, {}); }

 private:
  void OnControl(const TPacket& packet, TimePoint now);
  void OnCiv(const TPacket& packet, TimePoint now);
  void OnLoginAnswer(const TPacket& packet, TimePoint now);
  void OnToken(const TPacket& packet, TimePoint now);
  void OnCapabilities(const TPacket& packet, TimePoint now);
  void OnStatus(const TPacket& packet, TimePoint now);
  void OnCivData(const TPacket& packet, TimePoint now);

  void SendLogin(TimePoint now);
  void SendToken(std::uint8_t type, TimePoint now);
  void SendStreamRequest(TimePoint now);
  void SendCheck(TimePoint now);
  void BecomeOpen(TimePoint now);
  void Fail(TOutcome outcome, std::string detail, TimePoint now);
  void Disconnect();
  void EnterPhase(TPhase phase, TimePoint now);
  void Note(std::string text) { notes_.push_back(std::move(text)); }

  // The bounds and timers of the session itself (the streams keep their own): each with
  // the time it is due, for Tick() and NextDeadline() alike.
  enum class TBound : std::uint8_t { Hello, Step, Check, GiveBack, Silence, Renew };
  std::vector<std::pair<TimePoint, TBound>> Bounds() const;
  void OnBound(TBound bound, TimePoint now);

  TSessionSettings settings_;
  Bytes user_;
  Bytes password_;
  TStream control_;
  TStream civ_;
  TPhase phase_ = TPhase::NotStarted;
  TOutcome outcome_ = TOutcome::Running;
  std::string detail_;
  TimePoint phase_started_{};

  std::uint16_t inner_seq_ = 0;
  std::optional<std::uint32_t> token_;
  std::optional<TimePoint> renew_due_;
  std::string connection_;
  std::optional<TRadioRecord> radio_;
  std::string busy_computer_;  // from the radio's connection info, when it is held
  std::uint16_t civ_port_ = 0;
  bool civ_opened_ = false;  // "open" sent: "close" is owed
  std::uint16_t civ_seq_ = 0;
  int checks_sent_ = 0;
  std::optional<TimePoint> check_due_;
  std::optional<TimePoint> give_back_until_;
  Bytes civ_received_;
  std::vector<std::string> notes_;
};

// "the radio refused the user name or password": the outcome in a few words.
std::string_view OutcomeName(TOutcome outcome);

}  // namespace icomlan
