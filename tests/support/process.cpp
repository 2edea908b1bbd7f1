/*
 * Runs a program as a child process with pipes for its standard streams, feeds it input, collects
 * its output until a deadline and records how it ended. The Impl constructor forks, the child goes
 * through ExecChild, and the parent learns through a close-on-exec status pipe whether exec worked
 * before it opens a pidfd for the child's exit. Wait then repeats PollOnce, which feeds stdin,
 * drains stdout and stderr, and reaps when the pidfd is readable, until both output pipes are
 * closed and the child is reaped. Once reaped_ is set, Kill and Reap do nothing, so a pid that may
 * have been reused is never signalled or waited on.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/posix/terminal/unique_fd.h"

// The inherited environment that BuildEnvironment copies before applying the changes.
extern char** environ;

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// Exit status of a child whose setup or exec failed; the actual errno travels through the status
// pipe.
constexpr int kExecFailedStatus = 127;
constexpr std::size_t kReadChunk = 4096;

using platform::posix::UniqueFd;

// The message is the label, a colon, then the strerror text of `error`.
[[noreturn]] void ThrowErrno(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

struct Pipe {
  UniqueFd Read;
  UniqueFd Write;
};

// Both ends are close-on-exec: only what ExecChild dup2's onto descriptors 0 to 2 reaches the
// program, and the status pipe's write end closes at a successful exec.
Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) ThrowErrno("pipe2", errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Non-blocking, so Drain and FeedInput stop on EAGAIN instead of stalling the poll loop.
void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) ThrowErrno("fcntl", errno);
}

// Rounds up, so a deadline 0.4 ms away gives 1 ms rather than a busy 0; a passed deadline gives 0,
// and the clamp keeps far deadlines within int.
int MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1'000'000'000));
}

// "NAME=value" entries of the inherited environment with `changes` applied.
std::vector<std::string> BuildEnvironment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  // Applied in order, so a later change to the same name wins; a nullopt value only removes.
  // Matching on "NAME=" keeps a change to COM1 from touching COM10.
  for (const auto& [name, value] : changes) {
    const std::string prefix = name + "=";
    std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
    if (value) entries.push_back(prefix + *value);
  }
  return entries;
}

// The pointers point into `strings`, which must outlive them unchanged; the trailing nullptr is
// what execve expects.
std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Between fork and exec only async-signal-safe calls are allowed. A failure is written
// as its errno to `status_fd`, whose close on exec tells the parent that exec succeeded.
[[noreturn]] void ExecChild(const char* program, char* const argv[], char* const envp[],
                            const char* working_dir, int stdin_fd, int stdout_fd, int stderr_fd,
                            int status_fd) {
  ::setpgid(0, 0);
  // Ignored signals stay ignored across exec: give the child the default handling.
  ::signal(SIGPIPE, SIG_DFL);
  // A blocked signal mask survives fork and exec, so it is cleared for the program.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // dup2 leaves the copies without close-on-exec, which is how the pipe ends survive exec as
  // descriptors 0 to 2.
  bool ok = ::dup2(stdin_fd, STDIN_FILENO) >= 0 && ::dup2(stdout_fd, STDOUT_FILENO) >= 0 &&
            ::dup2(stderr_fd, STDERR_FILENO) >= 0;
  // Descriptors the test process holds without close-on-exec stay out of the child.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  // An empty working directory keeps the test's current one.
  if (ok && working_dir[0] != '\0') ok = ::chdir(working_dir) == 0;
  if (ok) ::execve(program, argv, envp);
  // The errno of whichever of dup2, chdir or execve failed; AwaitExec reads it from the other end.
  const int error = errno;
  [[maybe_unused]] const auto written = ::write(status_fd, &error, sizeof error);
  ::_exit(kExecFailedStatus);
}

// A write that the child closing its input cannot turn into a SIGPIPE for the test.
ssize_t WriteWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only;
  sigset_t saved_mask;
  sigset_t pending;
  ::sigemptyset(&pipe_only);
  ::sigaddset(&pipe_only, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_only, &saved_mask);
  ::sigpending(&pending);
  // A SIGPIPE that was already pending stays pending; only one raised by this write is taken away
  // below.
  const bool was_pending = ::sigismember(&pending, SIGPIPE) == 1;
  const ssize_t written = ::write(fd, data, size);
  const int error = errno;
  if (written < 0 && error == EPIPE && !was_pending) {
    const timespec no_wait{0, 0};
    // A zero timeout only consumes the pending signal; EINTR retries.
    while (::sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  // The signal calls may change errno, so the write's error is put back for the caller.
  errno = error;
  return written;
}

// Appends what `fd` has now; closes it at end of file or on an error.
void Drain(UniqueFd& fd, std::string& sink) {
  char buffer[kReadChunk];
  // EAGAIN leaves the descriptor open and polled; end of file or any other error resets it, which
  // also ends the loop.
  while (fd) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      sink.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      fd.reset();
    }
  }
}

}  // namespace

class ChildProcess::Impl {
 public:
  Impl(const std::string& program, const ProcessOptions& options) {
    Pipe in = MakePipe();
    Pipe out = MakePipe();
    Pipe err = MakePipe();
    Pipe status = MakePipe();
    UniqueFd child_stdin;
    // Without input to send, stdin is /dev/null, so the program reads end of file at once; the
    // unused input pipe closes when the constructor returns.
    if (options.StdinText || options.KeepStdinOpen) {
      child_stdin = std::move(in.Read);
      stdin_ = std::move(in.Write);
      pending_input_ = options.StdinText.value_or("");
      keep_stdin_open_ = options.KeepStdinOpen;
    } else {
      child_stdin = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
      if (!child_stdin) ThrowErrno("open /dev/null", errno);
    }

    std::vector<std::string> arg_strings{program};
    arg_strings.insert(arg_strings.end(), options.Args.begin(), options.Args.end());
    std::vector<std::string> env_strings = BuildEnvironment(options.Env);
    // Built before fork, so the child needs no allocation before exec.
    const std::vector<char*> argv = NullTerminated(arg_strings);
    const std::vector<char*> envp = NullTerminated(env_strings);

    pid_ = ::fork();
    if (pid_ < 0) ThrowErrno("fork", errno);
    if (pid_ == 0) {
      ExecChild(program.c_str(), argv.data(), envp.data(), options.WorkingDir.c_str(),
                child_stdin.get(), out.Write.get(), err.Write.get(), status.Write.get());
    }
    ::setpgid(pid_, pid_);  // also here, so that Kill() cannot race the child's own call
    // The parent's write ends go first: the status pipe can then report end of file once the
    // child's copy closes at exec, and the output pipes once every writer has ended.
    status.Write.reset();
    out.Write.reset();
    err.Write.reset();
    stdout_ = std::move(out.Read);
    stderr_ = std::move(err.Read);

    try {
      FinishStart(program, status.Read.get(), Clock::now() + options.Timeout);
    } catch (...) {
      // A failed start kills and reaps the child before rethrowing, so no zombie is left behind.
      Kill(SIGKILL);
      Reap();
      throw;
    }
  }

  ~Impl() {
    if (!reaped_) {
      Kill(SIGKILL);
      Reap();
    }
  }

  pid_t Pid() const { return pid_; }

  // The negative pid reaches the whole group the child leads, including processes it started.
  void Kill(int signal) {
    if (reaped_) return;
    ::kill(-pid_, signal);
    ::kill(pid_, signal);
  }

  ProcessResult Wait(Clock::time_point deadline) {
    // Continues while either output pipe is open or the child is not yet reaped.
    while (stdout_ || stderr_ || !reaped_) {
      if (Clock::now() >= deadline) {
        result_.TimedOut = true;
        Kill(SIGKILL);
        Reap();
        // After the kill, a last non-blocking drain keeps whatever output was already buffered.
        Drain(stdout_, result_.Stdout);
        Drain(stderr_, result_.Stderr);
        break;
      }
      PollOnce(MillisecondsUntil(deadline));
    }
    stdin_.reset();
    held_stdin_.reset();
    stdout_.reset();
    stderr_.reset();
    return std::move(result_);
  }

 private:
  void FinishStart(const std::string& program, int status_fd, Clock::time_point deadline) {
    const int exec_error = AwaitExec(status_fd, deadline);
    if (exec_error != 0) ThrowErrno("cannot run " + program, exec_error);
    // Readable once the child exits, so the exit can be polled along with the pipes.
    exited_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    if (!exited_) ThrowErrno("pidfd_open", errno);
    for (const UniqueFd* fd : {&stdin_, &stdout_, &stderr_}) {
      if (*fd) SetNonBlocking(fd->get());
    }
  }

  // Blocks until the child has exec'd (0) or reported why it could not (an errno).
  int AwaitExec(int status_fd, Clock::time_point deadline) {
    pollfd waiting{status_fd, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&waiting, 1, MillisecondsUntil(deadline));
    } while (ready < 0 && errno == EINTR);
    // A time-out becomes ETIMEDOUT, which makes FinishStart throw and the constructor kill the
    // child.
    if (ready <= 0) return ready == 0 ? ETIMEDOUT : errno;
    int error = 0;
    ssize_t n;
    do {
      n = ::read(status_fd, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    // A read of 0 is end of file: the write end closed at exec, so exec succeeded.
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
  }

  void PollOnce(int timeout_ms) {
    // At most four: stdin, stdout, stderr and the exit pidfd.
    pollfd fds[4];
    nfds_t count = 0;
    const auto add = [&](const UniqueFd& fd, short events) {
      if (fd) fds[count++] = pollfd{fd.get(), events, 0};
    };
    add(stdin_, POLLOUT);
    add(stdout_, POLLIN);
    add(stderr_, POLLIN);
    if (!reaped_) add(exited_, POLLIN);
    if (::poll(fds, count, timeout_ms) <= 0) return;  // time-out or EINTR: the caller loops
    for (nfds_t i = 0; i < count; ++i) {
      // Any event, including POLLHUP or POLLERR, is handled by reading or writing, which then ends
      // in end of file, an error or a close.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == stdin_.get()) FeedInput();
      if (fds[i].fd == stdout_.get()) Drain(stdout_, result_.Stdout);
      if (fds[i].fd == stderr_.get()) Drain(stderr_, result_.Stderr);
      if (fds[i].fd == exited_.get()) Reap();
    }
  }

  void FeedInput() {
    // EAGAIN returns with stdin still polled; once everything is written, or the write fails,
    // stdin leaves the poll set.
    while (written_ < pending_input_.size()) {
      const ssize_t n = WriteWithoutSigpipe(stdin_.get(), pending_input_.data() + written_,
                                            pending_input_.size() - written_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n < 0) break;  // the child closed its input: the rest is dropped
      written_ += static_cast<std::size_t>(n);
    }
    if (keep_stdin_open_) {
      held_stdin_ = std::move(stdin_);  // open, but no longer polled
    } else {
      stdin_.reset();  // end of input for the child
    }
  }

  // Called when the pidfd is readable or after a SIGKILL, so the blocking wait4 returns promptly.
  void Reap() {
    if (reaped_) return;
    int status = 0;
    rusage usage{};
    pid_t done;
    do {
      done = ::wait4(pid_, &status, 0, &usage);
    } while (done < 0 && errno == EINTR);
    // Set even if wait4 failed, so the child is never waited on twice.
    reaped_ = true;
    exited_.reset();
    if (done != pid_) return;
    if (WIFEXITED(status)) result_.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.Signal = WTERMSIG(status);
    // ru_maxrss is given in kilobytes on Linux.
    result_.MaxResidentKiB = usage.ru_maxrss;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  UniqueFd stdin_;
  UniqueFd held_stdin_;  // KeepStdinOpen: all input written, the pipe still open
  bool keep_stdin_open_ = false;
  UniqueFd stdout_;
  UniqueFd stderr_;
  UniqueFd exited_;  // readable once the child has ended
  std::string pending_input_;
  std::size_t written_ = 0;
  ProcessResult result_;
};

ChildProcess::ChildProcess(const std::string& program, const ProcessOptions& options)
    : impl_(std::make_unique<Impl>(program, options)) {}

ChildProcess::~ChildProcess() = default;

pid_t ChildProcess::Pid() const {
  return impl_->Pid();
}

ProcessResult ChildProcess::Wait(std::chrono::steady_clock::time_point deadline) {
  return impl_->Wait(deadline);
}

void ChildProcess::Kill(int signal) {
  impl_->Kill(signal);
}

// Timeout bounds the start and then, measured afresh, the wait: with 5 s, a child that takes 4 s
// to exec may run until 9 s after the call.
ProcessResult RunProcess(const std::string& program, const ProcessOptions& options) {
  ChildProcess child(program, options);
  return child.Wait(Clock::now() + options.Timeout);
}

}  // namespace testsupport
