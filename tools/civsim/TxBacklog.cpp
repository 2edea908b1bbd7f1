/*
 * Holds the transmissions waiting for the line as a queue of whole byte strings, with their total
 * in size_ and front_sent_ counting bytes of the front one already written. Push appends and drops
 * the oldest unsent ones over the limit; Peek copies what comes next without removing it; Consume
 * then removes as many bytes as the write took.
 */
#include "tools/civsim/TxBacklog.h"

#include <algorithm>
#include <iterator>

namespace civsim {

std::vector<radiolink::Bytes> TxBacklog::Push(radiolink::Bytes bytes) {
  size_ += bytes.size();
  waiting_.push_back(std::move(bytes));
  std::vector<radiolink::Bytes> dropped;
  // A transmission partly on the line already must go out whole.
  const std::size_t oldest_unsent = front_sent_ == 0 ? 0 : 1;
  // The newest transmission is never dropped, so a single one larger than the limit still stays
  // queued whole.
  while (size_ > limit_ && waiting_.size() > oldest_unsent + 1) {
    const auto oldest = waiting_.begin() + static_cast<std::ptrdiff_t>(oldest_unsent);
    size_ -= oldest->size();
    dropped.push_back(std::move(*oldest));
    waiting_.erase(oldest);
  }
  return dropped;
}

std::size_t TxBacklog::Peek(std::span<std::uint8_t> into) const {
  std::size_t copied = 0;
  std::size_t skip = front_sent_;
  for (const radiolink::Bytes& bytes : waiting_) {
    if (copied == into.size()) break;
    const std::size_t count = std::min(bytes.size() - skip, into.size() - copied);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(skip), count, into.begin() + copied);
    copied += count;
    skip = 0;
  }
  return copied;
}

void TxBacklog::Consume(std::size_t count) {
  count = std::min(count, size_);
  size_ -= count;
  while (count > 0) {
    const std::size_t left_in_front = waiting_.front().size() - front_sent_;
    // A partial write leaves the front transmission queued, advancing front_sent_ so the next Peek
    // resumes mid-transmission.
    if (count < left_in_front) {
      front_sent_ += count;
      return;
    }
    count -= left_in_front;
    front_sent_ = 0;
    waiting_.pop_front();
  }
}

}  // namespace civsim
