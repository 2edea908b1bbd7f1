// What civsim has to send that the line has not taken yet, one transmission (a reply, an
// echo, a broadcast) at a time.
//
// Bounded: a controller that never reads must not make civsim grow without limit. When a
// new transmission takes the backlog past its limit, the oldest transmissions that have
// not begun to go out are dropped, whole, so that the line never carries a cut frame.
// The newest is always kept.
#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <vector>

#include "radiolink/Codec.h"

namespace civsim {

class TxBacklog {
 public:
  explicit TxBacklog(std::size_t limit) : limit_(limit) {}

  // Queues `bytes`; returns the transmissions dropped to make room, oldest first.
  std::vector<radiolink::Bytes> Push(radiolink::Bytes bytes);

  bool Empty() const { return size_ == 0; }
  std::size_t Size() const { return size_; }  // bytes waiting

  // Copies bytes from the front, as many as fit; returns how many.
  std::size_t Peek(std::span<std::uint8_t> into) const;
  // Removes `count` bytes from the front; at most Size().
  void Consume(std::size_t count);

 private:
  std::size_t limit_;
  std::deque<radiolink::Bytes> waiting_;
  std::size_t front_sent_ = 0;  // bytes of waiting_.front() already on the line
  std::size_t size_ = 0;
};

}  // namespace civsim
