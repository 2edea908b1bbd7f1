// Timing of the bytes of a serial line: one byte every ten bit-times (start bit, eight
// data bits, stop bit). Byte k of a burst starts at origin + k * 10 / baud seconds, so
// the rate holds however late the caller wakes up.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace civsim {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Pacer(int baud);

  // Bytes were queued on an idle line: a line whose last byte is over starts a new burst
  // at `now`.
  void Wake(Clock::time_point now);
  // How many more bytes may have started by `now`.
  std::size_t Due(Clock::time_point now) const;
  // `count` bytes went out.
  void Sent(std::size_t count);
  // When the next byte may start.
  Clock::time_point NextDue() const { return StartOf(sent_); }

 private:
  Clock::time_point StartOf(std::int64_t byte_index) const;

  std::int64_t baud_;
  Clock::time_point origin_{};
  std::int64_t sent_ = 0;  // bytes of the burst already out
};

}  // namespace civsim
