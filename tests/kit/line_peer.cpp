/*
 * Wraps a raw, non-blocking terminal descriptor as a test's controller end: writes go out in full,
 * with a poll for room, and reads go through a frame parser into a queue of pieces. ReadMore is
 * the one place that reads; NextPiece, NextFrame, QuietUntil and WaitForHangup each call it and
 * differ only in what they wait for.
 */
#include "tests/kit/line_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/posix/terminal/terminal_settings.h"

namespace testkit {
namespace {

using platform::posix::UniqueFd;

UniqueFd OpenRaw(const std::string& path) {
  // O_NOCTTY keeps the line from becoming the test's controlling terminal; O_NONBLOCK lets every
  // read and write return at once, so poll carries the deadline.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  termios settings{};
  if (!fd || ::tcgetattr(fd.get(), &settings) != 0) {
    throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  }
  ::cfmakeraw(&settings);
  if (::tcsetattr(fd.get(), TCSANOW, &settings) != 0) {
    throw std::runtime_error("cannot set " + path + " raw: " + std::strerror(errno));
  }
  return fd;
}

}  // namespace

LinePeer::LinePeer(const std::string& path) : fd_(OpenRaw(path)) {}

LinePeer::LinePeer(UniqueFd fd) : fd_(std::move(fd)) {}

bool LinePeer::SetRate(std::uint32_t bits_per_second) {
  return platform::posix::SetLineRate(fd_.get(), bits_per_second);
}

bool LinePeer::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      continue;
    }
    // Zero written, EAGAIN or EINTR: wait up to a second for room, and a poll that times out
    // counts as the line taking nothing.
    if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd entry{fd_.get(), POLLOUT, 0};
    if (::poll(&entry, 1, 1000) == 0) return false;
  }
  return true;
}

LinePeer::ReadResult LinePeer::ReadMore(Deadline deadline) {
  pollfd entry{fd_.get(), POLLIN, 0};
  const int ready = ::poll(&entry, 1, PollTimeout(deadline));
  if (ready == 0 || (ready < 0 && errno == EINTR)) return ReadResult::Timeout;
  std::array<std::uint8_t, 4096> chunk{};
  const ssize_t count = ::read(fd_.get(), chunk.data(), chunk.size());
  // Ready but nothing to read after all: reported as data so the caller's loop polls again.
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return ReadResult::Data;
  if (count <= 0) return ReadResult::Gone;
  const std::span<const std::uint8_t> data(chunk.data(), static_cast<std::size_t>(count));
  std::vector<radiolink::TRxPiece> pieces;
  parser_.Feed(data, pieces);
  parser_.FlushJunk(pieces);
  pieces_.insert(pieces_.end(), pieces.begin(), pieces.end());
  return ReadResult::Data;
}

std::optional<radiolink::TRxPiece> LinePeer::NextPiece(Deadline deadline) {
  while (pieces_.empty()) {
    if (ReadMore(deadline) != ReadResult::Data) return std::nullopt;
  }
  radiolink::TRxPiece piece = std::move(pieces_.front());
  pieces_.pop_front();
  return piece;
}

std::optional<radiolink::Bytes> LinePeer::NextFrame(Deadline deadline) {
  while (auto piece = NextPiece(deadline)) {
    if (piece->Kind == radiolink::TRxPiece::TKind::Frame) return std::move(piece->Raw);
  }
  return std::nullopt;
}

bool LinePeer::QuietUntil(Deadline deadline) {
  // False at once when pieces are queued; otherwise a single read, and any data, even junk, makes
  // it false.
  return pieces_.empty() && ReadMore(deadline) == ReadResult::Timeout;
}

bool LinePeer::WaitForHangup(Deadline deadline) {
  while (true) {
    switch (ReadMore(deadline)) {
      case ReadResult::Gone:
        return true;
      case ReadResult::Timeout:
        return false;
      case ReadResult::Data:
        break;
    }
  }
}

}  // namespace testkit
