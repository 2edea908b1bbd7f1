/*
 * Implements PtyPair with openpty. The test writes and reads the master side; the device side is
 * set raw and kept open to read its settings or fill the line. Every receive goes through
 * ReceiveWhile: one kPatience deadline, and a condition on the bytes so far. ComPortPty publishes
 * the device path in an environment variable while it lives, and SendPaced spaces Send calls on a
 * time grid.
 */
#include "tests/kit/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/kit/deadline.h"

namespace testkit {
namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

PtyPair::PtyPair() {
  int master_fd = -1;
  int device_fd = -1;
  if (::openpty(&master_fd, &device_fd, nullptr, nullptr, nullptr) != 0) ThrowErrno("openpty");
  master_.reset(master_fd);
  device_.reset(device_fd);
  ::fcntl(master_fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(device_fd, F_SETFD, FD_CLOEXEC);
  // Raw already, so that bytes sent before a port opens it arrive unchanged.
  termios raw{};
  // cfmakeraw turns off echo, line editing and byte translation.
  if (::tcgetattr(device_fd, &raw) != 0) ThrowErrno("tcgetattr");
  ::cfmakeraw(&raw);
  if (::tcsetattr(device_fd, TCSANOW, &raw) != 0) ThrowErrno("tcsetattr");
  // ttyname returns a static buffer, so the path is copied at once.
  path_ = ::ttyname(device_fd);
}

void PtyPair::Send(const std::string& bytes) const {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // A write may take only part of the bytes; the loop goes on from there and retries a write
    // that was interrupted.
    const ssize_t n = ::write(master_.get(), bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ThrowErrno("write to the pseudo-terminal");
    at += static_cast<std::size_t>(n);
  }
}

std::string PtyPair::Receive(std::size_t count) const {
  // `count` also limits each read, so bytes past it stay for the next receive.
  return ReceiveWhile([count](const std::string& got) { return got.size() < count; }, count);
}

std::string PtyPair::ReceiveUntil(const std::string& end) const {
  return ReceiveWhile([&end](const std::string& got) { return !got.ends_with(end); });
}

bool PtyPair::NothingToReceive() const {
  pollfd pfd{master_.get(), POLLIN, 0};
  // A zero timeout makes poll a check, not a wait.
  return ::poll(&pfd, 1, 0) == 0;
}

termios PtyPair::LineSettings() const {
  termios settings{};
  if (::tcgetattr(device_.get(), &settings) != 0) ThrowErrno("tcgetattr");
  return settings;
}

// The kernel moves bytes on between its buffers a moment after a write: the line is full
// once it has stayed unwritable for a while.
void PtyPair::FillLine() const {
  // When the line is full, a non-blocking write fails at once instead of hanging. The old flags
  // are restored afterwards.
  const int flags = ::fcntl(device_.get(), F_GETFL);
  ::fcntl(device_.get(), F_SETFL, flags | O_NONBLOCK);
  const std::string chunk(4096, 'f');
  pollfd writable{device_.get(), POLLOUT, 0};
  // Writes until a write fails, then waits up to 100 ms for room. The line counts as full only
  // when no room appears.
  do {
    while (::write(device_.get(), chunk.data(), chunk.size()) > 0) {
    }
  } while (::poll(&writable, 1, 100) > 0);
  ::fcntl(device_.get(), F_SETFL, flags);
}

void PtyPair::Unplug() {
  device_.reset();
  master_.reset();
}

std::string PtyPair::ReceiveWhile(const std::function<bool(const std::string&)>& more,
                                  std::size_t at_most) const {
  std::string got;
  const Deadline deadline = Within(kPatience);
  while (more(got)) {
    pollfd pfd{master_.get(), POLLIN, 0};
    const int timeout = PollTimeout(deadline);
    // A timeout of zero means the shared deadline has passed. When poll returns 0 or -1, the
    // receive ends with what has arrived.
    if (timeout == 0 || ::poll(&pfd, 1, timeout) <= 0) break;
    char buffer[4096];
    // For Receive, this reads at most the bytes still missing. With npos, only the buffer size
    // limits the read.
    const ssize_t n = ::read(master_.get(), buffer, std::min(sizeof buffer, at_most - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

ComPortPty::ComPortPty(int port) : name_("COM" + std::to_string(port)) {
  ::setenv(name_.c_str(), DevicePath().c_str(), 1);
}

ComPortPty::~ComPortPty() {
  ::unsetenv(name_.c_str());
}

void SendPaced(const PtyPair& pty, const std::string& bytes, int baud,
               const std::atomic<bool>& stop, std::size_t burst) {
  // Ten bit-times per byte: at 9600 baud, 10'000'000 / 9600 = 1041 µs per byte, with integer
  // division.
  const auto byte_time = std::chrono::microseconds(10'000'000 / baud);
  const auto start = Clock::now();
  for (std::size_t at = 0; at < bytes.size() && !stop; at += burst) {
    // Each burst starts at a fixed offset from `start`, so a late send does not push back the
    // bursts after it. At 9600 baud with burst 4, a burst starts every 4164 µs.
    std::this_thread::sleep_until(start + byte_time * at);
    pty.Send(bytes.substr(at, burst));
  }
}

}  // namespace testkit
