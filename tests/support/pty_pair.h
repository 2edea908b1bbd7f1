// A pseudo-terminal pair for tests: a serial line (or a user's terminal) without hardware.
// The test plays the far end on the master side; the device side stays open here too,
// to read the line settings back and to fill the line. ComPortPty also makes the device
// COM<n> for the platform layer. Every wait has a deadline.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "platform/posix/terminal/unique_fd.h"

namespace testsupport {

class PtyPair {
 public:
  static constexpr auto kPatience = std::chrono::seconds(5);  // bound of every wait

  PtyPair() {
    int master_fd = -1;
    int device_fd = -1;
    EXPECT_EQ(::openpty(&master_fd, &device_fd, nullptr, nullptr, nullptr), 0);
    master_.reset(master_fd);
    device_.reset(device_fd);
    ::fcntl(master_fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(device_fd, F_SETFD, FD_CLOEXEC);
    // Raw already, so that bytes sent before a port opens it arrive unchanged.
    termios raw{};
    ::tcgetattr(device_fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(device_fd, TCSANOW, &raw);
    path_ = ::ttyname(device_fd);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& DevicePath() const { return path_; }
  int Master() const { return master_.get(); }
  int Device() const { return device_.get(); }

  // What the far end sends.
  void Send(const std::string& bytes) const {
    ASSERT_EQ(::write(master_.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }

  // What the far end has received, until `count` bytes (no more) or the deadline.
  std::string Receive(std::size_t count) const {
    return ReceiveWhile([count](const std::string& got) { return got.size() < count; }, count);
  }

  // What the far end has received, until it ends with `end` or the deadline.
  std::string ReceiveUntil(const std::string& end) const {
    return ReceiveWhile([&end](const std::string& got) {
      return got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0;
    });
  }

  // True when nothing the device side wrote is waiting at the far end.
  bool NothingToReceive() const {
    pollfd pfd{master_.get(), POLLIN, 0};
    return ::poll(&pfd, 1, 0) == 0;
  }

  termios LineSettings() const {
    termios settings{};
    EXPECT_EQ(::tcgetattr(device_.get(), &settings), 0);
    return settings;
  }

  // Fills the line towards the far end, which does not read, until it takes no more. The
  // kernel moves bytes on between its buffers a moment after a write: the line is full
  // once it has stayed unwritable for a while.
  void FillLine() const {
    const int flags = ::fcntl(device_.get(), F_GETFL);
    ::fcntl(device_.get(), F_SETFL, flags | O_NONBLOCK);
    const std::string chunk(4096, 'f');
    pollfd writable{device_.get(), POLLOUT, 0};
    do {
      while (::write(device_.get(), chunk.data(), chunk.size()) > 0) {
      }
    } while (::poll(&writable, 1, 100) > 0);
    ::fcntl(device_.get(), F_SETFL, flags);
  }

  // The device goes away, as a USB adapter being unplugged.
  void Unplug() {
    device_.reset();
    master_.reset();
  }

 private:
  std::string ReceiveWhile(const std::function<bool(const std::string&)>& more,
                           std::size_t at_most = std::string::npos) const {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (more(got)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd pfd{master_.get(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t n =
          ::read(master_.get(), buffer, std::min(sizeof buffer, at_most - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  platform::posix::UniqueFd master_;
  platform::posix::UniqueFd device_;
  std::string path_;
};

// A pseudo-terminal that the platform layer opens as COM<port> (through the environment
// variable COM<port>, for the pair's life).
class ComPortPty : public PtyPair {
 public:
  explicit ComPortPty(int port) : name_("COM" + std::to_string(port)) {
    ::setenv(name_.c_str(), DevicePath().c_str(), 1);
  }
  ~ComPortPty() { ::unsetenv(name_.c_str()); }

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace testsupport
