#include "icomlan/IcomLine.h"

#include <array>
#include <cstdio>
#include <random>
#include <utility>

namespace icomlan {
namespace {

using platform::net::Deadline;
using platform::net::NetError;
using platform::net::SocketAddress;
using platform::net::UdpSocket;

// Room for the longest datagram of either stream (the capabilities of a few radios).
constexpr std::size_t kDatagramRoom = 2048;
// How long Open may take at most, whatever the session's own bounds: a safety net.
constexpr auto kOpenLimit = std::chrono::seconds(30);
// How long the goodbye may take after the session has sent it.
constexpr auto kGoodbyeSlack = std::chrono::milliseconds(500);

std::string StreamName(TStreamKind stream) {
  return stream == TStreamKind::Control ? "ctl" : "civ";
}

// "icom > ctl login seq 2 (128 bytes)": a datagram in short form, for the trace.
std::string DescribeDatagram(char direction, TStreamKind stream, ByteView datagram) {
  const auto packet = ParsePacket(datagram, stream);
  std::string text = std::string("icom ") + direction + ' ' + StreamName(stream) + ' ';
  text += packet ? std::string(KindName(packet->Kind)) : std::string("runt");
  if (packet) text += " seq " + std::to_string(packet->Header.Seq);
  return text + " (" + std::to_string(datagram.size()) + " bytes)";
}

// The address part of "192.0.2.7:50001" or "[::1]:50001", as Resolve takes it.
std::string HostOf(const SocketAddress& address) {
  std::string text = address.ToString();
  text.erase(text.rfind(':'));
  if (text.size() >= 2 && text.front() == '[') text = text.substr(1, text.size() - 2);
  return text;
}

bool IsIpv6(const SocketAddress& address) {
  return !address.ToString().empty() && address.ToString().front() == '[';
}

// What the user reads when the session could not be opened or ended on its own.
std::string OutcomeText(TOutcome outcome, const TSession& session, const std::string& where) {
  switch (outcome) {
    case TOutcome::BadLogin:
      return "The radio refused the user name or password.";
    case TOutcome::BadCredentials:
      return "The user name and the password must be printable ASCII, at most 16 characters "
             "each.";
    case TOutcome::RadioBusy:
      return "The radio at " + where + " is busy with another user (" + session.Detail() + ").";
    case TOutcome::NoAnswer:
    case TOutcome::CivNoAnswer:
      return "No answer from a radio at " + where + " (" + session.Detail() +
             "): is it on, with its network remote control enabled?";
    default:
      return "The session with the radio at " + where + " failed: " + session.Detail() + ".";
  }
}

}  // namespace

std::string IcomAddressText(const TIcomAddress& address) {
  std::string text = "icom://";
  if (!address.User.empty()) text += address.User + "@";
  const bool ipv6 = address.Host.find(':') != std::string::npos;
  text += ipv6 ? "[" + address.Host + "]" : address.Host;
  return text + ":" + std::to_string(address.Port);
}

TIcomLine::TIcomLine(TIcomLineSettings settings) : settings_(std::move(settings)) {}

TIcomLine::~TIcomLine() {
  Close();
}

std::string TIcomLine::Name() const {
  return IcomAddressText(settings_.Address);
}

bool TIcomLine::IsOpen() const {
  const std::lock_guard lock(mutex_);
  return session_ && session_->IsOpen();
}

void TIcomLine::FailWith(std::int32_t code, std::string text) {
  // Every failure is the session's, told in its words; a refused login says so.
  const bool refused = outcome_ == TOutcome::BadLogin;
  error_ = {code, std::move(text),
            refused ? radiolink::TLineFailure::LoginRefused : radiolink::TLineFailure::Session};
}

bool TIcomLine::Open() {
  Close();
  error_ = {};
  outcome_ = TOutcome::Running;
  if (service_.StartError()) {
    FailWith(service_.StartError().Code, service_.StartError().Text);
    return false;
  }
  NetError error;
  const auto addresses = platform::net::Resolve(
      service_, settings_.Address.Host, settings_.Address.Port, platform::net::Transport::Udp,
      platform::net::Clock::now() + settings_.LookupLimit, error);
  if (addresses.empty()) {
    FailWith(error.Code, error.Text);
    return false;
  }
  // From the login on, a stop request must end the session as Close would.
  stop_hook_ = std::make_unique<platform::StopHook>([this] { SayGoodbyeOnStop(); });
  // wfserver 1.60 sometimes answers a client that comes right after another at that
  // other's CI-V port: a new session, from new sockets, gets in.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (OpenSession(addresses.front())) return true;
    if (outcome_ != TOutcome::CivNoAnswer) break;
  }
  stop_hook_.reset();
  return false;
}

bool TIcomLine::OpenSession(const SocketAddress& radio) {
  NetError error;
  const std::string any = IsIpv6(radio) ? "::" : "0.0.0.0";
  control_ = UdpSocket::Bind(service_, any, 0, error);
  if (control_) civ_ = UdpSocket::Bind(service_, any, 0, error);
  if (!control_ || !civ_) {
    control_.reset();
    civ_.reset();
    FailWith(error.Code, error.Text);
    return false;
  }
  radio_control_ = radio;
  radio_civ_ = {};

  std::random_device random;
  TSessionSettings session;
  session.User = settings_.Address.User;
  session.Password = settings_.Password;
  session.Computer = settings_.Computer;
  do {
    session.ClientId = random();
  } while (session.ClientId == 0);
  session.TokenRequest = static_cast<std::uint16_t>(random());
  session.CivLocalPort = civ_->Local().Port();
  session.Times = settings_.Times;

  std::unique_lock lock(mutex_);
  session_ = std::make_unique<TSession>(std::move(session));
  outcome_ = TOutcome::Running;
  stopping_ = false;
  session_->Start(Clock::now());
  Run(lock, Clock::now() + kOpenLimit, [this] { return session_->IsOpen(); });
  if (session_->IsOpen()) {
    if (session_->Radio()) rate_ = static_cast<std::int32_t>(session_->Radio()->BaudRate);
    return true;
  }
  outcome_ = session_->Finished() ? session_->Outcome() : TOutcome::NoAnswer;
  const std::string text = OutcomeText(outcome_, *session_, Name());
  EndSession(lock);
  FailWith(radiolink::kLineProtocolError, text);
  return false;
}

radiolink::TLineStatus TIcomLine::Run(std::unique_lock<std::mutex>& lock,
                                      radiolink::LineClock::time_point deadline,
                                      const std::function<bool()>& done, bool for_stop) {
  for (;;) {
    Flush();
    if (done()) return radiolink::TLineStatus::Ok;
    if ((stopping_ && !for_stop) || !session_ || session_->Finished())
      return radiolink::TLineStatus::Lost;
    Deadline wake = deadline;
    if (const auto next = session_->NextDeadline()) wake = std::min(wake, *next);
    if (Clock::now() >= deadline) return radiolink::TLineStatus::TimedOut;
    const std::array<const UdpSocket*, 2> sockets = {&*control_, &*civ_};
    NetError error;
    lock.unlock();
    const std::vector<bool> ready = platform::net::WaitForDatagrams(sockets, wake, error);
    lock.lock();
    if (stopping_ && !for_stop) return radiolink::TLineStatus::Lost;
    if (error) {
      FailWith(error.Code, error.Text);
      return radiolink::TLineStatus::Failed;
    }
    if (ready[0]) ReceiveWaiting(*control_, TStreamKind::Control);
    if (ready[1]) ReceiveWaiting(*civ_, TStreamKind::Civ);
    session_->Tick(Clock::now());
  }
}

void TIcomLine::ReceiveWaiting(UdpSocket& socket, TStreamKind stream) {
  std::array<std::uint8_t, kDatagramRoom> buffer{};
  for (;;) {
    SocketAddress from;
    // A deadline in the past takes what has come, without a wait.
    const auto result = socket.ReceiveFrom(buffer, Deadline{}, &from);
    if (result.Status != platform::net::IoStatus::Done) return;
    const bool control = stream == TStreamKind::Control;
    if (!control && radio_civ_.Empty() && session_->CivPort() != 0) {
      NetError error;
      const auto civ = platform::net::Resolve(service_, HostOf(radio_control_), session_->CivPort(),
                                              platform::net::Transport::Udp, Deadline{}, error);
      if (!civ.empty()) radio_civ_ = civ.front();
    }
    // Only the radio's own datagrams count; anything else on these ports is dropped.
    if (!(from == (control ? radio_control_ : radio_civ_))) continue;
    const ByteView datagram(buffer.data(), result.Bytes);
    Note(DescribeDatagram('<', stream, datagram));
    session_->Receive(stream, datagram, Clock::now());
  }
}

void TIcomLine::Flush() {
  if (!session_) return;
  for (const TDatagram& datagram : session_->TakeOutgoing()) {
    const bool control = datagram.Stream == TStreamKind::Control;
    if (!control && radio_civ_.Empty()) {
      NetError error;
      const auto civ = platform::net::Resolve(service_, HostOf(radio_control_), session_->CivPort(),
                                              platform::net::Transport::Udp, Deadline{}, error);
      if (!civ.empty()) radio_civ_ = civ.front();
    }
    Note(DescribeDatagram('>', datagram.Stream, datagram.Data));
    // A datagram the system does not take is as one lost on the way: the session resends.
    (control ? *control_ : *civ_).SendTo(datagram.Data, control ? radio_control_ : radio_civ_);
  }
  for (const std::string& note : session_->TakeNotes()) Note("icom " + note);
  const Bytes civ = session_->TakeCivReceived();
  if (!civ.empty() && session_->IsOpen()) HandOver(civ);
}

void TIcomLine::EndSession(std::unique_lock<std::mutex>& lock) {
  if (!session_) return;
  if (!session_->Finished()) session_->End(Clock::now());
  const auto bound = Clock::now() + settings_.Times.GiveBackWait + kGoodbyeSlack;
  if (!stopping_) Run(lock, bound, [this] { return session_->Finished(); });
  Flush();
  control_.reset();
  civ_.reset();
}

void TIcomLine::Close() {
  // First, without the lock: the hook takes it (see platform/stop_hooks.h).
  stop_hook_.reset();
  std::unique_lock lock(mutex_);
  if (!session_) return;
  if (outcome_ == TOutcome::Running) {
    EndSession(lock);
    outcome_ = session_->Outcome();
  }
  session_.reset();
}

void TIcomLine::SayGoodbyeOnStop() {
  std::unique_lock lock(mutex_);
  // The link's thread may be asleep on the sockets: once it wakes, it finds `stopping_`
  // and leaves the session to this thread.
  stopping_ = true;
  if (!session_ || session_->Finished()) return;
  session_->End(Clock::now());
  Run(
      lock, Clock::now() + settings_.Times.GiveBackWait + kGoodbyeSlack,
      [this] { return session_->Finished(); }, true);
  Flush();
}

radiolink::TLineStatus TIcomLine::Write(std::span<const std::uint8_t> bytes,
                                        radiolink::LineClock::time_point /*deadline*/) {
  const std::lock_guard lock(mutex_);
  if (stopping_ || !session_ || !session_->IsOpen()) return radiolink::TLineStatus::Lost;
  if (!session_->WriteCiv(bytes, Clock::now())) return radiolink::TLineStatus::Lost;
  Flush();
  return radiolink::TLineStatus::Ok;
}

radiolink::TLineStatus TIcomLine::Wait(radiolink::LineClock::time_point deadline,
                                       const std::function<bool()>& done) {
  std::unique_lock lock(mutex_);
  const radiolink::TLineStatus status = Run(lock, deadline, done);
  if (status == radiolink::TLineStatus::Lost && session_ && session_->Finished() &&
      error_.Code == 0) {
    FailWith(radiolink::kLineProtocolError, OutcomeText(session_->Outcome(), *session_, Name()));
  }
  return status;
}

radiolink::TLineStatus TIcomLine::SetRate(std::int32_t /*rate*/) {
  return radiolink::TLineStatus::Unsupported;
}

void TIcomLine::Purge() {
  const std::lock_guard lock(mutex_);
  if (session_) session_->PurgeCiv();
}

}  // namespace icomlan
