// The console error box, with standard input and standard error swapped for a pipe or a
// pseudo-terminal for the length of a test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "platform/posix/terminal/unique_fd.h"
#include "platform/runtime/vcl.h"
#include "tests/kit/pty_pair.h"

namespace {

using Fd = platform::posix::UniqueFd;

// Puts `replacement` in place of descriptor `target` until destroyed.
class Redirect {
 public:
  Redirect(int target, int replacement) : target_(target), saved_(dup(target)) {
    dup2(replacement, target_);
  }
  ~Redirect() { dup2(saved_.get(), target_); }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int target_;
  Fd saved_;
};

// Standard error captured in a pipe.
class CapturedStderr {
 public:
  CapturedStderr() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    read_end_ = std::make_unique<Fd>(fds[0]);
    write_end_ = std::make_unique<Fd>(fds[1]);
    redirect_ = std::make_unique<Redirect>(STDERR_FILENO, fds[1]);
  }
  // What was written so far.
  std::string Text() const {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(read_end_->get(), buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
  }

 private:
  std::unique_ptr<Fd> read_end_;
  std::unique_ptr<Fd> write_end_;
  std::unique_ptr<Redirect> redirect_;
};

TEST(ConsoleErrorBox, WithoutATerminalPrintsOneLineAndDoesNotWait) {
  const Fd null_input(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const Redirect input(STDIN_FILENO, null_input.get());
  const CapturedStderr captured;
  vcl::ShowErrorBox("first\r\nsecond");
  EXPECT_EQ(captured.Text(), "first  second\n");
}

TEST(ConsoleErrorBox, StartsALineOfItsOwnOnlyWhereItWouldRunOnInAnOpenOutputLine) {
  struct Case {
    const char* name;
    bool LineOpen;
    bool OutputWithTheBox;  // standard output goes where the box goes
    const char* TraceLine;  // written to StandardErrorLines() before the box, if any
    std::string Expected;
  };
  const Case cases[] = {
      {"open line, same place", true, true, nullptr, "\nAccess is denied.\n"},
      {"open line, output elsewhere", true, false, nullptr, "Access is denied.\n"},
      {"no open line", false, true, nullptr, "Access is denied.\n"},
      // One line break before the first line of either.
      {"a trace line first", true, true, "+0 ms open COM1",
       "\n+0 ms open COM1\nAccess is denied.\n"},
      {"a trace line, output elsewhere", true, false, "+0 ms open COM1",
       "+0 ms open COM1\nAccess is denied.\n"},
      {"a trace line, no open line", false, true, "+0 ms open COM1",
       "+0 ms open COM1\nAccess is denied.\n"},
  };
  const Fd null_input(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const Redirect input(STDIN_FILENO, null_input.get());
  for (const Case& c : cases) {
    const CapturedStderr captured;
    {  // standard output redirected only here, so that test failures show
      const Fd output(c.OutputWithTheBox ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY));
      const Redirect redirected_output(STDOUT_FILENO, output.get());
      std::optional<vcl::TOpenOutputLine> line;
      if (c.LineOpen) line.emplace();
      if (c.TraceLine != nullptr) vcl::StandardErrorLines() << c.TraceLine << std::endl;
      vcl::ShowErrorBox("Access is denied.");
    }
    EXPECT_EQ(captured.Text(), c.Expected) << c.name;
  }
}

TEST(ConsoleErrorBox, InLineModeIsOneLineEvenAtATerminal) {
  const testkit::PtyPair terminal;
  const Redirect input(STDIN_FILENO, terminal.Device());
  const CapturedStderr captured;
  vcl::SetErrorBoxMode(vcl::TErrorBoxMode::Line);
  // Nobody presses Return: the box must not wait for it.
  vcl::ShowErrorBox("Access is denied.");
  vcl::ShowErrorBox("The port is not active");
  vcl::SetErrorBoxMode(vcl::TErrorBoxMode::Modal);
  EXPECT_EQ(captured.Text(), "Access is denied.\nThe port is not active\n");
}

// A thread that hands one call to the main thread.
class OneHandOver : public vcl::TThread {
 public:
  explicit OneHandOver(std::function<void()> call) : call_(std::move(call)) {}

 protected:
  void Execute() override { Synchronize(call_); }

 private:
  std::function<void()> call_;
};

TEST(ConsoleErrorBox, AtATerminalServesHandOversUntilReturn) {
  const testkit::PtyPair terminal;
  const Redirect input(STDIN_FILENO, terminal.Device());
  const CapturedStderr captured;

  // The handed-over call presses Return: the box can only close if it runs the call.
  std::atomic<bool> ran{false};
  OneHandOver typist([&] {
    ran = true;
    ASSERT_EQ(write(terminal.Master(), "ok\n", 3), 3);
  });
  // Should the box not serve the call, this presses Return after a while instead.
  std::mutex mutex;
  std::condition_variable cancelled;
  bool box_closed = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!cancelled.wait_for(lock, std::chrono::seconds(5), [&] { return box_closed; })) {
      [[maybe_unused]] const ssize_t n = write(terminal.Master(), "\n", 1);
    }
  });

  typist.Resume();
  vcl::ShowErrorBox("The port is not active");
  {
    std::lock_guard lock(mutex);
    box_closed = true;
  }
  cancelled.notify_all();
  watchdog.join();
  typist.Terminate();

  EXPECT_TRUE(ran);
  EXPECT_EQ(captured.Text(), "The port is not active\n");
}

}  // namespace
