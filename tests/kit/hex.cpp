/*
 * Turns test text such as "FE FE 5C E0 03 FD" into bytes: spaces are dropped first, then each pair
 * of digits becomes one byte, high digit first.
 */
#include "tests/kit/hex.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace testkit {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw std::invalid_argument(std::string("not a hex digit: ") + c);
}

}  // namespace

radiolink::Bytes Hex(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
  radiolink::Bytes bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    // E.g. "5C" gives 5 << 4 | 12 = 92.
    bytes.push_back(
        static_cast<std::uint8_t>(DigitValue(digits[i]) << 4 | DigitValue(digits[i + 1])));
  }
  return bytes;
}

}  // namespace testkit
