// Bytes written as text in tests: "FE FE 5C E0 03 FD".
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "radiolink/Codec.h"

namespace civ_test {

// Pairs of hex digits; spaces between them are ignored. Anything else is a test bug.
inline civ::Bytes Hex(std::string_view text) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw std::invalid_argument(std::string("not a hex digit: ") + c);
  };
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
  civ::Bytes bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(digit(digits[i]) << 4 | digit(digits[i + 1])));
  }
  return bytes;
}

}  // namespace civ_test
