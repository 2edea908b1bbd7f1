/*
 * Runs a child program through posix_spawn with pipes for its standard streams and a pidfd that
 * turns readable when it exits, and lets a test read its output by lines, wait for its exit or
 * stop it, under deadlines. Each wait goes through Pump, which calls PollOnce until a condition
 * holds; PollOnce feeds pending input, drains stdout and stderr into result_, and reaps the child
 * once its pidfd fires. Finish drains and closes what is left and returns result_; the destructor
 * kills and reaps a child not yet reaped.
 */
#include "tests/kit/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace testkit {
namespace {

using platform::posix::UniqueFd;

constexpr std::size_t kReadChunk = 4096;

[[noreturn]] void ThrowErrno(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

struct Pipe {
  UniqueFd Read;
  UniqueFd Write;
};

Pipe MakePipe() {
  int fds[2];
  // O_CLOEXEC on both ends: the spawn's dup2 gives the child copies on 0 to 2 without the flag,
  // while the originals close at exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) ThrowErrno("pipe2", errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void SetNonBlocking(const UniqueFd& fd) {
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    ThrowErrno("fcntl", errno);
  }
}

// "NAME=value" entries of the inherited environment with `changes` applied.
std::vector<std::string> BuildEnvironment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  for (const auto& [name, value] : changes) {
    const std::string prefix = name + "=";
    // Any earlier entry for the name is removed first, so a change replaces it, and a change with
    // no value only unsets the name.
    std::erase_if(entries, [&](const std::string& e) { return e.starts_with(prefix); });
    if (value) entries.push_back(prefix + *value);
  }
  return entries;
}

std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What the child gets besides its arguments: its standard streams, its folder, and a
// clean start whatever the test runner did to its own process.
class SpawnSettings {
 public:
  SpawnSettings() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
    // A process group of its own, no signal blocked and every signal at its default:
    // ignored signals would otherwise stay ignored across exec.
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    ::posix_spawnattr_setpgroup(&attributes_, 0);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    ::posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  ~SpawnSettings() {
    ::posix_spawnattr_destroy(&attributes_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }

  void Redirect(const UniqueFd& fd, int target) {
    ::posix_spawn_file_actions_adddup2(&actions_, fd.get(), target);
  }
  void InputFromNull() {
    ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  void WorkIn(const std::string& folder) {
    ::posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
  }
  // Last: descriptors the test holds without close-on-exec stay out of the child.
  void CloseTheRest() { ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1); }

  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// A write that the child closing its input cannot turn into a SIGPIPE for the test.
ssize_t WriteWithoutSigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only;
  sigset_t saved_mask;
  sigset_t pending;
  ::sigemptyset(&pipe_only);
  ::sigaddset(&pipe_only, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_only, &saved_mask);
  ::sigpending(&pending);
  // A SIGPIPE already pending belongs to something else: it is left in place and not consumed
  // below.
  const bool was_pending = ::sigismember(&pending, SIGPIPE) == 1;
  const ssize_t written = ::write(fd, data, size);
  const int error = errno;
  // Only a SIGPIPE this write raised is taken off, with a zero-wait sigtimedwait, before the mask
  // is restored; unblocking would otherwise deliver it.
  if (written < 0 && error == EPIPE && !was_pending) {
    const timespec no_wait{0, 0};
    while (::sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  // Restores the write's errno, which the signal calls may have changed, for FeedInput's checks.
  errno = error;
  return written;
}

// Appends what `fd` has now; closes it at the end of output or on an error.
void Drain(UniqueFd& fd, std::string& sink) {
  char buffer[kReadChunk];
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

double Milliseconds(const timeval& time) {
  // E.g. 1 s and 250000 µs give 1250.0 ms.
  return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_usec) / 1000.0;
}

}  // namespace

Process::Process(const std::string& program, const ProcessOptions& options) {
  Start(program, options);
  try {
    // The pidfd polls readable once the child exits, so the exit joins the pipes in one poll; on a
    // failure after spawning, the child's group is killed and the child reaped before rethrowing.
    exited_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    if (!exited_) ThrowErrno("pidfd_open", errno);
    // Non-blocking so that Drain and FeedInput stop at EAGAIN instead of stalling the poll loop.
    for (const UniqueFd* fd : {&stdin_, &stdout_, &stderr_}) {
      if (*fd) SetNonBlocking(*fd);
    }
  } catch (...) {
    Kill(SIGKILL);
    Reap();
    throw;
  }
}

Process::~Process() {
  if (!reaped_) {
    Kill(SIGKILL);
    Reap();
  }
}

void Process::Start(const std::string& program, const ProcessOptions& options) {
  SpawnSettings settings;
  Pipe in;
  // An input pipe only when there is text to send or stdin must stay open; otherwise the child
  // reads /dev/null and sees end of input at once.
  if (options.StdinText || options.KeepStdinOpen) {
    in = MakePipe();
    settings.Redirect(in.Read, STDIN_FILENO);
    pending_input_ = options.StdinText.value_or("");
    keep_stdin_open_ = options.KeepStdinOpen;
  } else {
    settings.InputFromNull();
  }
  Pipe out = MakePipe();
  settings.Redirect(out.Write, STDOUT_FILENO);
  Pipe err;
  if (options.Stderr == ErrorOutput::kCollected) {
    err = MakePipe();
    settings.Redirect(err.Write, STDERR_FILENO);
  } else if (options.Stderr == ErrorOutput::kWithOutput) {
    // Both streams then share the one stdout pipe, so their output interleaves in result_.Stdout;
    // with no redirect the child keeps this process's stderr.
    settings.Redirect(out.Write, STDERR_FILENO);
  }
  if (!options.WorkingDir.empty()) settings.WorkIn(options.WorkingDir);
  // File actions run in order, so the pipe ends already copied onto 0 to 2 survive while their
  // originals above 2 are closed.
  settings.CloseTheRest();

  std::vector<std::string> arg_strings{program};
  arg_strings.insert(arg_strings.end(), options.Args.begin(), options.Args.end());
  std::vector<std::string> env_strings = BuildEnvironment(options.Env);
  const std::vector<char*> argv = NullTerminated(arg_strings);
  const std::vector<char*> envp = NullTerminated(env_strings);

  started_ = Clock::now();
  const int failed = ::posix_spawn(&pid_, program.c_str(), settings.Actions(),
                                   settings.Attributes(), argv.data(), envp.data());
  if (failed != 0) {
    reaped_ = true;  // there is no child
    ThrowErrno("cannot run " + program, failed);
  }
  // The child's ends are its own now; this process keeps the others.
  stdout_ = std::move(out.Read);
  stderr_ = std::move(err.Read);
  // With nothing to write but stdin kept open, the write end is held unpolled at once; otherwise
  // it is polled until FeedInput has written the text. Without an input pipe both stay empty.
  if (pending_input_.empty() && keep_stdin_open_) {
    held_stdin_ = std::move(in.Write);
  } else {
    stdin_ = std::move(in.Write);
  }
}

void Process::Kill(int signal) {
  if (reaped_ || pid_ <= 0) return;
  // The child leads its group from its start; the group falls back to the child alone
  // should it have left it.
  if (::kill(-pid_, signal) != 0) ::kill(pid_, signal);
}

long Process::PeakResidentKiB() const {
  if (reaped_) return -1;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    // VmHWM is the peak resident size in kB: "VmHWM:    2048 kB" gives 2048, as stol stops at the
    // space.
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(line.find_first_of("0123456789")));
  }
  return -1;
}

template <typename Done>
bool Process::Pump(Deadline deadline, Done done) {
  while (!done()) {
    // Nothing open and the child reaped: no event can come, so a condition still false fails at
    // once rather than spinning to the deadline.
    const bool waiting_for_something = stdin_ || stdout_ || stderr_ || !reaped_;
    if (!waiting_for_something) return false;
    const int timeout = PollTimeout(deadline);
    // A zero time-out means the deadline has passed: one poll still collects what is ready, then
    // the condition decides.
    const bool last_look = timeout == 0;
    PollOnce(timeout);
    if (last_look) return done();
  }
  return true;
}

void Process::PollOnce(int timeout_ms) {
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
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == stdin_.get()) FeedInput();
    if (fds[i].fd == stdout_.get()) Drain(stdout_, result_.Stdout);
    if (fds[i].fd == stderr_.get()) Drain(stderr_, result_.Stderr);
    if (fds[i].fd == exited_.get()) Reap();
  }
}

void Process::FeedInput() {
  while (written_ < pending_input_.size()) {
    const ssize_t n = WriteWithoutSigpipe(stdin_.get(), pending_input_.data() + written_,
                                          pending_input_.size() - written_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n < 0) break;  // the child closed its input: the rest is dropped
    written_ += static_cast<std::size_t>(n);
  }
  // Reached once all is written or the write failed: a held stdin stays open for CloseStdin but
  // leaves the poll set, where POLLOUT would fire on every poll.
  if (keep_stdin_open_) {
    held_stdin_ = std::move(stdin_);  // open, but no longer polled
  } else {
    stdin_.reset();  // the end of input for the child
  }
}

void Process::CloseStdin() {
  keep_stdin_open_ = false;
  held_stdin_.reset();
}

void Process::Reap() {
  if (reaped_) return;
  int status = 0;
  rusage usage{};
  pid_t done;
  do {
    done = ::wait4(pid_, &status, 0, &usage);
  } while (done < 0 && errno == EINTR);
  reaped_ = true;
  exited_.reset();
  result_.WallMs = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
  if (done != pid_) return;
  if (WIFEXITED(status)) result_.ExitCode = WEXITSTATUS(status);
  // A normal exit sets ExitCode, a death by signal sets Signal; on Linux ru_maxrss is in KiB.
  if (WIFSIGNALED(status)) result_.Signal = WTERMSIG(status);
  result_.MaxResidentKiB = usage.ru_maxrss;
  result_.CpuMs = Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime);
}

std::optional<std::string> Process::NextLine(Deadline deadline) {
  const std::string& out = result_.Stdout;
  // Pumps until a complete line lies past handed_out_ or stdout has closed; a last line without a
  // newline is never returned here, only ReadToEnd gives it.
  Pump(deadline, [&] { return !stdout_ || out.find('\n', handed_out_) != std::string::npos; });
  const auto newline = out.find('\n', handed_out_);
  if (newline == std::string::npos) return std::nullopt;
  std::string line = out.substr(handed_out_, newline - handed_out_);
  handed_out_ = newline + 1;
  return line;
}

std::optional<std::string> Process::WaitForLine(std::string_view prefix, Deadline deadline) {
  while (auto line = NextLine(deadline)) {
    if (line->starts_with(prefix)) return line;
  }
  return std::nullopt;
}

std::string Process::ReadToEnd(Deadline deadline) {
  Pump(deadline, [this] { return !stdout_; });
  std::string rest = result_.Stdout.substr(handed_out_);
  handed_out_ = result_.Stdout.size();
  return rest;
}

std::optional<int> Process::WaitExit(Deadline deadline) {
  // Nullopt only when the deadline passed with the child unreaped; the child keeps running.
  if (!Pump(deadline, [this] { return reaped_; })) return std::nullopt;
  return result_.Status();
}

ProcessResult Process::Wait(Deadline deadline) {
  // Waits for the exit and for both streams to close, since output can still arrive after the
  // exit; at the deadline the group gets SIGKILL and TimedOut is set.
  if (!Pump(deadline, [this] { return reaped_ && !stdout_ && !stderr_; })) {
    result_.TimedOut = true;
    Kill(SIGKILL);
    Reap();
  }
  return Finish();
}

ProcessResult Process::Stop(int signal, std::chrono::milliseconds grace) {
  if (!reaped_) {
    Kill(signal);
    if (!Pump(Within(grace), [this] { return reaped_; })) {
      Kill(SIGKILL);  // cannot be caught, so the reap that follows is short
      Reap();
    }
  }
  // The streams get their own grace to reach end of output, which can lag the exit, before Finish
  // takes what is left.
  Pump(Within(grace), [this] { return !stdout_ && !stderr_; });
  return Finish();
}

ProcessResult Process::Finish() {
  // The final drains take what is buffered without waiting, then every pipe end is closed, so a
  // second call returns the same result with nothing new.
  Drain(stdout_, result_.Stdout);
  Drain(stderr_, result_.Stderr);
  stdin_.reset();
  held_stdin_.reset();
  stdout_.reset();
  stderr_.reset();
  return result_;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splits on newlines: "a\nb\n" gives {"a", "b"}, "a\n\nb" gives {"a", "", "b"}, and an empty
  // text no lines.
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

ProcessResult RunProcess(const std::string& program, const ProcessOptions& options) {
  Process child(program, options);
  // Throws like the constructor when the program cannot start; otherwise returns at exit, or after
  // SIGKILL at options.Timeout.
  return child.Wait(Within(options.Timeout));
}

}  // namespace testkit
