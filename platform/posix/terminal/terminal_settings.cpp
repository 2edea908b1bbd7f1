// Works on the kernel's termios2 and takes the flags from the kernel's header too; the C
// library's <termios.h> must stay out of this source (see terminal_settings.h).
#include "platform/posix/terminal/terminal_settings.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/posix/terminal/speed_codes.h"

namespace platform::posix {

// Both calls use the kernel's TCGETS2/TCSETS2 so the whole termios2 record, c_ispeed and c_ospeed
// included, moves in one ioctl; a false return leaves errno as the ioctl set it.
bool ReadTerminalSettings(int fd, termios2& settings) {
  return ::ioctl(fd, TCGETS2, &settings) == 0;
}

bool WriteTerminalSettings(int fd, const termios2& settings) {
  return ::ioctl(fd, TCSETS2, &settings) == 0;
}

void MakeRaw(termios2& settings) {
  // What cfmakeraw does, on the kernel's record.
  settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  settings.c_oflag &= ~OPOST;
  settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // CSIZE is cleared before CS8 is set so that no bits of an earlier character size remain; the
  // line ends up with 8 data bits and no parity.
  settings.c_cflag &= ~(CSIZE | PARENB);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
}

bool StoreLineRate(termios2& settings, std::uint32_t bits_per_second) {
  if (bits_per_second == 0) return false;
  // A rate with its own code keeps that code. For example, 9600 stores B9600's code, while 14400
  // has none and stores BOTHER, with the rate itself in c_ispeed and c_ospeed.
  const tcflag_t code = SpeedCodeFor(bits_per_second).value_or(BOTHER);
  // The old CBAUD bits are cleared before the new code is added, so a previous code's bits cannot
  // mix with the new one.
  settings.c_cflag = (settings.c_cflag & ~(CBAUD | CIBAUD)) | code;
  settings.c_ispeed = bits_per_second;
  settings.c_ospeed = bits_per_second;
  return true;
}

std::uint32_t LineRateIn(const termios2& settings) {
  return settings.c_ospeed;
}

std::optional<std::uint32_t> LineRateOf(int fd) {
  termios2 settings{};
  if (!ReadTerminalSettings(fd, settings)) return std::nullopt;
  return LineRateIn(settings);
}

bool SetLineRate(int fd, std::uint32_t bits_per_second) {
  termios2 settings{};
  if (!ReadTerminalSettings(fd, settings)) return false;
  if (!StoreLineRate(settings, bits_per_second)) {
    // StoreLineRate sets no errno itself; EINVAL here keeps the promise that a false return comes
    // with errno set, as after a failed ioctl.
    errno = EINVAL;
    return false;
  }
  return WriteTerminalSettings(fd, settings);
}

// The record lives on the heap because the header only declares termios2, and the destructor is
// defined here, where the type is complete, as unique_ptr's deleter needs.
SavedTerminalSettings::SavedTerminalSettings() : settings_(std::make_unique<termios2>()) {}

SavedTerminalSettings::~SavedTerminalSettings() = default;

bool SavedTerminalSettings::Read(int fd) {
  return ReadTerminalSettings(fd, *settings_);
}

bool SavedTerminalSettings::Write(int fd) const {
  return WriteTerminalSettings(fd, *settings_);
}

}  // namespace platform::posix
