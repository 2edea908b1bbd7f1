// The rate of a terminal's line in bits per second, for programs that serve a line
// themselves (civsim). Any rate the kernel can name works, also those without a speed code
// of their own (14400, 230400 on a pseudo-terminal), through the kernel's termios2.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::posix {

// The line's output rate; none when `fd` is no terminal.
std::optional<std::uint32_t> LineRateOf(int fd);

// Sets input and output rate; false (errno set) when the terminal refuses.
bool SetLineRate(int fd, std::uint32_t bits_per_second);

}  // namespace platform::posix
