#include "tools/civsim/WrongRate.h"

#include <algorithm>
#include <optional>

#include "radiolink/Codec.h"

namespace civsim {
namespace {

constexpr std::int64_t kBitsPerByte = 10;  // start bit, eight data bits, stop bit
constexpr std::int64_t kStopBit = 9;

// The sender's signal. Time is counted in ticks of 1 / (2 * sent_baud * read_baud)
// seconds, so that bit times of both sides and the middle of a receiver's bit are whole.
class Signal {
 public:
  Signal(std::span<const std::uint8_t> bytes, std::int64_t read_baud)
      : bytes_(bytes), sent_bit_(2 * read_baud), bits_(kBitsPerByte * std::ssize(bytes)) {}

  // High (mark) or low (space) at tick `t`; idle (high) before and after the bytes.
  bool High(std::int64_t t) const { return t < 0 ? true : BitHigh(t / sent_bit_); }

  // The first moment at or after `t` where the line falls from high to low.
  std::optional<std::int64_t> NextFallingEdge(std::int64_t t) const {
    for (std::int64_t k = std::max<std::int64_t>(0, CeilDiv(t, sent_bit_)); k < bits_; ++k) {
      if (!BitHigh(k) && (k == 0 || BitHigh(k - 1))) return k * sent_bit_;
    }
    return std::nullopt;
  }

  // The first moment at or after `t` where the line is high.
  std::int64_t NextHigh(std::int64_t t) const {
    for (std::int64_t k = t / sent_bit_; k < bits_; ++k) {
      if (BitHigh(k)) return std::max(t, k * sent_bit_);
    }
    return std::max(t, bits_ * sent_bit_);
  }

 private:
  static std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

  bool BitHigh(std::int64_t k) const {
    if (k < 0 || k >= bits_) return true;
    const std::int64_t bit = k % kBitsPerByte;
    if (bit == 0) return false;
    if (bit == kStopBit) return true;
    return ((bytes_[static_cast<std::size_t>(k / kBitsPerByte)] >> (bit - 1)) & 1) != 0;
  }

  std::span<const std::uint8_t> bytes_;
  std::int64_t sent_bit_;  // ticks per bit of the sender
  std::int64_t bits_;
};

}  // namespace

radiolink::Bytes MisreadAtRate(std::span<const std::uint8_t> sent, std::int64_t sent_baud,
                               std::int64_t read_baud) {
  const Signal signal(sent, read_baud);
  const std::int64_t half_bit = sent_baud;  // half a bit of the receiver, in ticks
  radiolink::Bytes delivered;
  std::int64_t t = 0;
  while (const auto edge = signal.NextFallingEdge(t)) {
    const std::int64_t start_middle = *edge + half_bit;
    if (signal.High(start_middle)) {
      t = start_middle;  // a glitch, not a start bit
      continue;
    }
    std::uint8_t byte = 0;
    for (int i = 0; i < 8; ++i) {
      if (signal.High(*edge + (3 + 2 * i) * half_bit)) byte |= static_cast<std::uint8_t>(1 << i);
    }
    const std::int64_t stop_middle = *edge + (1 + 2 * kStopBit) * half_bit;
    if (byte != radiolink::kPreamble) delivered.push_back(byte);
    t = signal.High(stop_middle) ? stop_middle : signal.NextHigh(stop_middle);
  }
  return delivered;
}

}  // namespace civsim
