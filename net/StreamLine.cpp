/*
 * Implements the line shared by the TCP-based transports. Open connects, runs the subclass's
 * Start, and on failure closes while keeping Start's error. Bytes read by ReadOnce pass through
 * the virtual Decode and are kept in kept_, up to kMaxKeptBytes. Wait hands kept bytes over in
 * batches and calls Housekeeping before each blocking read. A timed-out or failed write, or a
 * closed or failed read, marks the line lost through LoseConnection. After that, Send and Wait
 * answer Lost until Close clears the mark.
 */
#include "net/StreamLine.h"

#include <algorithm>
#include <utility>

namespace net {
namespace {

using platform::net::IoResult;
using platform::net::IoStatus;
using platform::net::NetError;
using radiolink::TLineError;
using radiolink::TLineStatus;

TLineError FromNet(const NetError& error) {
  return {error.Code, error.Text};
}

// Reads that Purge makes at most: a server that floods the line cannot hold it there.
constexpr int kMaxPurgeReads = 16;

}  // namespace

TStreamLine::TStreamLine(const platform::net::NetService& service, THostPort address,
                         std::string name, radiolink::TLineSettings settings)
    : service_(service),
      address_(std::move(address)),
      name_(std::move(name)),
      settings_(settings) {}

bool TStreamLine::Open() {
  // Closing first means that reopening an open line runs Closing and drops the old bytes.
  Close();
  error_ = {};
  const auto deadline = Clock::now() + kConnectWait;
  NetError error;
  std::optional<platform::net::TcpStream> stream =
      platform::net::TcpStream::Connect(service_, address_.Host, address_.Port, deadline, error);
  if (!stream) {
    Fail(TLineStatus::Failed, FromNet(error));
    return false;
  }
  stream_ = std::move(*stream);
  if (Start()) return true;
  // Start's error is saved across Close, which runs the subclass's Closing.
  const TLineError why = error_;
  Close();
  error_ = why;
  return false;
}

void TStreamLine::Close() {
  // Closing runs only on an open stream. lost_ is reset, so a reopened line is usable again.
  if (stream_.IsOpen()) Closing();
  stream_.Close();
  lost_ = false;
  DropKept();
}

TLineStatus TStreamLine::Write(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
  Bytes wire;
  Encode(bytes, wire);
  return Send(wire, deadline);
}

TLineStatus TStreamLine::Send(std::span<const std::uint8_t> bytes, Clock::time_point deadline) {
  // Checked before openness, so a lost line answers Lost rather than Failed.
  if (lost_) return TLineStatus::Lost;
  if (!stream_.IsOpen()) {
    return Fail(TLineStatus::Failed, NetText(platform::net::kNotConnected));
  }
  const IoResult written = stream_.Write(bytes, deadline);
  switch (written.Status) {
    case IoStatus::Done:
      return TLineStatus::Ok;
    case IoStatus::TimedOut:
      // The rest of the bytes can neither go later nor be taken back.
      LoseConnection(NetText(platform::net::kTimedOut));
      return TLineStatus::TimedOut;
    case IoStatus::Closed:
    case IoStatus::Failed:
      break;
  }
  // A closed or failed write both lose the line, with the socket's error.
  return LoseConnection(FromNet(written.Error));
}

TLineStatus TStreamLine::Wait(Clock::time_point deadline, const std::function<bool()>& done) {
  for (;;) {
    // done is asked before any handing over and again after each batch, so bytes beyond what
    // satisfied it stay kept.
    if (done() || HandOverKept(done)) return TLineStatus::Ok;
    if (lost_) return TLineStatus::Lost;
    if (!stream_.IsOpen()) {
      return Fail(TLineStatus::Failed, NetText(platform::net::kNotConnected));
    }
    const auto now = Clock::now();
    const auto wake = Housekeeping(now);
    if (now >= deadline) return TLineStatus::TimedOut;
    const TLineStatus read = ReadOnce(std::min(deadline, wake));
    if (read != TLineStatus::Ok && read != TLineStatus::TimedOut) return read;
  }
}

bool TStreamLine::HandOverKept(const std::function<bool()>& done) {
  while (kept_from_ < kept_.size()) {
    const std::size_t count = std::min(kHandOverBatch, kept_.size() - kept_from_);
    // A copy: the receiver may purge the line or read more while it runs.
    const Bytes batch(kept_.begin() + static_cast<std::ptrdiff_t>(kept_from_),
                      kept_.begin() + static_cast<std::ptrdiff_t>(kept_from_ + count));
    // kept_from_ advances before HandOver, so a receiver that reads or purges again never gets the
    // same batch twice.
    kept_from_ += count;
    if (kept_from_ == kept_.size()) DropKept();
    HandOver(batch);
    if (done()) return true;
  }
  return false;
}

void TStreamLine::Purge() {
  // Each read's deadline is now, so it takes only what has already arrived; kMaxPurgeReads bounds
  // the loop.
  for (int read = 0; read < kMaxPurgeReads && !lost_ && stream_.IsOpen(); ++read) {
    if (ReadOnce(Clock::now()) != TLineStatus::Ok) break;
  }
  // What those reads kept is dropped along with the older bytes.
  DropKept();
}

TLineStatus TStreamLine::ReadOnce(Clock::time_point deadline) {
  std::uint8_t buffer[4096];
  // At most 4096 bytes per read; the decoded data may be shorter.
  const IoResult read = stream_.Read(buffer, deadline);
  switch (read.Status) {
    case IoStatus::Done: {
      Bytes data;
      Decode(std::span(buffer, read.Bytes), data);
      Keep(data);
      return TLineStatus::Ok;
    }
    case IoStatus::TimedOut:
      return TLineStatus::TimedOut;
    case IoStatus::Closed:
      // A close by the server also loses the line.
      return LoseConnection(NetText(platform::net::kGracefulDisconnect));
    case IoStatus::Failed:
      break;
  }
  return LoseConnection(FromNet(read.Error));
}

void TStreamLine::Decode(std::span<const std::uint8_t> bytes, Bytes& data) {
  data.insert(data.end(), bytes.begin(), bytes.end());
}

void TStreamLine::Encode(std::span<const std::uint8_t> data, Bytes& out) {
  out.insert(out.end(), data.begin(), data.end());
}

TLineStatus TStreamLine::Fail(TLineStatus status, TLineError error) {
  error_ = std::move(error);
  return status;
}

TLineStatus TStreamLine::FailProtocol(const std::string& text) {
  return Fail(TLineStatus::Failed, {radiolink::kLineProtocolError, text});
}

TLineError TStreamLine::NetText(int code) {
  return FromNet(NetError::FromCode(code));
}

TLineStatus TStreamLine::LoseConnection(TLineError error) {
  lost_ = true;
  return Fail(TLineStatus::Lost, std::move(error));
}

void TStreamLine::Keep(std::span<const std::uint8_t> data) {
  // Only bytes not yet handed over count against the limit, and the min keeps room at 0 rather
  // than wrapping. For example, with 65,000 such bytes, room is 536, so a 1,000-byte read keeps
  // only its first 536.
  const std::size_t room = kMaxKeptBytes - std::min(kMaxKeptBytes, kept_.size() - kept_from_);
  const std::size_t taken = std::min(room, data.size());
  kept_.insert(kept_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(taken));
}

void TStreamLine::DropKept() {
  kept_.clear();
  kept_from_ = 0;
}

}  // namespace net
