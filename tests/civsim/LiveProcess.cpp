/*
 * Runs a child with its stdin and stdout on pipes and reads its output line by line, with a
 * deadline on every wait. Start makes two close-on-exec pipes and has posix_spawn dup2 the child's
 * ends onto 0 and 1, with the signal mask and three dispositions reset, then opens a pidfd for the
 * child. ReadMore is the only reader: it fills buffer_, which NextLine, WaitForLine and ReadToEnd
 * drain. WaitExit waits for the child to exit before Reap, Stop escalates from SIGTERM to SIGKILL,
 * and the destructor stops any child that has not been reaped.
 */
#include "tests/civsim/LiveProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace civsim::testkit {
namespace {

// Blocks until `fd` is readable or the deadline passes.
bool WaitReadable(int fd, Deadline deadline) {
  pollfd entry{fd, POLLIN, 0};
  while (true) {
    const int ready = ::poll(&entry, 1, PollTimeout(deadline));
    if (ready > 0) return true;
    // A signal that interrupts poll leads to a retry with the remaining time worked out again; a
    // timeout or any other error counts as not readable.
    if (ready == 0 || errno != EINTR) return false;
  }
}

class SpawnSettings {
 public:
  SpawnSettings() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  ~SpawnSettings() {
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  // The child starts with no signal blocked and the usual dispositions, whatever the
  // test runner did to its own.
  void ResetSignals() {
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored dispositions survive exec, so a SIGPIPE the runner ignores would stay ignored in the
    // child unless it is reset here.
    for (int signal_number : {SIGTERM, SIGINT, SIGPIPE}) sigaddset(&defaults, signal_number);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  void Redirect(int fd, int target) { ::posix_spawn_file_actions_adddup2(&actions_, fd, target); }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

bool MakePipe(UniqueFd& read_end, UniqueFd& write_end) {
  std::array<int, 2> fds{};
  // O_CLOEXEC keeps the parent's pipe ends out of the child; dup2 onto 0 and 1 makes copies
  // without the flag, so only those survive exec.
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

}  // namespace

int PollTimeout(Deadline deadline) {
  // Rounding up makes a deadline 0.4 ms away a 1 ms timeout rather than a zero-timeout poll; a
  // deadline already past gives 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

std::unique_ptr<LiveProcess> LiveProcess::Start(const std::vector<std::string>& argv,
                                                std::string& error) {
  UniqueFd stdin_read, stdin_write, stdout_read, stdout_write;
  if (!MakePipe(stdin_read, stdin_write) || !MakePipe(stdout_read, stdout_write)) {
    error = std::string("pipe: ") + std::strerror(errno);
    return nullptr;
  }
  SpawnSettings settings;
  settings.ResetSignals();
  settings.Redirect(stdin_read.get(), STDIN_FILENO);
  settings.Redirect(stdout_write.get(), STDOUT_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int failed =
      ::posix_spawn(&pid, args[0], settings.Actions(), settings.Attributes(), args.data(), environ);
  if (failed != 0) {
    error = "cannot start " + argv[0] + ": " + std::strerror(failed);
    return nullptr;
  }
  // When the kernel has no pidfd_open the syscall gives -1, and WaitExit takes its path for a
  // missing pidfd when pidfd_ tests false.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  return std::unique_ptr<LiveProcess>(
      new LiveProcess(pid, std::move(pidfd), std::move(stdin_write), std::move(stdout_read)));
}

LiveProcess::LiveProcess(pid_t pid, UniqueFd pidfd, UniqueFd stdin_fd, UniqueFd stdout_fd)
    : pid_(pid),
      pidfd_(std::move(pidfd)),
      stdin_(std::move(stdin_fd)),
      stdout_(std::move(stdout_fd)) {}

LiveProcess::~LiveProcess() {
  if (!status_) Stop();
}

bool LiveProcess::ReadMore(Deadline deadline) {
  if (!stdout_ || !WaitReadable(stdout_.get(), deadline)) return false;
  std::array<char, 4096> chunk{};
  const ssize_t count = ::read(stdout_.get(), chunk.data(), chunk.size());
  // Zero is end of file and an error is handled the same way; after the reset, every later call
  // returns false at once.
  if (count <= 0) {
    stdout_.reset();  // end of output
    return false;
  }
  buffer_.append(chunk.data(), static_cast<std::size_t>(count));
  return true;
}

std::optional<std::string> LiveProcess::NextLine(Deadline deadline) {
  while (true) {
    if (const auto newline = buffer_.find('\n'); newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      // Anything after the newline stays buffered for the next call; a carriage return before the
      // newline stays in the line.
      buffer_.erase(0, newline + 1);
      return line;
    }
    if (!ReadMore(deadline)) return std::nullopt;
  }
}

std::optional<std::string> LiveProcess::WaitForLine(std::string_view prefix, Deadline deadline) {
  while (auto line = NextLine(deadline)) {
    if (line->starts_with(prefix)) return line;
  }
  return std::nullopt;
}

std::string LiveProcess::ReadToEnd(Deadline deadline) {
  while (ReadMore(deadline)) {
  }
  // Includes a last partial line that has no newline, and leaves buffer_ empty.
  return std::exchange(buffer_, {});
}

int LiveProcess::Reap() {
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  // For example, a child killed by SIGTERM (15) reports 143, and a child that calls exit(3)
  // reports 3.
  status_ = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
  return *status_;
}

std::optional<int> LiveProcess::WaitExit(Deadline deadline) {
  if (status_) return status_;
  if (pidfd_ && !WaitReadable(pidfd_.get(), deadline)) return std::nullopt;
  // Without a pidfd (an old kernel) the only exit signal we can block on is the end of
  // its output; the caller escalates to SIGKILL when that does not come.
  if (!pidfd_) {
    while (ReadMore(deadline)) {
    }
    if (stdout_) return std::nullopt;
  }
  return Reap();
}

int LiveProcess::Stop(std::chrono::milliseconds grace) {
  // Once the child is reaped its pid may be reused, so no signal goes out after a status has been
  // recorded.
  if (status_) return *status_;
  ::kill(pid_, SIGTERM);
  if (auto status = WaitExit(Within(grace))) return *status;
  ::kill(pid_, SIGKILL);  // cannot be caught, so the blocking reap that follows is short
  return Reap();
}

}  // namespace civsim::testkit
