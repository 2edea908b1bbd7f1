// A pseudo-terminal pair: a serial line (or a user's terminal) without hardware. The test
// plays the far end on the master side; the device side stays open here too, to read the
// line settings back and to fill the line. ComPortPty also makes the device COM<n> for
// the platform layer. Every wait has a deadline; what fails throws std::runtime_error.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/posix/terminal/unique_fd.h"

namespace testkit {

class PtyPair {
 public:
  static constexpr auto kPatience = std::chrono::seconds(5);  // bound of every wait

  PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& DevicePath() const { return path_; }
  int Master() const { return master_.get(); }
  int Device() const { return device_.get(); }

  // What the far end sends: all of it, waiting while the line is full.
  void Send(const std::string& bytes) const;

  // What the far end has received, until `count` bytes (no more) or the deadline.
  std::string Receive(std::size_t count) const;
  // What the far end has received, until it ends with `end` or the deadline.
  std::string ReceiveUntil(const std::string& end) const;
  // True when nothing the device side wrote is waiting at the far end.
  bool NothingToReceive() const;

  termios LineSettings() const;

  // Fills the line towards the far end, which does not read, until it takes no more.
  void FillLine() const;

  // The device goes away, as a USB adapter being unplugged.
  void Unplug();

 private:
  std::string ReceiveWhile(const std::function<bool(const std::string&)>& more,
                           std::size_t at_most = std::string::npos) const;

  platform::posix::UniqueFd master_;
  platform::posix::UniqueFd device_;
  std::string path_;
};

// A pseudo-terminal that the platform layer opens as COM<port> (through the environment
// variable COM<port>, for the pair's life).
class ComPortPty : public PtyPair {
 public:
  explicit ComPortPty(int port);
  ~ComPortPty();

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// A radio's bytes on the far end at the pace of a real line: `bytes` as a line at `baud`
// carries them (ten bit-times a byte), `burst` bytes at a time on a fixed grid (a USB
// adapter hands them over a few at a time, a UART one by one), until all are out or
// `stop` is set.
void SendPaced(const PtyPair& pty, const std::string& bytes, int baud,
               const std::atomic<bool>& stop, std::size_t burst = 4);

}  // namespace testkit
