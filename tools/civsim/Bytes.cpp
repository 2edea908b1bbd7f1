/*
 * Formats bytes as upper-case hex pairs separated by single spaces; for example {0xFE, 0x0A} gives
 * "FE 0A", and no bytes give "".
 */
#include "tools/civsim/Bytes.h"

namespace civsim {

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace civsim
