#include "radiolink/Notation.h"

#include <limits>
#include <span>

#include "radiolink/Codec.h"

namespace radiolink {
namespace {

constexpr std::uint64_t kMaxDecimal = std::numeric_limits<std::int32_t>::max();
constexpr std::uint64_t kMaxHex = std::numeric_limits<std::uint32_t>::max();

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::numeric_limits<int>::max();
}

// Accumulates the digits of `base` in `digits`; fails on a non-digit or once the value
// passes `limit`.
std::optional<std::uint64_t> AccumulateDigits(std::string_view digits, int base,
                                              std::uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    const int digit = DigitValue(c);
    if (digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > limit) return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<std::int32_t> ConvertNumber(std::string_view text) {
  if (!text.empty() && text.front() == '$') {
    const auto value = AccumulateDigits(text.substr(1), 16, kMaxHex);
    if (!value) return std::nullopt;
    // Eight hex digits fill all 32 bits: 80000000h and above read as negative numbers.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
  }
  const auto value = AccumulateDigits(text, 10, kMaxDecimal);
  if (!value) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

std::string KhzText(std::int64_t hz) {
  std::string decimals = std::to_string(hz % kHzPerKhz);
  decimals.insert(0, 3 - decimals.size(), '0');
  return std::to_string(hz / kHzPerKhz) + "." + decimals;
}

std::string DollarHex(std::uint8_t b) {
  // Built piece by piece: g++ 12 takes "literal" + string&& for an overlapping copy
  // (-Wrestrict, a false alarm).
  std::string text = "$";
  text += HexBytes(std::span(&b, 1));
  return text;
}

std::string EscapeControlBytes(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += HexBytes(std::span(&byte, 1));
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace radiolink
