// Byte strings as they go over the line, and their text form in civsim's output.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace civsim {

using Bytes = std::vector<std::uint8_t>;

// "FE FE 5C E0 03 FD": upper-case hex, one space between bytes, "" for no bytes.
std::string HexBytes(std::span<const std::uint8_t> bytes);

}  // namespace civsim
