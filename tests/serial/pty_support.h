// What the component's tests share: a pseudo-terminal standing in for a COM port, the
// error box captured, and waits that serve hand-overs with a deadline.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "platform/runtime/vcl.h"

namespace serial_test {

using Clock = std::chrono::steady_clock;
inline constexpr auto kPatience = std::chrono::seconds(5);  // bound of every wait that must end

using Fd = platform::posix::UniqueFd;

// A pseudo-terminal pair with COM<port> pointing at its slave. The test plays the device
// on the master side; the slave stays open here too, to read the line settings back.
class Pty {
 public:
  explicit Pty(int port) : name_("COM" + std::to_string(port)) {
    int master_fd = -1;
    int slave_fd = -1;
    EXPECT_EQ(openpty(&master_fd, &slave_fd, nullptr, nullptr, nullptr), 0);
    master_ = std::make_unique<Fd>(master_fd);
    slave_ = std::make_unique<Fd>(slave_fd);
    fcntl(master_fd, F_SETFD, FD_CLOEXEC);
    fcntl(slave_fd, F_SETFD, FD_CLOEXEC);
    path_ = ttyname(slave_fd);
    setenv(name_.c_str(), path_.c_str(), 1);
  }
  ~Pty() { unsetenv(name_.c_str()); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // What the device sends.
  void Send(const std::string& bytes) const {
    ASSERT_EQ(write(master_->get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }

  // What the device has received, until `count` bytes or the deadline.
  std::string Receive(std::size_t count) const {
    return ReceiveWhile([count](const std::string& got) { return got.size() < count; });
  }

  // What the device has received, until it ends with `end` or the deadline.
  std::string ReceiveUntil(const std::string& end) const {
    return ReceiveWhile([&end](const std::string& got) {
      return got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0;
    });
  }

  // True when nothing the program wrote is waiting to be received.
  bool NothingToReceive() const {
    pollfd pfd{master_->get(), POLLIN, 0};
    return poll(&pfd, 1, 0) == 0;
  }

  termios LineSettings() const {
    termios settings{};
    EXPECT_EQ(tcgetattr(slave_->get(), &settings), 0);
    return settings;
  }

  // The device goes away, as a USB adapter being unplugged.
  void Unplug() {
    slave_->reset();
    master_->reset();
  }

 private:
  std::string ReceiveWhile(const std::function<bool(const std::string&)>& more) const {
    std::string got;
    const auto deadline = Clock::now() + kPatience;
    while (more(got)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd pfd{master_->get(), POLLIN, 0};
      if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t n = read(master_->get(), buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  std::string name_;
  std::string path_;
  std::unique_ptr<Fd> master_;
  std::unique_ptr<Fd> slave_;
};

// Takes the error boxes' texts instead of showing them.
class BoxRecorder {
 public:
  BoxRecorder()
      : previous_(vcl::SetErrorBoxSink([this](const std::string& text) {
          EXPECT_TRUE(vcl::Application::OnMainThread());
          texts_.push_back(text);
        })) {}
  ~BoxRecorder() { vcl::SetErrorBoxSink(previous_); }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  const std::vector<std::string>& texts() const { return texts_; }

 private:
  vcl::ErrorBoxSink previous_;
  std::vector<std::string> texts_;
};

// Serves hand-overs until `done` holds; false when the patience ran out first.
inline bool WaitUntil(const std::function<bool()>& done) {
  return vcl::Application::WaitForHandOver(Clock::now() + kPatience, done);
}

// Entries of a /proc folder: the open descriptors or the threads of this process.
inline int CountEntries(const char* folder) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

}  // namespace serial_test
