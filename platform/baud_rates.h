// The line rates a COM port runs at: the ones Windows names (CBR_110 to CBR_256000), in
// ascending order. The one list of rates in the project: the serial component accepts
// exactly these, civsim runs its line at them, and the POSIX layer's tests set each of
// them on a device.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace platform {

inline constexpr std::array<std::uint32_t, 15> kBaudRates = {
    110,   300,   600,   1200,  2400,   4800,   9600,   14400,
    19200, 38400, 56000, 57600, 115200, 128000, 256000,
};

constexpr bool IsBaudRate(std::int64_t bits_per_second) {
  return std::find(kBaudRates.begin(), kBaudRates.end(), bits_per_second) != kBaudRates.end();
}

}  // namespace platform
