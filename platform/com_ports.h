// The COM ports a port number names: COM1 to COM255. The serial component opens no other
// number (-c:n gives the number), and the list of serial ports shows no other COMn name,
// since no run could open it.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

inline constexpr int kFirstComPort = 1;
inline constexpr int kLastComPort = 255;

constexpr bool IsComPortNumber(long long number) {
  return number >= kFirstComPort && number <= kLastComPort;
}

// The number of a name "COMn" (n in decimal without leading zeros) that a port number
// names; none for any other name ("COM256", "COM01", "CNCA0", "/dev/ttyS0").
constexpr std::optional<int> ComPortNumberOf(std::string_view name) {
  constexpr std::string_view kPrefix = "COM";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  const std::string_view digits = name.substr(kPrefix.size());
  if (digits.empty() || digits.size() > 3 || digits.front() == '0') return std::nullopt;
  int number = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + (digit - '0');
  }
  if (!IsComPortNumber(number)) return std::nullopt;
  return number;
}

}  // namespace platform
