// Apart from terminal_settings.cpp, which works on the kernel's termios2: the C
// library's <termios.h> cannot be included together with the kernel's header.
#include "platform/posix/terminal/speed_codes.h"

#include <termios.h>

namespace platform::posix {

std::optional<unsigned> SpeedCodeFor(std::uint32_t bits_per_second) {
  // glibc's cfsetspeed takes a rate in bits per second as well as a speed code, and holds
  // the one table that pairs them, so the pairs are not written out again here.
  termios settings{};
  if (::cfsetspeed(&settings, bits_per_second) != 0) return std::nullopt;
  const speed_t code = ::cfgetospeed(&settings);
  // A number that is a speed code itself (1 for B50, 15 for B38400, ...) was taken as that
  // code, not as a rate.
  if (code == bits_per_second) return std::nullopt;
  return code;
}

}  // namespace platform::posix
