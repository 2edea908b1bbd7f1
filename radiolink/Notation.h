// Numbers as people write them to civset and civsim, and as both show them: decimal, or
// hexadecimal after "$" ("$5C"), the way Icom's manuals write CI-V addresses and codes;
// frequencies in kHz; names shown in a line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace radiolink {

// A frequency on the command line and in what civset prints is in kHz; the radio link
// works in Hz.
inline constexpr std::int32_t kHzPerKhz = 1000;

// A frequency as civset shows it: in kHz with three decimals, "14195.000" for 14195000 Hz,
// "14.074" for 14074 Hz. For frequencies that are not negative.
std::string KhzText(std::int64_t hz);

// A signed 32-bit decimal, or hexadecimal after a leading "$" (digits in either case).
// Empty text, a non-digit or a decimal value above 2147483647 fails. Hexadecimal takes up
// to 32 bits: 80000000h-FFFFFFFFh read as the negative numbers with those bits.
std::optional<std::int32_t> ConvertNumber(std::string_view text);

// "$" and the byte in two upper-case hex digits: "$5C", "$04".
std::string DollarHex(std::uint8_t b);

// A name from outside (a device path) as a line shows it: each control byte (below 20h,
// and 7Fh) as "\x" and two upper-case hex digits, "/dev/a\x0Ab" for a name with a line
// break in it; every other byte as it is, those from 80h on (UTF-8) included. A control
// byte shown as it is would split the line or act on the user's terminal.
std::string EscapeControlBytes(std::string_view text);

}  // namespace radiolink
