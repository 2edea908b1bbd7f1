// The trace of a run (civset --trace): every byte that went over the line, frame by frame
// and junk apart, with the milliseconds since the port was opened, and what the receiver
// made of each piece. One line each:
//
//   +0 ms open COM1 @9600 Bd
//   +1 ms tx FE FE 5C E0 05 00 50 19 14 00 FD
//   +14 ms rx FE FE 5C E0 05 00 50 19 14 00 FD echo
//   +26 ms rx FE FE E0 5C FB FD OK
//   +31 ms rx FE FE E0 5C 03 00 50 19 14 00 FD frequency 14195000 Hz
//   +40 ms rx junk 00 12 34
//   +41 ms rx FE FE E0 5C 03 FE discarded (cut off)
//   +50 ms rx FC jam
//   +52 ms rate 19200 Bd
//   +60 ms close
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "radiolink/FrameParser.h"

namespace radiolink {

// What the trace shows after "rx " for a piece of the received stream, from the radio at
// `radio_addr`: its bytes and what became of it. Frames: "OK", "NG", a report ("frequency
// 14195000 Hz", "mode USB filter 2", "data mode on filter 1", "transceiver ID $94"),
// "malformed report" for a frequency, mode or data-mode report that does not carry a whole
// value (see IsWholeFrequencyReport ...), and for a frame that `broken_report` marks as one
// (a report that the link's read does not take), "ignored" for another answer of our
// radio, "broadcast" (with its report) for our radio's transceive broadcasts, "other
// station" for any frame between other stations. The controller's own frames, as a bus
// echoes them: "echo". Dropped frames: "discarded (cut off)", "(jam)", "(too long)" or
// "(not accepted)". Junk: "junk" and its bytes, except that each jam code in it is a line
// of its own, "FC jam".
std::vector<std::string> DescribeReceived(const TRxPiece& piece, std::uint8_t radio_addr,
                                          bool broken_report = false);

class TTrace {
 public:
  using Clock = std::chrono::steady_clock;

  explicit TTrace(std::ostream& out) : out_(out) {}

  // The port `port` ("COM1", "/dev/ttyUSB0") was opened at `baudrate`, or failed to open:
  // time zero of the lines that follow.
  void Open(const std::string& port, std::int32_t baudrate, bool opened);
  // The line's rate changed (the port was closed and opened again at `baudrate`).
  void Rate(std::int32_t baudrate);
  void Sent(std::span<const std::uint8_t> bytes);
  void Received(const TRxPiece& piece, std::uint8_t radio_addr, bool broken_report = false);
  void Close();
  // A line of the trace's own, after its time: what the line beneath tells (an RFC 2217
  // setting acknowledged), or a text line of a back end ("> F 14074000", "< RPRT 0").
  void Line(const std::string& text);

 private:
  std::ostream& out_;
  Clock::time_point start_ = Clock::now();
};

}  // namespace radiolink
