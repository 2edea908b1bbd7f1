#include "tools/civsim/Pacer.h"

namespace civsim {
namespace {

constexpr std::int64_t kBitsPerByte = 10;
constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
// Bursts are rebased now and then so that byte index times nanoseconds stays in range.
constexpr std::int64_t kRebaseAfter = 1'000'000;

}  // namespace

Pacer::Pacer(int baud) : baud_(baud) {}

Pacer::Clock::time_point Pacer::StartOf(std::int64_t byte_index) const {
  return origin_ + std::chrono::nanoseconds(byte_index * kBitsPerByte * kNanosPerSecond / baud_);
}

void Pacer::Wake(Clock::time_point now) {
  if (NextDue() < now) {
    origin_ = now;
    sent_ = 0;
  }
}

std::size_t Pacer::Due(Clock::time_point now) const {
  if (now < NextDue()) return 0;
  const std::int64_t elapsed = std::chrono::nanoseconds(now - origin_).count();
  // Bytes 0 .. started have a start time at or before now.
  const auto started =
      static_cast<std::int64_t>(static_cast<double>(elapsed) * static_cast<double>(baud_) /
                                static_cast<double>(kBitsPerByte * kNanosPerSecond));
  return started >= sent_ ? static_cast<std::size_t>(started - sent_ + 1) : 1;
}

void Pacer::Sent(std::size_t count) {
  sent_ += static_cast<std::int64_t>(count);
  if (sent_ >= kRebaseAfter) {
    origin_ = NextDue();
    sent_ = 0;
  }
}

}  // namespace civsim
