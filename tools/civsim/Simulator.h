// The simulated radio on its line: one poll() loop that reads frames, answers them and
// keeps the timers for reply latency, byte pacing and transceive broadcasts.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <ostream>
#include <string>

#include "platform/posix/terminal/unique_fd.h"
#include "radiolink/FrameParser.h"
#include "tools/civsim/Line.h"
#include "tools/civsim/LineNoise.h"
#include "tools/civsim/Options.h"
#include "tools/civsim/Pacer.h"
#include "tools/civsim/Radio.h"
#include "tools/civsim/TxBacklog.h"

namespace civsim {

// Blocks SIGTERM and SIGINT for the process and returns a descriptor that becomes
// readable when one arrives (invalid, with `error` set, on failure).
platform::posix::UniqueFd BlockStopSignals(std::string& error);

// Exit statuses of civsim.
inline constexpr int kExitOk = 0;        // stopped by a signal or standard input, or hung up
inline constexpr int kExitLineLost = 1;  // the device went away or failed
inline constexpr int kExitUsage = 2;     // bad command line

class Simulator {
 public:
  using Clock = std::chrono::steady_clock;

  // `start` is time zero of the trace; state lines and traces go to `out`, a line at a
  // time, flushed.
  Simulator(const Options& options, Line line, platform::posix::UniqueFd stop_signals,
            std::ostream& out, Clock::time_point start);

  // Serves the line until a stop signal, the end of standard input (--stdin-quit), the
  // hang-up of --hangup-after or the loss of the line. Returns the exit status.
  int Run();

 private:
  struct Scheduled {
    Clock::time_point due;
    radiolink::Bytes bytes;
  };
  enum class Wake { Continue, Stop, LineLost };

  void LeaveAnswerOnTheLine(const radiolink::Bytes& answer);
  Wake ServeLine(short revents, Clock::time_point now);
  Wake ReadLine(Clock::time_point now);
  Wake OnFrame(const radiolink::TRxPiece& frame, Clock::time_point now);
  void ReplyAs(Radio& radio, const radiolink::TRigFrame& frame, const std::string& prefix,
               Clock::time_point now);
  void ScheduleReply(radiolink::Bytes reply, Clock::time_point now);
  // Queues `bytes` to go on the line at `due`, among the replies in order of their times.
  void ScheduleAt(Clock::time_point due, radiolink::Bytes bytes);
  void ReleaseDueReplies(Clock::time_point now);
  void BroadcastIfDue(Clock::time_point now);
  // The rate a client set on the line, when it is not the radio's: then the radio hears
  // garbled bytes and what it sends arrives as junk. None when they agree.
  std::optional<std::uint32_t> WrongClientRate() const;
  // What the radio puts on the line, as a client at a wrong rate receives it.
  void SendFromRadio(const radiolink::Bytes& bytes, Clock::time_point now);
  // Puts bytes on the line as they are (the bus's own echo, and what SendFromRadio sends).
  void Transmit(const radiolink::Bytes& bytes, Clock::time_point now);
  Wake WriteDue(Clock::time_point now);
  std::optional<Clock::time_point> NextDeadline(Clock::time_point now) const;
  bool StandardInputEnded();
  void Print(const std::string& text);
  void Trace(const char* tag, const radiolink::Bytes& bytes, Clock::time_point now);

  Options options_;
  Line line_;
  platform::posix::UniqueFd stop_signals_;
  std::ostream& out_;
  Clock::time_point start_;
  radiolink::TFrameParser parser_{radiolink::kRadioRules};
  Radio radio_;
  std::optional<Radio> second_radio_;  // --second-model
  std::optional<LineNoise> noise_;
  Pacer pacer_;
  std::deque<Scheduled> replies_;      // in order of their due times
  std::size_t replies_scheduled_ = 0;  // so far, for LatencyOfReply
  TxBacklog tx_;                       // bytes waiting for the line
  bool tx_blocked_ = false;            // the line took no more; wait until it is writable
  std::optional<Clock::time_point> next_broadcast_;
  int frames_received_ = 0;
  radiolink::Bytes leftover_;  // what --leftover-ng left on the line
  int jams_left_ = 0;          // frames to the radio still to be answered with the jam code
  int jams_heard_left_ = 0;    // frames to the radio still to collide but be heard
};

}  // namespace civsim
