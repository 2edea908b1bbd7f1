// What the benchmarks share: started programs with their output, timing and resources,
// civsim on a pseudo-terminal, and the rows of bench/run.sh's table.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The parent's own environment. Child appends it after the extra entries, so a spawned program
// sees both.
extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// Owns both ends of a pipe, opened close-on-exec so a spawned program keeps only the ends that are
// dup2'ed onto its standard streams. If pipe2 fails it only prints the error, and both ends stay
// -1.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_.data(), O_CLOEXEC) != 0) std::perror("pipe2");
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int ReadEnd() const { return fds_[0]; }
  int WriteEnd() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

 private:
  // Resetting to -1 makes a second close, for example from the destructor after CloseWrite(), do
  // nothing.
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  std::array<int, 2> fds_{-1, -1};
};

// status is the exit code, or 128 plus the signal number when a signal killed the program; it
// stays -1 until Wait fills it.
struct Finished {
  int status = -1;
  double wall_ms = 0;
  double cpu_ms = 0;  // user + system
  long max_rss_kb = -1;
  std::string output;
};

enum class Input { kEmpty, kHeld };

// A started program with standard output on a pipe. Its standard input is /dev/null, or
// a pipe held open until CloseStdin().
class Child {
 public:
  // The file actions run in the child only. Standard error is not redirected, so it goes wherever
  // the parent's does.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra,
        Input input = Input::kEmpty) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (input == Input::kHeld) {
      ::posix_spawn_file_actions_adddup2(&actions, in_.ReadEnd(), STDIN_FILENO);
    } else {
      ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    ::posix_spawn_file_actions_adddup2(&actions, out_.WriteEnd(), STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // Extra entries come before every inherited one.
    std::vector<std::string> env_strings(env_extra);
    for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& entry : env_strings) env.push_back(entry.data());
    env.push_back(nullptr);
    // Taken before the spawn, so wall_ms includes the spawn itself.
    started_ = Clock::now();
    // args[0] is used as a path with no PATH search. On failure pid_ stays -1, Started() is false,
    // and Wait must not be called.
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end, or reads would never see end of file and
    // Wait would block for ever.
    out_.CloseWrite();
    in_.CloseRead();
    // With /dev/null as input the held pipe is unused, so both ends go.
    if (input == Input::kEmpty) in_.CloseWrite();
  }
  // A child that was never waited for is killed and reaped here, so none outlives its owner.
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of output, waiting at most `timeout`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (buffer_.find('\n', line_start_) == std::string::npos) {
      // Rounded up so that 0.4 ms left still polls for 1 ms instead of 0.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd entry{out_.ReadEnd(), POLLIN, 0};
      // Gives up on timeout, on a poll error or at end of output. A partial line stays in buffer_
      // for the next call.
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0 ||
          !ReadSome()) {
        return std::nullopt;
      }
    }
    const auto newline = buffer_.find('\n', line_start_);
    std::string line = buffer_.substr(line_start_, newline - line_start_);
    // buffer_ is never trimmed, so Wait still returns every line, including those already read
    // here.
    line_start_ = newline + 1;
    return line;
  }

  // The peak resident memory of the running program since it started (VmHWM). Read while
  // it runs: a child's ru_maxrss also counts the image of the process that spawned it.
  long PeakRssKb() const {
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid_) + "/status").c_str(), "r");
    if (status == nullptr) return -1;
    long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    }
    std::fclose(status);
    return kb;
  }

  void CloseStdin() { in_.CloseWrite(); }

  // Reads the output to its end and reaps the child.
  Finished Wait() {
    // The output is drained before reaping; a child blocked writing to a full pipe would otherwise
    // never exit.
    while (ReadSome()) {
    }
    Finished result;
    int raw = 0;
    rusage usage{};
    while (::wait4(pid_, &raw, 0, &usage) < 0 && errno == EINTR) {
    }
    result.wall_ms = Ms(Clock::now() - started_).count();
    pid_ = -1;
    // For example, SIGKILL (9) from the destructor gives 137.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    result.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
    result.output = std::move(buffer_);
    return result;
  }

  // Only signals; the caller still calls Wait to reap the child and collect its output.
  void Stop() { ::kill(pid_, SIGTERM); }
  bool Started() const { return pid_ > 0; }

 private:
  bool ReadSome() {
    char chunk[4096];
    const ssize_t n = ::read(out_.ReadEnd(), chunk, sizeof chunk);
    // EINTR counts as progress so callers retry; end of file and other errors return false.
    if (n <= 0) return n < 0 && errno == EINTR;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  Pipe in_;
  Pipe out_;
  pid_t pid_ = -1;
  Clock::time_point started_;
  std::string buffer_;  // all output so far
  std::size_t line_start_ = 0;
};

// civsim with `args`; its line's path once it listens.
struct Radio {
  std::unique_ptr<Child> process;
  std::string path;
};

// Expects civsim's first line within 5 s. Otherwise it returns nullopt, and the Child's destructor
// kills the process.
inline std::optional<Radio> StartCivsim(const std::vector<std::string>& args) {
  std::vector<std::string> argv{CIVSIM_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  Radio radio{std::make_unique<Child>(argv, std::vector<std::string>{}), {}};
  const std::string prefix = "civsim: listening on ";
  const auto first = radio.process->ReadLine(std::chrono::seconds(5));
  if (!radio.process->Started() || !first || !first->starts_with(prefix)) return std::nullopt;
  radio.path = first->substr(prefix.size());
  return radio;
}

// Needs at least one value. With an even count it takes the upper middle: {1, 2, 3, 4} gives 3.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// 12.34 with "ms" gives "12.3 ms".
inline std::string Fixed(double value, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %s", value, unit);
  return text;
}

inline void Row(const std::string& what, const std::string& result, const std::string& goal,
                bool met) {
  std::printf("%s\t%s\t%s\t%s\n", what.c_str(), result.c_str(), goal.c_str(), met ? "yes" : "NO");
}

}  // namespace bench
