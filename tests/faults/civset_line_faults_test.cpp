// civset when the line itself misbehaves: an answer left over from an earlier run, a
// sender that floods the line, a line that takes no more bytes, an adapter pulled out.
// The real program runs against civsim or against a pseudo-terminal the test drives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/civset_run.h"
#include "tests/kit/pty_pair.h"

namespace {

using namespace testkit;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kDone = "Done.\n";
// The two answer waits of a run against a radio that never answers.
constexpr auto kAnswerWaits = 1500ms;
// Starting the program, opening and closing the port, on a loaded machine.
constexpr auto kSlack = 2000ms;

// One error box, as the console shows it: one line on standard error.
int BoxCount(const std::string& stderr_text) {
  int lines = 0;
  for (char c : stderr_text) lines += c == '\n' ? 1 : 0;
  return lines;
}

struct TimedRun {
  ProcessResult Run;
  Clock::duration Took;
};

TimedRun RunTimed(const std::string& port) {
  const auto start = Clock::now();
  ProcessResult run = RunCivset(TypicalArgs(), port);
  return {std::move(run), Clock::now() - start};
}

TEST(LineFaults, AnAnswerLeftOnTheLineByAnEarlierRunIsNotTakenForThisRunsAnswer) {
  // An NG waits in the line's buffer before civset opens the port; the radio then
  // accepts both frames.
  const auto outcome = RunAgainstCivsim({"--leftover-ng"}, TypicalArgs());
  ASSERT_EQ(outcome.Civset.ExitCode, 0) << outcome.Civset.Stderr;
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(outcome.Civset.Stdout)), kOpened + kDone);
  EXPECT_EQ(FramesOf(outcome), (std::vector<std::string>{kFreqFrame, kModeFrame}));
}

TEST(LineFaults, AFloodOfBytesDoesNotKeepTheRunPastItsWaits) {
  // Bytes that are never a frame (no FEh, no jam code), as fast as the line takes them
  // (well above 3 MB/s here), for as long as the run lasts: more than civset can parse.
  PtyPair line;
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    std::string chunk(3000, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i % 0xF0);
    while (!stop) {
      if (::write(line.Master(), chunk.data(), chunk.size()) < 0) break;
    }
  });
  const TimedRun timed = RunTimed(line.DevicePath());
  stop = true;
  // A last read frees a writer blocked on a full line.
  ::fcntl(line.Device(), F_SETFL, O_NONBLOCK);
  char drain[4096];
  while (::read(line.Device(), drain, sizeof drain) > 0) {
  }
  flood.join();

  ASSERT_FALSE(timed.Run.TimedOut);
  EXPECT_EQ(timed.Run.ExitCode, 0) << timed.Run.Stderr;
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(timed.Run.Stdout)), kOpened + kTimeoutLine + kDone);
  EXPECT_LT(timed.Took, kAnswerWaits + kSlack);
}

TEST(LineFaults, ALineThatTakesNoMoreBytesFailsTheRunOnceAndQuickly) {
  // The far end never reads, and the line is already full with what went before.
  PtyPair line;
  line.FillLine();

  const TimedRun timed = RunTimed(line.DevicePath());
  ASSERT_FALSE(timed.Run.TimedOut);
  EXPECT_EQ(timed.Run.ExitCode, 0) << timed.Run.Stderr;
  EXPECT_EQ(WithoutReceiveEvents(AfterBanner(timed.Run.Stdout)), kOpened + kTimeoutLine + kDone);
  EXPECT_EQ(timed.Run.Stderr, "The semaphore timeout period has expired.\n");
  // Not the component's ten-second write time-out for each frame.
  EXPECT_LT(timed.Took, kAnswerWaits + kSlack);
}

TEST(LineFaults, AnAdapterPulledOutMidRunIsReportedOnce) {
  // civsim closes its pseudo-terminal once the set-frequency frame is in: the event wait,
  // the next write and the status queries all meet the lost device.
  const auto outcome = RunAgainstCivsim({"--hangup-after", "1"}, TypicalArgs());
  EXPECT_EQ(outcome.Civset.ExitCode, 0);
  EXPECT_EQ(BoxCount(outcome.Civset.Stderr), 1) << outcome.Civset.Stderr;
}

}  // namespace
