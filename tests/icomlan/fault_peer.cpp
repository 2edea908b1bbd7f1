#include "tests/icomlan/fault_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <stdexcept>

namespace testkit {
namespace {

using icomlan::TStreamKind;
constexpr int kIdlePeriodMs = 100;

platform::posix::UniqueFd LoopbackSocket(std::uint16_t& port) {
  platform::posix::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error(std::string("fault peer socket: ") + std::strerror(errno));
  }
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

FaultPeer::FaultPeer(FakeRadio radio, PeerFaults faults)
    : radio_(std::move(radio)), faults_(faults) {
  std::uint16_t civ_port = 0;
  control_ = LoopbackSocket(control_port_);
  civ_ = LoopbackSocket(civ_port);
  wake_ = platform::posix::UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  radio_.CivPort = civ_port;
  radio_.LearnClient = true;
  thread_ = std::thread([this] { Serve(); });
}

FaultPeer::~FaultPeer() {
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
  thread_.join();
}

icomlan::Bytes FaultPeer::CivHeard() const {
  const std::lock_guard lock(mutex_);
  return radio_.CivHeard;
}

std::size_t FaultPeer::TokensOfType(std::uint8_t type) const {
  const std::lock_guard lock(mutex_);
  return radio_.Tokens(type).size();
}

std::size_t FaultPeer::Disconnects() const {
  const std::lock_guard lock(mutex_);
  return disconnects_;
}

void FaultPeer::Send(int fd, const icomlan::Bytes& datagram, const void* to, unsigned to_length,
                     bool may_drop) {
  const int copies = faults_.Repeat ? 2 : 1;
  for (int i = 0; i < copies; ++i) {
    ++sent_;
    if (may_drop && faults_.DropEvery > 0 && sent_ % faults_.DropEvery == 0) continue;
    ::sendto(fd, datagram.data(), datagram.size(), 0, static_cast<const sockaddr*>(to), to_length);
  }
}

// Keeps the tracked packets among `answers` for the client's retransmit requests.
void FaultPeer::Keep(const std::vector<icomlan::TDatagram>& answers) {
  const std::lock_guard lock(mutex_);
  for (const auto& answer : answers) {
    const auto packet = icomlan::ParsePacket(answer.Data, answer.Stream);
    if (!packet || packet->Header.Type != icomlan::kTypeTracked) continue;
    sent_tracked_[answer.Stream == TStreamKind::Control ? 0 : 1][packet->Header.Seq] = answer.Data;
  }
}

bool FaultPeer::Silent() const {
  if (radio_.Mute) return true;
  if (faults_.SilentAfterCivFrames < 0) return false;
  const auto frames = std::count(radio_.CivHeard.begin(), radio_.CivHeard.end(), 0xFD);
  return frames >= faults_.SilentAfterCivFrames;
}

// As a radio does when it has nothing else to send: an idle packet with the next
// sequence number, by which a client sees what it missed.
void FaultPeer::SendIdle(const std::array<sockaddr_in, 2>& client,
                         const std::array<bool, 2>& known) {
  std::vector<std::pair<int, icomlan::Bytes>> idles;
  {
    const std::lock_guard lock(mutex_);
    if (Silent()) return;
    for (int i = 0; i < 2; ++i) {
      if (!known[i]) continue;
      const TStreamKind stream = i == 0 ? TStreamKind::Control : TStreamKind::Civ;
      idles.emplace_back(i, icomlan::BuildControl(radio_.Tracked(stream)));
      sent_tracked_[i][radio_.seq_[i] - 1] = idles.back().second;
    }
  }
  for (const auto& [i, idle] : idles) {
    Send(i == 0 ? control_.get() : civ_.get(), idle, &client[i], sizeof client[i]);
  }
}

void FaultPeer::Serve() {
  std::set<std::uint16_t> asked;        // the CI-V packets asked for once already
  std::array<sockaddr_in, 2> client{};  // each stream's client, once it has spoken
  std::array<bool, 2> known{};
  Deadline next_idle = Clock::now() + std::chrono::milliseconds(kIdlePeriodMs);
  for (;;) {
    std::array<pollfd, 3> fds{
        {{control_.get(), POLLIN, 0}, {civ_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), PollTimeout(next_idle));
    if (ready < 0) continue;
    if (fds[2].revents != 0) return;
    // Every period, whatever else comes and goes, as a radio does.
    if (Clock::now() >= next_idle) {
      SendIdle(client, known);
      next_idle = Clock::now() + std::chrono::milliseconds(kIdlePeriodMs);
    }
    if (ready == 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = i == 0 ? control_.get() : civ_.get();
      const TStreamKind stream = i == 0 ? TStreamKind::Control : TStreamKind::Civ;
      std::array<std::uint8_t, 2048> buffer{};
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) continue;
      client[i] = from;
      known[i] = true;
      icomlan::TDatagram datagram{stream, {buffer.begin(), buffer.begin() + n}};
      const auto packet = icomlan::ParsePacket(datagram.Data, stream);
      std::vector<icomlan::TDatagram> answers;
      std::vector<icomlan::TDatagram> resends;  // never dropped: losses do not chain
      {
        const std::lock_guard lock(mutex_);
        if (packet && packet->Header.Type == icomlan::kTypeDisconnect) ++disconnects_;
        if (Silent()) continue;
        if (packet && packet->Kind == TKind::Retransmit) {
          for (const std::uint16_t seq : packet->Seqs) {
            const auto kept = sent_tracked_[i].find(seq);
            if (kept != sent_tracked_[i].end()) resends.push_back({stream, kept->second});
          }
        }
        if (faults_.AskResend && packet && packet->Kind == TKind::CivData &&
            asked.insert(packet->Header.Seq).second) {
          const std::uint16_t seq = packet->Header.Seq;
          answers.push_back({stream, icomlan::BuildRetransmitList(
                                         radio_.Header(stream, icomlan::kTypeRetransmit, seq),
                                         std::span<const std::uint16_t>(&seq, 1))});
        } else {
          const auto handled = radio_.Handle(datagram);
          answers.insert(answers.end(), handled.begin(), handled.end());
        }
      }
      Keep(answers);
      if (faults_.Reorder) std::reverse(answers.begin(), answers.end());
      for (const auto& answer : answers) {
        Send(answer.Stream == TStreamKind::Control ? control_.get() : civ_.get(), answer.Data,
             &from, length);
      }
      for (const auto& resend : resends) {
        Send(resend.Stream == TStreamKind::Control ? control_.get() : civ_.get(), resend.Data,
             &from, length, false);
      }
    }
  }
}

}  // namespace testkit
