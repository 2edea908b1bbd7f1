// The run sequence in this process, its output taken from the stream it is given: against
// civsim's core serving a pseudo-terminal on a thread, and against a radio the test plays
// itself where the timing on the line matters.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/run.h"
#include "platform/posix/terminal/unique_fd.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/pty_pair.h"
#include "tools/civsim/Line.h"
#include "tools/civsim/Options.h"
#include "tools/civsim/Simulator.h"

namespace {

using namespace testkit;

// -c:1 -b:9600 -f:14195 -m:U -i:2 -r:IC-756Pro
const frontend::TRunSettings kTypical{1, 9600, 14195000, 1, 2, 0x5C};

// civsim's core on a thread of this process, with COM1 pointed at its line.
class CivsimCore {
 public:
  explicit CivsimCore(const std::vector<std::string>& args) {
    const civsim::ParsedOptions parsed = civsim::ParseOptions(args);
    EXPECT_EQ(parsed.error, "");
    std::string error;
    std::optional<civsim::Line> line = civsim::OpenPseudoTerminal(parsed.options.baud, error);
    if (!line) {
      ADD_FAILURE() << error;
      return;
    }
    ::setenv("COM1", line->path.c_str(), 1);
    platform::posix::UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    stop_.reset(::dup(stop.get()));
    simulator_ =
        std::make_unique<civsim::Simulator>(parsed.options, std::move(*line), std::move(stop),
                                            output_, civsim::Simulator::Clock::now());
    thread_ = std::thread([this] { simulator_->Run(); });
  }
  ~CivsimCore() {
    if (thread_.joinable()) Stop();
    ::unsetenv("COM1");
  }

  // Stops civsim and reads what it printed.
  CivsimLog Stop() {
    const std::uint64_t one = 1;
    EXPECT_EQ(::write(stop_.get(), &one, sizeof one), static_cast<ssize_t>(sizeof one));
    thread_.join();
    return ParseCivsimLog(output_.str());
  }

 private:
  std::ostringstream output_;  // civsim's thread writes it until it is joined
  platform::posix::UniqueFd stop_;
  std::unique_ptr<civsim::Simulator> simulator_;
  std::thread thread_;
};

struct Transcript {
  std::string Text;  // receive events left out
  CivsimLog Civsim;
};

Transcript RunAgainstCivsimCore(const std::vector<std::string>& civsim_args) {
  CivsimCore civsim(civsim_args);
  std::ostringstream out;
  frontend::RunSequence(kTypical, out);
  return {WithoutReceiveEvents(out.str()), civsim.Stop()};
}

TEST(RunSequenceInProcess, AnsweringRadio) {
  const Transcript run = RunAgainstCivsimCore({"--trace"});
  EXPECT_EQ(run.Text, kOpened + "Done.\n");
  EXPECT_EQ(FramesOf(run.Civsim), (std::vector<std::string>{kFreqFrame, kModeFrame}));
  EXPECT_EQ(run.Civsim.State,
            (std::vector<std::string>{"frequency 14195000 Hz", "mode USB filter 2"}));
}

TEST(RunSequenceInProcess, RefusingRadio) {
  EXPECT_EQ(RunAgainstCivsimCore({"--ng"}).Text, kOpened + kNgLine + "Done.\n");
}

TEST(RunSequenceInProcess, ACollisionOnTheFirstFrameGetsItSentAgain) {
  // civsim answers the first frame with the jam code: the frame goes again and the run
  // succeeds, with the radio set.
  const Transcript run = RunAgainstCivsimCore({"--trace", "--jam", "1"});
  EXPECT_EQ(run.Text, kOpened + "Done.\n");
  EXPECT_EQ(FramesOf(run.Civsim), (std::vector<std::string>{kFreqFrame, kFreqFrame, kModeFrame}));
  EXPECT_EQ(run.Civsim.State,
            (std::vector<std::string>{"frequency 14195000 Hz", "mode USB filter 2"}));
}

TEST(RunSequenceInProcess, ABusBusyForLongerThanAnyFrameIsReported) {
  // A slow line: the gaps a busy test machine may put between the writes stay well below
  // the 150 ms after which it counts as quiet.
  frontend::TRunSettings settings = kTypical;
  settings.Baudrate = 1200;
  ComPortPty pty(1);
  std::atomic<bool> stop{false};
  std::thread radio([&] {
    pty.Receive(11);  // the frequency frame
    // OK, and behind it a frame of another station that does not end.
    pty.Send(std::string("\xFE\xFE\xE0\x5C\xFB\xFD\xFE\xFE\xE1\x70\x03", 11));
    SendPaced(pty, std::string(2000, '\x11'), *settings.Baudrate, stop);
  });
  std::ostringstream out;
  frontend::RunSequence(settings, out);
  stop = true;
  radio.join();
  EXPECT_EQ(WithoutReceiveEvents(out.str()),
            "Opening COM1 @1200 Bd... Ok\nUsing adress: $5C\n"
            "Error: Setting freq/mode data failed. CI-V bus busy!\nDone.\n");
}

}  // namespace
