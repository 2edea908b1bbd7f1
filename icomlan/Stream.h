// One of the session's two UDP streams (control or CI-V), as the client keeps it: the ids of
// both ends, the hello, the sequence numbers, the tracked packets kept for the peer to ask
// for again, the peer's tracked packets that have come and those that are missing, pings and
// idle packets. Pure: the session hands it packets and the time, and takes its datagrams.
//
// Sequence numbers: "are you there" goes out with 0, "are you ready" with 1, and the
// tracked packets (idle ones included, as wfserver numbers its own) continue from 2. Pings
// count on their own. The peer's tracked packets are counted from the first that comes.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "icomlan/Packets.h"

namespace icomlan {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using Duration = Clock::duration;

// How often a stream sends what it sends by itself.
struct TStreamTimes {
  Duration HelloResend = std::chrono::milliseconds(100);  // "are you there/ready" again
  Duration Idle = std::chrono::milliseconds(100);         // an idle packet after this quiet
  Duration Ping = std::chrono::milliseconds(500);
  Duration AskAgain = std::chrono::milliseconds(100);  // a retransmit request again
};

class TStream {
 public:
  // How often a missing packet is asked for before it is given up.
  static constexpr int kAsksPerMissing = 5;
  // A gap wider than this is not asked for: the count starts again behind it.
  static constexpr std::uint16_t kMaxGap = 64;
  // Tracked packets kept for retransmission.
  static constexpr std::size_t kKept = 256;

  enum class THello : std::uint8_t { NotStarted, AreYouThere, AreYouReady, Ready };

  TStream(TStreamKind kind, std::uint32_t own_id, const TStreamTimes& times);

  TStreamKind Kind() const { return kind_; }
  THello Hello() const { return hello_; }
  bool Ready() const { return hello_ == THello::Ready; }
  bool PeerKnown() const { return peer_id_ != 0; }
  std::uint32_t PeerId() const { return peer_id_; }
  // When the hello began, and when a packet of the peer last came.
  TimePoint HelloStarted() const { return hello_started_; }
  TimePoint LastHeard() const { return last_heard_; }

  // Sends "are you there", and again until "I am here"; then "are you ready" until "I am
  // ready".
  void StartHello(TimePoint now);

  // The header of the next tracked packet (its sequence number taken).
  THeader NextTracked();
  // Sends a tracked packet built with NextTracked() and keeps it for retransmission.
  void SendTracked(Bytes packet, TimePoint now);
  // Sends the disconnect (untracked).
  void SendDisconnect();

  // What a packet of the peer means to the stream: the hello, pings (answered), retransmit
  // requests (answered), and the count of its tracked packets. True when the packet is a
  // tracked one that came for the first time (not a copy of one already handled), or an
  // untracked one: the session acts on it; false for a copy.
  bool Receive(const TPacket& packet, TimePoint now);

  // Sends what is due by `now`: the hello again, an idle packet, a ping, retransmit
  // requests.
  void Tick(TimePoint now);
  // When Tick has something to send next; none while the stream is silent by design
  // (before the hello).
  std::optional<TimePoint> NextDeadline() const;

  // The datagrams to send, in order.
  std::vector<Bytes> TakeOutgoing();

  // The peer's tracked packets asked for and not yet come (for tests and traces).
  std::vector<std::uint16_t> Missing() const;

 private:
  THeader Untracked(std::uint16_t type, std::uint16_t seq) const;
  void SendHelloStep(TimePoint now);
  void Resend(std::uint16_t seq);
  bool CountTracked(std::uint16_t seq, TimePoint now);
  void AskForMissing(TimePoint now);

  TStreamKind kind_;
  std::uint32_t own_id_;
  TStreamTimes times_;
  std::uint32_t peer_id_ = 0;
  THello hello_ = THello::NotStarted;
  TimePoint hello_started_{};
  TimePoint last_heard_{};
  TimePoint hello_due_{};

  std::uint16_t next_seq_ = 2;
  std::uint16_t ping_seq_ = 0;
  TimePoint last_tracked_sent_{};
  TimePoint ping_due_{};
  TimePoint started_{};
  std::deque<std::pair<std::uint16_t, Bytes>> kept_;

  bool counting_ = false;
  std::uint16_t expected_ = 0;            // the peer's next tracked sequence number
  std::map<std::uint16_t, int> missing_;  // sequence -> times asked
  std::optional<TimePoint> ask_due_;

  std::vector<Bytes> outgoing_;
};

}  // namespace icomlan
