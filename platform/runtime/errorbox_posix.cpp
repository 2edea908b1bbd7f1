// The error box of a console program: the text on standard error, acknowledged by Return
// when a user sits at a terminal. Scripts (standard input not a terminal) are not held up.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/runtime/handover.h"
#include "platform/runtime/vcl.h"

namespace vcl::detail {
namespace {

// An eventfd that the hand-over queue signals while the box is open.
class WakeFd {
 public:
  WakeFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~WakeFd() {
    if (fd_ >= 0) close(fd_);
  }
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  int fd() const { return fd_; }
  void Signal() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
  }
  void Drain() const {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t got = read(fd_, &count, sizeof count);
  }

 private:
  int fd_;
};

// Routes the queue's wake-ups to the eventfd for as long as it lives.
class WakeHookScope {
 public:
  explicit WakeHookScope(const WakeFd& wake)
      : previous_(HandOverQueue::Instance().SetWakeHook([&wake] { wake.Signal(); })) {}
  ~WakeHookScope() { HandOverQueue::Instance().SetWakeHook(std::move(previous_)); }
  WakeHookScope(const WakeHookScope&) = delete;
  WakeHookScope& operator=(const WakeHookScope&) = delete;

 private:
  std::function<void()> previous_;
};

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads one byte of standard input; true when it ends the box (Return, end of input or
// an error). One byte per wake-up, so that the read never blocks.
bool ReadEndsBox() {
  char c;
  const ssize_t n = read(STDIN_FILENO, &c, 1);
  if (n == 1) return c == '\n';
  return n == 0 || (errno != EINTR && errno != EAGAIN);
}

void WaitForReturn() {
  const WakeFd wake;
  if (wake.fd() < 0) return;
  const WakeHookScope hook(wake);
  HandOverQueue::Instance().RunPending();
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) {
      wake.Drain();
      HandOverQueue::Instance().RunPending();
    }
    if (fds[0].revents != 0 && ReadEndsBox()) return;
  }
}

// Whether two descriptors write to the same place: the same file, pipe or terminal.
bool SameDestination(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (::fstat(a, &first) != 0 || ::fstat(b, &second) != 0) return false;
  if (first.st_dev == second.st_dev && first.st_ino == second.st_ino) return true;
  // One terminal reached through two device nodes.
  return S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

}  // namespace

const bool kPlatformErrorBoxIsALine = true;

void WritePlatformErrorLine(const std::string& text) {
  std::string line = text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  WriteAll(STDERR_FILENO, line + "\n");
}

void EndOutputLineOnStandardError() {
  if (SameDestination(STDOUT_FILENO, STDERR_FILENO)) WriteAll(STDERR_FILENO, "\n");
}

void ShowPlatformErrorBox(const std::string& text) {
  WritePlatformErrorLine(text);
  if (isatty(STDIN_FILENO)) WaitForReturn();
}

}  // namespace vcl::detail
