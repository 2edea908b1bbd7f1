#include "icomlan/Stream.h"

#include <algorithm>
#include <utility>

namespace icomlan {
namespace {

constexpr std::uint16_t kSeqAreYouThere = 0;
constexpr std::uint16_t kSeqAreYouReady = 1;
// A sequence number this far ahead of the expected one, or more, lies behind it (16-bit
// numbers wrap).
constexpr std::uint16_t kHalfRange = 0x8000;

}  // namespace

TStream::TStream(TStreamKind kind, std::uint32_t own_id, const TStreamTimes& times)
    : kind_(kind), own_id_(own_id), times_(times) {}

THeader TStream::Untracked(std::uint16_t type, std::uint16_t seq) const {
  return {type, seq, own_id_, peer_id_};
}

void TStream::StartHello(TimePoint now) {
  hello_ = THello::AreYouThere;
  hello_started_ = now;
  started_ = now;
  last_heard_ = now;
  SendHelloStep(now);
}

void TStream::SendHelloStep(TimePoint now) {
  if (hello_ == THello::AreYouThere) {
    // The receiver id stays 0 until the peer has said who it is.
    outgoing_.push_back(BuildControl({kTypeAreYouThere, kSeqAreYouThere, own_id_, 0}));
  } else if (hello_ == THello::AreYouReady) {
    outgoing_.push_back(BuildControl(Untracked(kTypeReady, kSeqAreYouReady)));
  }
  hello_due_ = now + times_.HelloResend;
}

THeader TStream::NextTracked() {
  return Untracked(kTypeTracked, next_seq_++);
}

void TStream::SendTracked(Bytes packet, TimePoint now) {
  const auto seq = static_cast<std::uint16_t>(packet[kOffSeq] | (packet[kOffSeq + 1] << 8));
  outgoing_.push_back(packet);
  kept_.emplace_back(seq, std::move(packet));
  if (kept_.size() > kKept) kept_.pop_front();
  last_tracked_sent_ = now;
}

void TStream::SendDisconnect() {
  outgoing_.push_back(BuildControl(Untracked(kTypeDisconnect, 0)));
}

bool TStream::Receive(const TPacket& packet, TimePoint now) {
  using TKind = TPacket::TKind;
  // Once the peer has said who it is, what comes from another id is not of this session.
  if (PeerKnown() && packet.Header.SenderId != peer_id_) return false;
  last_heard_ = now;
  switch (packet.Kind) {
    case TKind::IAmHere:
      if (hello_ == THello::AreYouThere) {
        peer_id_ = packet.Header.SenderId;
        hello_ = THello::AreYouReady;
        SendHelloStep(now);
      }
      return true;
    case TKind::Ready:
      if (hello_ == THello::AreYouReady) {
        hello_ = THello::Ready;
        last_tracked_sent_ = now;
        ping_due_ = now;
        // The peer's tracked packets are counted from here: its first one carries the
        // sequence number of its "I am ready" (wfserver 1.60: 1 on both streams). Counting
        // from the first one that arrives instead would never miss that one when it is lost
        // (the login answer), and the login would fail when its bound ran out.
        if (!counting_) {
          counting_ = true;
          expected_ = packet.Header.Seq;
        }
      }
      return true;
    case TKind::Ping:
      if (!packet.PingReply && PeerKnown()) {
        outgoing_.push_back(
            BuildPing(Untracked(kTypePing, packet.Header.Seq), true, packet.PingTime));
      }
      return true;
    case TKind::Retransmit:
      for (const std::uint16_t seq : packet.Seqs) Resend(seq);
      return true;
    default:
      break;
  }
  // Tracked packets are counted once the hello is done (see "I am ready" above). One that
  // comes before it is not counted: a gap counted then would ask for packets the peer
  // never sent, on a deadline that lies in the past by the time the hello ends.
  if (packet.Header.Type == kTypeTracked && hello_ == THello::Ready) {
    return CountTracked(packet.Header.Seq, now);
  }
  return true;
}

void TStream::Resend(std::uint16_t seq) {
  const auto kept = std::find_if(kept_.begin(), kept_.end(),
                                 [seq](const auto& entry) { return entry.first == seq; });
  if (kept != kept_.end()) {
    outgoing_.push_back(kept->second);
    return;
  }
  // Too old to be kept (or never sent): an idle packet in its place tells the peer that
  // there is nothing to wait for.
  outgoing_.push_back(BuildControl(Untracked(kTypeTracked, seq)));
}

bool TStream::CountTracked(std::uint16_t seq, TimePoint now) {
  if (!counting_) {
    counting_ = true;
    expected_ = static_cast<std::uint16_t>(seq + 1);
    return true;
  }
  const auto ahead = static_cast<std::uint16_t>(seq - expected_);
  if (ahead == 0) {
    ++expected_;
    return true;
  }
  if (ahead < kHalfRange) {
    if (ahead <= kMaxGap) {
      for (std::uint16_t s = expected_; s != seq; ++s) missing_.emplace(s, 0);
      AskForMissing(now);
    } else {
      missing_.clear();  // too far to catch up with: count on from here
      ask_due_.reset();
    }
    expected_ = static_cast<std::uint16_t>(seq + 1);
    return true;
  }
  // Behind: one that was missing, or a copy of one already handled.
  return missing_.erase(seq) > 0;
}

void TStream::AskForMissing(TimePoint now) {
  std::vector<std::uint16_t> ask;
  for (auto it = missing_.begin(); it != missing_.end();) {
    if (it->second >= kAsksPerMissing) {
      it = missing_.erase(it);  // given up: it is not coming
      continue;
    }
    ++it->second;
    ask.push_back(it->first);
    ++it;
  }
  if (ask.size() == 1) {
    outgoing_.push_back(BuildControl(Untracked(kTypeRetransmit, ask.front())));
  } else if (!ask.empty()) {
    outgoing_.push_back(BuildRetransmitList(Untracked(kTypeRetransmit, 0), ask));
  }
  if (missing_.empty()) {
    ask_due_.reset();
  } else {
    ask_due_ = now + times_.AskAgain;
  }
}

void TStream::Tick(TimePoint now) {
  if ((hello_ == THello::AreYouThere || hello_ == THello::AreYouReady) && now >= hello_due_) {
    SendHelloStep(now);
  }
  if (hello_ != THello::Ready) return;
  if (now - last_tracked_sent_ >= times_.Idle) SendTracked(BuildControl(NextTracked()), now);
  if (now >= ping_due_) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - started_);
    outgoing_.push_back(BuildPing(Untracked(kTypePing, ping_seq_++), false,
                                  static_cast<std::uint32_t>(ms.count())));
    ping_due_ = now + times_.Ping;
  }
  if (ask_due_ && now >= *ask_due_) AskForMissing(now);
}

std::optional<TimePoint> TStream::NextDeadline() const {
  switch (hello_) {
    case THello::NotStarted:
      return std::nullopt;
    case THello::AreYouThere:
    case THello::AreYouReady:
      return hello_due_;
    case THello::Ready:
      break;
  }
  TimePoint next = std::min(last_tracked_sent_ + times_.Idle, ping_due_);
  if (ask_due_) next = std::min(next, *ask_due_);
  return next;
}

std::vector<Bytes> TStream::TakeOutgoing() {
  return std::exchange(outgoing_, {});
}

std::vector<std::uint16_t> TStream::Missing() const {
  std::vector<std::uint16_t> seqs;
  for (const auto& [seq, asks] : missing_) seqs.push_back(seq);
  return seqs;
}

}  // namespace icomlan
