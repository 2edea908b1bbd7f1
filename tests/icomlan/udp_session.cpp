/*
 * Drives an icomlan::TSession over two nonblocking UDP sockets on loopback ports chosen by the
 * system: one for the control stream and one for CI-V. RunUntil starts the session on its first
 * call. Each round it sends what the session queued, collects CI-V bytes and notes, checks whether
 * to stop, polls both sockets, feeds accepted datagrams to the session and ticks it. Every packet
 * and note becomes a log line, timed from the start.
 */
#include "tests/icomlan/udp_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace testkit {
namespace {

using icomlan::TStreamKind;
using platform::posix::UniqueFd;

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Port 0 lets the system pick a free port. Nonblocking is what lets ReceiveReady drain the socket
// until recvfrom fails.
UniqueFd BoundSocket(std::uint16_t port = 0) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  const sockaddr_in address = Loopback(port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
  }
  return fd;
}

std::uint16_t LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A datagram that ParsePacket rejects is logged as "runt" with seq 0.
std::string Describe(char direction, TStreamKind stream, icomlan::ByteView datagram, double ms) {
  const auto packet = icomlan::ParsePacket(datagram, stream);
  char line[160];
  std::snprintf(line, sizeof line, "%8.1f %s %c %s seq %u (%zu bytes)", ms,
                stream == TStreamKind::Control ? "ctl" : "civ", direction,
                packet ? std::string(icomlan::KindName(packet->Kind)).c_str() : "runt",
                packet ? static_cast<unsigned>(packet->Header.Seq) : 0u, datagram.size());
  return line;
}

}  // namespace

UdpSession::UdpSession(std::uint16_t control_port, icomlan::TSessionSettings settings)
    : control_port_(control_port), control_(BoundSocket()), civ_(BoundSocket()) {
  // The settings carry the CI-V socket's bound port before they are moved into the session.
  settings.CivLocalPort = LocalPort(civ_.get());
  session_ = std::make_unique<icomlan::TSession>(std::move(settings));
}

void UdpSession::Send() {
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0_).count();
  for (const icomlan::TDatagram& datagram : session_->TakeOutgoing()) {
    const bool control = datagram.Stream == TStreamKind::Control;
    // Control datagrams go to the fixed control port, and CI-V ones go to whatever port the
    // session reports for the server's CI-V stream.
    const sockaddr_in to = Loopback(control ? control_port_ : session_->CivPort());
    ::sendto(control ? control_.get() : civ_.get(), datagram.Data.data(), datagram.Data.size(), 0,
             reinterpret_cast<const sockaddr*>(&to), sizeof to);
    log_.push_back(Describe('>', datagram.Stream, datagram.Data, ms));
  }
}

// Poll reports readiness once, so this reads every datagram waiting. A datagram from any port
// other than the one expected for this stream is dropped unlogged.
void UdpSession::ReceiveReady(int fd, TStreamKind stream) {
  std::array<std::uint8_t, 2048> buffer{};
  for (;;) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return;  // EAGAIN: all taken
    const std::uint16_t expected =
        stream == TStreamKind::Control ? control_port_ : session_->CivPort();
    if (ntohs(from.sin_port) != expected) continue;  // not the server's
    const icomlan::ByteView datagram(buffer.data(), static_cast<std::size_t>(n));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0_).count();
    log_.push_back(Describe('<', stream, datagram, ms));
    session_->Receive(stream, datagram, Clock::now());
  }
}

void UdpSession::Collect() {
  const icomlan::Bytes civ = session_->TakeCivReceived();
  civ_received_.insert(civ_received_.end(), civ.begin(), civ.end());
  for (std::string& note : session_->TakeNotes()) log_.push_back("         note: " + note);
}

// Later calls, EndAndFinish's included, continue the same session and keep t0_ as the log's time
// origin.
bool UdpSession::RunUntil(const std::function<bool()>& done, Deadline deadline) {
  if (!started_) {
    started_ = true;
    t0_ = Clock::now();
    session_->Start(t0_);
  }
  for (;;) {
    Send();
    Collect();
    if (done() || session_->Finished() || Clock::now() >= deadline) return done();
    Deadline wake = deadline;
    // With the caller's deadline 3 s away and the session's 200 ms away, poll waits at most 200
    // ms.
    if (const auto next = session_->NextDeadline()) wake = std::min(wake, *next);
    std::array<pollfd, 2> fds{{{control_.get(), POLLIN, 0}, {civ_.get(), POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), PollTimeout(wake)) > 0) {
      if (fds[0].revents & POLLIN) ReceiveReady(control_.get(), TStreamKind::Control);
      if (fds[1].revents & POLLIN) ReceiveReady(civ_.get(), TStreamKind::Civ);
    }
    // Runs after data, a timeout or a failed poll alike, so the session's timers advance every
    // round.
    session_->Tick(Clock::now());
  }
}

bool UdpSession::EndAndFinish(Deadline deadline) {
  session_->End(Clock::now());
  // End comes first, so the loop sends what it queues and waits for Finished.
  return RunUntil([this] { return session_->Finished(); }, deadline);
}

std::string UdpSession::Log() const {
  std::string text;
  for (const std::string& line : log_) text += line + "\n";
  return text;
}

}  // namespace testkit
