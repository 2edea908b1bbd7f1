/*
 * Drives one session with an Icom LAN radio through fixed phases: the control hello, login,
 * capabilities, stream request, CI-V hello, CI-V check, open, and ending. It holds two TStream
 * objects, control_ and civ_, which track sequence numbers and build the hello traffic. Receive
 * parses each datagram, lets its stream drop copies, and then dispatches it by stream and kind;
 * each handler may send the next request and change the phase. Time is passive: Bounds lists the
 * deadlines of the current phase, Tick fires them, NextDeadline tells the caller when to tick
 * again, and TakeOutgoing drains what both streams queued.
 */
#include "icomlan/Session.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "icomlan/Credentials.h"
#include "radiolink/Codec.h"

namespace icomlan {
namespace {

using TKind = TPacket::TKind;

// The stream request: CI-V only. No audio flows, but the codecs and rates must be ones the
// server takes (wfserver 1.60 crashes on transmit codec 0 at rate 0); these were tested.
constexpr std::uint8_t kAudioCodec = 4;
constexpr std::uint32_t kAudioRate = 8000;  // Hz
constexpr std::uint32_t kTxBufferMs = 150;

// Formats a value as eight uppercase hex digits; the buffer holds those eight plus the NUL, so
// 0x1234 gives "00001234".
std::string Hex32(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

// Two uppercase hex digits plus the NUL; 0x0A gives "0A".
std::string Hex8(std::uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
  return text;
}

// Whether CI-V bytes from the radio hold a frame from `radio` to the controller.
bool HoldsAnswerFrom(ByteView civ, std::uint8_t radio) {
  // The frame head is preamble, preamble, destination, source, so this matches a frame from the
  // radio addressed to the controller, anywhere in the bytes.
  const std::uint8_t head[] = {radiolink::kPreamble, radiolink::kPreamble,
                               radiolink::kControllerAddr, radio};
  return std::search(civ.begin(), civ.end(), std::begin(head), std::end(head)) != civ.end();
}

}  // namespace

// Credentials are encoded once, here. If either fails, the session is Ended from the start, so
// Start, Receive and Tick all do nothing.
TSession::TSession(TSessionSettings settings)
    : settings_(std::move(settings)),
      control_(TStreamKind::Control, settings_.ClientId, settings_.Times.Stream),
      civ_(TStreamKind::Civ, settings_.ClientId, settings_.Times.Stream) {
  const auto user = EncodeCredential(settings_.User);
  const auto password = EncodeCredential(settings_.Password);
  if (!user || !password) {
    outcome_ = TOutcome::BadCredentials;
    detail_ = "a user name or password of more than 16 characters, or not printable ASCII";
    phase_ = TPhase::Ended;
    return;
  }
  user_ = *user;
  password_ = *password;
}

// Acts only from NotStarted. The CI-V stream's hello starts later, in OnStatus, once the radio has
// named its CI-V port.
void TSession::Start(TimePoint now) {
  if (phase_ != TPhase::NotStarted) return;
  EnterPhase(TPhase::ControlHello, now);
  control_.StartHello(now);
}

// phase_started_ is the base of the Step deadline in Bounds.
void TSession::EnterPhase(TPhase phase, TimePoint now) {
  phase_ = phase;
  phase_started_ = now;
}

void TSession::Receive(TStreamKind stream, ByteView datagram, TimePoint now) {
  if (phase_ == TPhase::NotStarted || phase_ == TPhase::Ended) return;
  const std::optional<TPacket> packet = ParsePacket(datagram, stream);
  if (!packet) return;
  TStream& s = stream == TStreamKind::Control ? control_ : civ_;
  // A CI-V datagram that comes before the CI-V hello has started is ignored.
  if (s.Hello() == TStream::THello::NotStarted) return;
  if (!s.Receive(*packet, now)) return;  // a copy, or not from the peer

  // A disconnect on either stream ends the session. Fail goes through End, which still gives the
  // token back if one is held.
  if (packet->Kind == TKind::Disconnect) {
    Fail(TOutcome::PeerStopped, "the radio ended the session", now);
    return;
  }
  if (stream == TStreamKind::Control) {
    OnControl(*packet, now);
  } else {
    OnCiv(*packet, now);
  }

  // Readiness is checked after the packet is handled, so the packet that completes a hello moves
  // the session on at once.
  if (phase_ == TPhase::ControlHello && control_.Ready()) {
    Note("control stream: ready");
    SendLogin(now);
    EnterPhase(TPhase::Login, now);
  } else if (phase_ == TPhase::CivHello && civ_.Ready()) {
    Note("CI-V stream: ready; open");
    // civ_opened_ makes End send the matching close. The first check frame follows the open on the
    // same stream.
    civ_.SendTracked(BuildCivOpenClose(civ_.NextTracked(), true, civ_seq_++), now);
    civ_opened_ = true;
    EnterPhase(TPhase::CivCheck, now);
    SendCheck(now);
  }
}

void TSession::OnControl(const TPacket& packet, TimePoint now) {
  switch (packet.Kind) {
    case TKind::LoginAnswer:
      // Token answers are taken in any phase, because renewals and the give-back come later.
      // Status is passed on in every phase, since OnStatus also watches for the radio going off
      // line while streaming.
      if (phase_ == TPhase::Login) OnLoginAnswer(packet, now);
      break;
    case TKind::Token:
      if (packet.Inner.RequestReply == kAnswer) OnToken(packet, now);
      break;
    case TKind::Capabilities:
      if (phase_ == TPhase::Capabilities) OnCapabilities(packet, now);
      break;
    case TKind::ConnInfo:
      // The radio's own ConnInfo names who holds the radio. It is kept for the message if the
      // stream request is refused later.
      if (packet.Inner.RequestReply != kRequest) {
        busy_computer_ = packet.Busy ? packet.BusyComputer : std::string();
      }
      break;
    case TKind::Status:
      OnStatus(packet, now);
      break;
    default:
      break;
  }
}

void TSession::OnLoginAnswer(const TPacket& packet, TimePoint now) {
  // The tag must match the one sent in SendLogin. Any other answer is dropped and leaves the Step
  // deadline running.
  if (packet.Inner.TokenRequest != settings_.TokenRequest) return;  // not an answer to ours
  if (packet.Inner.Error == kErrorBadLogin) {
    Fail(TOutcome::BadLogin, "the radio refused the user name or password", now);
    return;
  }
  if (packet.Inner.Error != kErrorNone) {
    Fail(TOutcome::LoginRefused,
         "the radio refused the login (error " + Hex32(packet.Inner.Error) + "h)", now);
    return;
  }
  token_ = packet.Inner.Token;
  connection_ = packet.Text;
  Note("login accepted (connection " + connection_ + ")");
  // The session does not wait for the confirm's answer: it moves on to Capabilities at once. An
  // error in that answer still fails the session through OnToken.
  SendToken(kTokenConfirm, now);
  renew_due_ = now + settings_.Times.TokenRenew;
  EnterPhase(TPhase::Capabilities, now);
}

void TSession::OnToken(const TPacket& packet, TimePoint now) {
  // The answer to a give-back clears the token; in Ending it completes the shutdown, without
  // waiting for GiveBackWait.
  if (packet.Inner.RequestType == kTokenGiveBack) {
    token_.reset();
    if (phase_ == TPhase::Ending) {
      Note("token given back");
      Disconnect();
    }
    return;
  }
  // A confirm or renew answer without an error changes nothing.
  if (packet.Inner.Error != kErrorNone) {
    token_.reset();
    Fail(TOutcome::TokenRefused, "the radio refused the token", now);
  }
}

void TSession::OnCapabilities(const TPacket& packet, TimePoint now) {
  // Only the first radio record is used. Its GUID, name and CI-V address feed the stream request
  // and the check frames.
  radio_ = packet.Radios.front();
  Note("radio " + radio_->Name + " at " + Hex8(radio_->CivAddress) + "h");
  SendStreamRequest(now);
  EnterPhase(TPhase::StreamRequest, now);
}

void TSession::OnStatus(const TPacket& packet, TimePoint now) {
  const bool waiting = phase_ == TPhase::StreamRequest;
  const bool streaming =
      phase_ == TPhase::CivHello || phase_ == TPhase::CivCheck || phase_ == TPhase::Open;
  // Going off line fails the session both while waiting for the answer and after the streams are
  // up. The error and port checks below apply only to the answer of the stream request.
  if ((waiting || streaming) && packet.Disconnected) {
    Fail(TOutcome::RadioOffline, "the radio is not connected to its server", now);
    return;
  }
  if (!waiting) return;
  if (packet.Inner.Error != kErrorNone) {
    Fail(TOutcome::RadioBusy,
         busy_computer_.empty() ? "the radio refused the CI-V stream"
                                : "the radio is in use by " + busy_computer_,
         now);
    return;
  }
  if (packet.CivPort == 0) {
    Fail(TOutcome::ProtocolError, "the radio named no CI-V port", now);
    return;
  }
  civ_port_ = packet.CivPort;
  Note("CI-V port " + std::to_string(civ_port_));
  EnterPhase(TPhase::CivHello, now);
  civ_.StartHello(now);
}

void TSession::OnCiv(const TPacket& packet, TimePoint now) {
  if (packet.Kind == TKind::CivData) OnCivData(packet, now);
}

void TSession::OnCivData(const TPacket& packet, TimePoint now) {
  // Bytes are queued only once open. In CivCheck, data counts only if it holds a frame from the
  // radio's address; data in CivHello is dropped.
  if (phase_ == TPhase::Open) {
    civ_received_.insert(civ_received_.end(), packet.Civ.begin(), packet.Civ.end());
  } else if (phase_ == TPhase::CivCheck && HoldsAnswerFrom(packet.Civ, radio_->CivAddress)) {
    Note("CI-V stream: the radio answered");
    BecomeOpen(now);
  }
}

void TSession::SendLogin(TimePoint now) {
  // inner_seq_ goes up by one for every request on the control stream: login, each token packet
  // and the stream request.
  const TLoginFields fields{inner_seq_++, settings_.TokenRequest, user_, password_,
                            settings_.Computer};
  control_.SendTracked(BuildLogin(control_.NextTracked(), fields), now);
}

void TSession::SendToken(std::uint8_t type, TimePoint now) {
  // Before the login answer there is no token, and 0 is sent.
  const TInner inner{kRequest, type, inner_seq_++, settings_.TokenRequest, token_.value_or(0), 0};
  control_.SendTracked(BuildToken(control_.NextTracked(), inner), now);
}

// RxEnable and TxEnable stay false, so only CI-V is asked for. CivPort is this side's local port,
// not the radio's.
void TSession::SendStreamRequest(TimePoint now) {
  TStreamRequest r;
  r.Inner = {kRequest, kRequestStreams, inner_seq_++, settings_.TokenRequest, token_.value_or(0),
             0};
  r.Guid = radio_->Guid;
  r.RadioName = radio_->Name;
  r.User = user_;
  r.RxCodec = r.TxCodec = kAudioCodec;
  r.RxRate = r.TxRate = kAudioRate;
  r.CivPort = settings_.CivLocalPort;
  r.TxBufferMs = kTxBufferMs;
  r.Convert = true;
  control_.SendTracked(BuildStreamRequest(control_.NextTracked(), r), now);
}

void TSession::SendCheck(TimePoint now) {
  // A read-frequency command with no data, from the controller to the radio. Any answer from that
  // address in OnCivData opens the stream.
  const Bytes frame = radiolink::EncodeFrame(radio_->CivAddress, radiolink::kControllerAddr,
                                             radiolink::kCmdReadFreq, {});
  civ_.SendTracked(BuildCivData(civ_.NextTracked(), civ_seq_++, frame), now);
  ++checks_sent_;
  check_due_ = now + settings_.Times.CheckResend;
}

void TSession::BecomeOpen(TimePoint now) {
  // Clearing civ_received_ discards check answers, so the caller sees only bytes that arrive after
  // opening.
  check_due_.reset();
  civ_received_.clear();
  EnterPhase(TPhase::Open, now);
}

bool TSession::WriteCiv(ByteView bytes, TimePoint now) {
  if (!IsOpen()) return false;
  // Splits into chunks of kMaxCivChunk (200h = 512) bytes: 1100 bytes go as 512, 512 and 76, each
  // with its own tracked and CI-V sequence. Empty input sends nothing and still returns true.
  for (std::size_t at = 0; at < bytes.size(); at += kMaxCivChunk) {
    const ByteView chunk = bytes.subspan(at, std::min(kMaxCivChunk, bytes.size() - at));
    civ_.SendTracked(BuildCivData(civ_.NextTracked(), civ_seq_++, chunk), now);
  }
  return true;
}

// A later call does nothing. A failure's outcome is kept; a plain End records Ended.
void TSession::End(TimePoint now) {
  if (phase_ == TPhase::Ending || phase_ == TPhase::Ended) return;
  if (outcome_ == TOutcome::Running) outcome_ = TOutcome::Ended;
  if (phase_ == TPhase::NotStarted) {
    phase_ = TPhase::Ended;
    return;
  }
  if (civ_opened_) {
    civ_.SendTracked(BuildCivOpenClose(civ_.NextTracked(), false, civ_seq_++), now);
    civ_opened_ = false;
  }
  // With a token held, the session waits in Ending for the give-back answer or GiveBackWait;
  // without one it disconnects at once.
  if (token_) {
    SendToken(kTokenGiveBack, now);
    give_back_until_ = now + settings_.Times.GiveBackWait;
    EnterPhase(TPhase::Ending, now);
    return;
  }
  Disconnect();
}

// Only the first failure is recorded. A failure during Ending skips the give-back wait and
// disconnects at once.
void TSession::Fail(TOutcome outcome, std::string detail, TimePoint now) {
  if (outcome_ == TOutcome::Running) {
    outcome_ = outcome;
    detail_ = std::move(detail);
    Note(detail_);
  }
  if (phase_ == TPhase::Ending) {
    Disconnect();
  } else {
    End(now);
  }
}

void TSession::Disconnect() {
  // A disconnect is sent only to a peer whose id this stream has learned.
  if (control_.PeerKnown()) control_.SendDisconnect();
  if (civ_.PeerKnown()) civ_.SendDisconnect();
  give_back_until_.reset();
  phase_ = TPhase::Ended;
}

// ----- time

std::vector<std::pair<TimePoint, TSession::TBound>> TSession::Bounds() const {
  // Rebuilt from the phase on every call, so a phase change replaces the deadlines at once.
  const TSessionTimes& t = settings_.Times;
  std::vector<std::pair<TimePoint, TBound>> bounds;
  switch (phase_) {
    case TPhase::ControlHello:
      bounds.emplace_back(control_.HelloStarted() + t.HelloLimit, TBound::Hello);
      break;
    case TPhase::Login:
    case TPhase::Capabilities:
    case TPhase::StreamRequest:
      bounds.emplace_back(phase_started_ + t.StepLimit, TBound::Step);
      break;
    case TPhase::CivHello:
      bounds.emplace_back(civ_.HelloStarted() + t.CivHelloLimit, TBound::Hello);
      break;
    case TPhase::CivCheck:
      if (check_due_) bounds.emplace_back(*check_due_, TBound::Check);
      break;
    case TPhase::Ending:
      if (give_back_until_) bounds.emplace_back(*give_back_until_, TBound::GiveBack);
      break;
    default:
      break;
  }
  // Silence counts once the radio has answered, and no longer once the session is on its
  // way out (the give-back has its own wait).
  const bool talking = phase_ != TPhase::NotStarted && phase_ != TPhase::ControlHello &&
                       phase_ != TPhase::Ending && phase_ != TPhase::Ended;
  if (talking) {
    bounds.emplace_back(control_.LastHeard() + t.Silence, TBound::Silence);
    // The CI-V stream's silence counts only once its hello is done.
    if (civ_.Ready()) bounds.emplace_back(civ_.LastHeard() + t.Silence, TBound::Silence);
  }
  if (token_ && renew_due_ && phase_ != TPhase::Ending && phase_ != TPhase::Ended) {
    bounds.emplace_back(*renew_due_, TBound::Renew);
  }
  return bounds;
}

void TSession::OnBound(TBound bound, TimePoint now) {
  switch (bound) {
    case TBound::Hello:
      if (phase_ == TPhase::ControlHello) {
        Fail(TOutcome::NoAnswer, "no answer to the hello", now);
      } else {
        Fail(TOutcome::CivNoAnswer, "no answer to the hello of the CI-V stream", now);
      }
      break;
    case TBound::Step:
      Fail(TOutcome::NoAnswer,
           phase_ == TPhase::Login          ? "no answer to the login"
           : phase_ == TPhase::Capabilities ? "no capabilities from the radio"
                                            : "no answer to the stream request",
           now);
      break;
    case TBound::Check:
      // Each check raises checks_sent_, counting the one sent on entering CivCheck. With
      // CheckTries 3, two resends bring it to 3, and the next bound opens the stream without an
      // answer.
      if (checks_sent_ >= settings_.Times.CheckTries) {
        Note("CI-V stream: the radio answered none of " + std::to_string(checks_sent_) +
             " frames; taken as open");
        BecomeOpen(now);
      } else {
        SendCheck(now);
      }
      break;
    case TBound::GiveBack:
      Note("token: no answer to the give-back");
      Disconnect();
      break;
    case TBound::Silence:
      Fail(TOutcome::PeerStopped, "the radio went silent", now);
      break;
    case TBound::Renew:
      SendToken(kTokenRenew, now);
      renew_due_ = now + settings_.Times.TokenRenew;
      break;
  }
}

// The streams tick first so their retransmits and hellos are queued. The CI-V stream is skipped
// until its hello has started.
void TSession::Tick(TimePoint now) {
  if (phase_ == TPhase::NotStarted || phase_ == TPhase::Ended) return;
  control_.Tick(now);
  if (civ_.Hello() != TStream::THello::NotStarted) civ_.Tick(now);
  // One bound at a time: each may change the phase and with it the others.
  for (;;) {
    const auto bounds = Bounds();
    const auto due = std::find_if(bounds.begin(), bounds.end(),
                                  [now](const auto& bound) { return bound.first <= now; });
    // Each handler moves its own deadline (Renew and Check) or changes the phase, so the loop
    // ends. It also stops once the session has Ended.
    if (due == bounds.end() || phase_ == TPhase::Ended) break;
    OnBound(due->second, now);
  }
}

// The earliest of both streams' deadlines and the session's bounds. None before Start or after the
// end.
std::optional<TimePoint> TSession::NextDeadline() const {
  if (phase_ == TPhase::NotStarted || phase_ == TPhase::Ended) return std::nullopt;
  std::optional<TimePoint> next = control_.NextDeadline();
  const auto consider = [&next](std::optional<TimePoint> at) {
    if (at && (!next || *at < *next)) next = at;
  };
  consider(civ_.NextDeadline());
  for (const auto& bound : Bounds()) consider(bound.first);
  return next;
}

std::vector<TDatagram> TSession::TakeOutgoing() {
  // Control datagrams come first, then CI-V; each is tagged so the caller sends it on its stream's
  // socket.
  std::vector<TDatagram> out;
  for (Bytes& bytes : control_.TakeOutgoing()) {
    out.push_back({TStreamKind::Control, std::move(bytes)});
  }
  for (Bytes& bytes : civ_.TakeOutgoing()) out.push_back({TStreamKind::Civ, std::move(bytes)});
  return out;
}

std::string_view OutcomeName(TOutcome outcome) {
  switch (outcome) {
    case TOutcome::Running:
      return "running";
    case TOutcome::Ended:
      return "ended";
    case TOutcome::BadCredentials:
      return "user name or password not accepted by the protocol";
    case TOutcome::BadLogin:
      return "wrong user name or password";
    case TOutcome::LoginRefused:
      return "login refused";
    case TOutcome::RadioBusy:
      return "radio busy";
    case TOutcome::RadioOffline:
      return "radio not connected";
    case TOutcome::NoAnswer:
      return "no answer";
    case TOutcome::CivNoAnswer:
      return "no answer on the CI-V stream";
    case TOutcome::TokenRefused:
      return "token refused";
    case TOutcome::PeerStopped:
      return "radio stopped";
    case TOutcome::ProtocolError:
      return "protocol error";
  }
  // Reached only for a value outside the enum.
  return "unknown";
}

}  // namespace icomlan
