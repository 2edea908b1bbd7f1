/*
 * Opens the line civsim serves: either a new pseudo-terminal, whose slave side civsim keeps open
 * itself, or an existing serial device. Either one is set raw, with the civsim side non-blocking.
 * Symlink gives the line a chosen name and removes that name again on destruction or
 * move-assignment, but only while the name still points where it was made to point. Each failure
 * returns no value and leaves a text in `error`, which SystemError builds from errno.
 */
#include "tools/civsim/Line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/baud_rates.h"
#include "platform/posix/terminal/speed_codes.h"
#include "platform/posix/terminal/terminal_settings.h"

namespace civsim {
namespace {

// Must be called right after the failing call, before anything else can change errno.
std::string SystemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The speed code for one of a COM port's rates, when the terminal has a code for it.
std::optional<speed_t> SpeedFor(int baud) {
  if (!platform::IsBaudRate(baud)) return std::nullopt;
  return platform::posix::SpeedCodeFor(static_cast<std::uint32_t>(baud));
}

// Raw 8N1 without flow control; a rate the terminal cannot take is refused.
bool MakeRaw(int fd, std::optional<speed_t> speed, std::string& error) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) {
    error = SystemError("cannot read the line settings");
    return false;
  }
  ::cfmakeraw(&settings);
  // CLOCAL makes the line ignore the modem control lines, and CREAD turns the receiver on.
  settings.c_cflag |= CLOCAL | CREAD;
  // cfmakeraw already gives 8 data bits without parity. Clearing CSTOPB leaves one stop bit, and
  // clearing CRTSCTS turns off hardware flow control.
  settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB);
  // With VMIN 1 and VTIME 0, a blocking read returns as soon as one byte has arrived.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  // Without a speed, the rate the line had is kept.
  if (speed && ::cfsetspeed(&settings, *speed) != 0) {
    error = SystemError("cannot set the line rate");
    return false;
  }
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    error = SystemError("cannot set the line raw");
    return false;
  }
  return true;
}

bool SetNonBlocking(int fd, std::string& error) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    error = SystemError("cannot make the line non-blocking");
    return false;
  }
  return true;
}

}  // namespace

std::optional<Line> OpenPseudoTerminal(int baud, std::string& error) {
  Line line;
  // O_NOCTTY keeps the new terminal from becoming civsim's controlling terminal.
  line.fd.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!line.fd) {
    error = SystemError("cannot create a pseudo-terminal");
    return std::nullopt;
  }
  std::array<char, 128> name{};
  // The slave cannot be opened until grantpt and unlockpt have succeeded. ptsname_r writes the
  // slave's path into `name`.
  if (::grantpt(line.fd.get()) != 0 || ::unlockpt(line.fd.get()) != 0 ||
      ::ptsname_r(line.fd.get(), name.data(), name.size()) != 0) {
    error = SystemError("cannot unlock the pseudo-terminal");
    return std::nullopt;
  }
  line.path = name.data();
  // This keeps the slave open for the line's whole life, so clients can open and close it without
  // civsim's side ever being left with no slave at all.
  line.slave_hold.reset(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!line.slave_hold) {
    error = SystemError("cannot open " + line.path);
    return std::nullopt;
  }
  // A pty takes any rate and keeps it for clients that read it back, and for ClientRate.
  if (!MakeRaw(line.slave_hold.get(), std::nullopt, error) ||
      !SetNonBlocking(line.fd.get(), error)) {
    return std::nullopt;
  }
  if (!platform::posix::SetLineRate(line.slave_hold.get(), static_cast<std::uint32_t>(baud))) {
    error = SystemError("cannot set the line rate " + std::to_string(baud));
    return std::nullopt;
  }
  return line;
}

std::optional<std::uint32_t> Line::ClientRate() const {
  // Only a pseudo-terminal has slave_hold, so a device gives no rate.
  if (!slave_hold) return std::nullopt;
  return platform::posix::LineRateOf(slave_hold.get());
}

std::optional<Line> OpenDevice(const std::string& path, int baud, std::string& error) {
  // The rate is checked first, so a rate that a COM port or the terminal cannot take never opens
  // the device.
  const auto speed = SpeedFor(baud);
  if (!speed) {
    error = "a serial device cannot run at " + std::to_string(baud) + " Bd";
    return std::nullopt;
  }
  Line line;
  line.path = path;
  // O_NONBLOCK keeps open() from waiting for a carrier on a modem line, and it also leaves
  // civsim's end non-blocking, as Line::fd requires.
  line.fd.reset(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!line.fd) {
    error = SystemError("cannot open " + path);
    return std::nullopt;
  }
  if (!::isatty(line.fd.get())) {
    error = path + " is not a serial device";
    return std::nullopt;
  }
  if (!MakeRaw(line.fd.get(), speed, error)) return std::nullopt;
  ::tcflush(line.fd.get(), TCIOFLUSH);
  return line;
}

std::optional<Symlink> Symlink::Create(const std::string& path, const std::string& target,
                                       std::string& error) {
  struct stat existing {};
  // lstat examines the link itself, so a dangling symlink is also found and replaced, while a
  // regular file or folder is refused.
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISLNK(existing.st_mode)) {
      error = path + " exists and is not a symlink; not replacing it";
      return std::nullopt;
    }
    ::unlink(path.c_str());
  }
  if (::symlink(target.c_str(), path.c_str()) != 0) {
    error = SystemError("cannot make the symlink " + path);
    return std::nullopt;
  }
  return Symlink(path, target);
}

Symlink::Symlink(std::string path, std::string target)
    : path_(std::move(path)), target_(std::move(target)) {}

Symlink::Symlink(Symlink&& other) noexcept
    : path_(std::exchange(other.path_, {})), target_(std::move(other.target_)) {}

Symlink& Symlink::operator=(Symlink&& other) noexcept {
  if (this != &other) {
    // The link this object held is dropped before it takes over other's link.
    Remove();
    path_ = std::exchange(other.path_, {});
    target_ = std::move(other.target_);
  }
  return *this;
}

Symlink::~Symlink() {
  Remove();
}

void Symlink::Remove() {
  if (path_.empty()) return;
  // Another civsim may have taken the name over since; its link is not ours to remove.
  std::array<char, 4096> current{};
  // readlink does not add a terminating NUL, so the text is built from `length`. One byte is left
  // free in the buffer.
  const ssize_t length = ::readlink(path_.c_str(), current.data(), current.size() - 1);
  if (length >= 0 && target_ == std::string(current.data(), static_cast<std::size_t>(length))) {
    ::unlink(path_.c_str());
  }
  // Clearing path_ makes a later call, such as the destructor after a move-assignment, do nothing.
  path_.clear();
}

}  // namespace civsim
