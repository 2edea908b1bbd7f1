// Icom's LAN protocol: the packet parser and the session, fed arbitrary datagrams.
//
// Input: a series of datagrams, each a header byte and a length byte followed by that many
// bytes (the last one takes what is left). Header bit 0 names the stream (0 control, 1 CI-V);
// bits 1-7 are the time in 8 ms steps that passes before it comes. The session uses the
// client id and token request of the seed captures, so that a conversation captured with
// wfserver leads it all the way in.
//
// Each datagram is read on both streams: the parser never reads past it (the sanitizers),
// and what it makes of it agrees with its size. The session takes it and then its clock
// runs to the datagram's time, deadline by deadline: a deadline is never due again at once
// (the caller would spin), every datagram it sends is one the parser knows, the CI-V line
// is writable exactly while it is open, and once it has ended it stays ended and silent.
// At the end the session is ended and must finish within its bounds.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/Require.h"
#include "icomlan/Packets.h"
#include "icomlan/Session.h"

namespace {

using fuzz::Require;
using TKind = icomlan::TPacket::TKind;

constexpr std::uint32_t kClientId = 0x4517C99A;
constexpr std::uint16_t kTokenRequest = 0x9018;
constexpr auto kStep = std::chrono::milliseconds(8);

void CheckParse(std::span<const std::uint8_t> datagram, icomlan::TStreamKind stream) {
  const auto packet = icomlan::ParsePacket(datagram, stream);
  if (datagram.size() < icomlan::kHeaderSize) {
    Require(!packet, "a datagram shorter than the header is no packet");
    return;
  }
  Require(packet && packet->Size == datagram.size(), "a packet's size is its datagram's");
  switch (packet->Kind) {
    case TKind::Capabilities:
      Require(!packet->Radios.empty() &&
                  icomlan::kCapsHeadSize + packet->Radios.size() * icomlan::kRadioRecordSize ==
                      datagram.size(),
              "the radio records fill the capabilities");
      break;
    case TKind::CivData:
      Require(packet->Civ.size() + icomlan::kCivHeaderSize == datagram.size(),
              "CI-V data fills its packet");
      break;
    case TKind::Retransmit:
      Require(!packet->Seqs.empty() && packet->Seqs.size() <= datagram.size() / 2,
              "a retransmit request names what its packet holds");
      break;
    default:
      break;
  }
}

void CheckOutgoing(icomlan::TSession& session) {
  for (const icomlan::TDatagram& datagram : session.TakeOutgoing()) {
    const auto packet = icomlan::ParsePacket(datagram.Data, datagram.Stream);
    Require(packet && packet->Kind != TKind::Unknown, "the session sends only known packets");
  }
}

// After a Tick() nothing is due at once (the caller would spin); after a datagram something
// may be, for the Tick() that follows, but nothing lies in the past.
void CheckState(const icomlan::TSession& session, icomlan::TimePoint now, bool ticked) {
  const auto next = session.NextDeadline();
  Require(!next || *next > now || (!ticked && *next == now), "no deadline is due again at once");
  Require(session.Finished() == !next, "a session runs on deadlines until it has ended");
  Require(!session.IsOpen() || (session.CivPort() != 0 && session.Radio()),
          "an open line has a radio and its CI-V port");
  Require((session.Outcome() != icomlan::TOutcome::Running) ==
              (session.Finished() || session.Phase() == icomlan::TSession::TPhase::Ending),
          "an outcome is set exactly when the session is on its way out");
}

// Runs the session's clock on to `until`, deadline by deadline.
void RunTo(icomlan::TSession& session, icomlan::TimePoint& now, icomlan::TimePoint until) {
  for (int steps = 0;; ++steps) {
    Require(steps < 100000, "the deadlines move on");
    const auto next = session.NextDeadline();
    if (!next || *next > until) break;
    now = *next;
    session.Tick(now);
    CheckOutgoing(session);
    CheckState(session, now, true);
  }
  now = std::max(now, until);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  icomlan::TSessionSettings settings;
  settings.User = "user";
  settings.Password = "secret";
  settings.ClientId = kClientId;
  settings.TokenRequest = kTokenRequest;
  settings.CivLocalPort = 47000;
  icomlan::TSession session(settings);
  icomlan::TimePoint now{};
  session.Start(now);
  CheckOutgoing(session);

  std::size_t at = 0;
  while (at + 2 <= size) {
    const std::uint8_t header = data[at];
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    const std::span<const std::uint8_t> datagram(data + at + 2, length);
    at += 2 + length;
    const auto stream = (header & 1) ? icomlan::TStreamKind::Civ : icomlan::TStreamKind::Control;
    CheckParse(datagram, icomlan::TStreamKind::Control);
    CheckParse(datagram, icomlan::TStreamKind::Civ);

    RunTo(session, now, now + kStep * (header >> 1));
    const bool ended = session.Finished();
    session.Receive(stream, datagram, now);
    if (ended) {
      Require(session.Finished() && session.TakeOutgoing().empty(),
              "an ended session stays ended and sends nothing");
    }
    CheckOutgoing(session);
    CheckState(session, now, false);
    const std::uint8_t frame[] = {0xFE, 0xFE, 0x94, 0xE0, 0x03, 0xFD};
    Require(session.WriteCiv(frame, now) == session.IsOpen(), "the line is writable when open");
    CheckOutgoing(session);
    session.TakeCivReceived();
  }

  session.End(now);
  CheckOutgoing(session);
  RunTo(session, now, now + std::chrono::seconds(1));
  Require(session.Finished(), "a session ends within its give-back wait");
  return 0;
}
