// The controller's end of a CI-V line in a test: writes frames and reads what comes back,
// split into frames and junk, with a deadline on every wait. It takes every well-formed
// frame, the echo of its own included (a radio's rules).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "platform/posix/terminal/unique_fd.h"
#include "radiolink/Codec.h"
#include "radiolink/FrameParser.h"
#include "tests/kit/deadline.h"

namespace testkit {

class LinePeer {
 public:
  // Opens a terminal device (a pty slave, a symlink to one) raw and non-blocking. Throws
  // std::runtime_error when it cannot.
  explicit LinePeer(const std::string& path);
  // Takes a descriptor that is already set up, e.g. a pty master.
  explicit LinePeer(platform::posix::UniqueFd fd);

  // Sets the line's rate, as a controller does before it talks to the radio.
  bool SetRate(std::uint32_t bits_per_second);

  // Writes all of `bytes`; false on an error or when the line takes nothing for a second.
  bool Write(std::span<const std::uint8_t> bytes);

  // The next frame, dropped frame or run of junk; none at the deadline or when the line is gone.
  std::optional<radiolink::TRxPiece> NextPiece(Deadline deadline);
  // The next frame, skipping junk.
  std::optional<radiolink::Bytes> NextFrame(Deadline deadline);
  // True when nothing is waiting and nothing arrives before the deadline.
  bool QuietUntil(Deadline deadline);
  // True once the far end has gone (end of file, EIO or a hang-up) before the deadline;
  // data still arriving is read and dropped.
  bool WaitForHangup(Deadline deadline);

 private:
  enum class ReadResult { Data, Timeout, Gone };
  ReadResult ReadMore(Deadline deadline);

  platform::posix::UniqueFd fd_;
  radiolink::TFrameParser parser_{radiolink::kRadioRules};
  std::deque<radiolink::TRxPiece> pieces_;  // read but not yet handed out
};

}  // namespace testkit
