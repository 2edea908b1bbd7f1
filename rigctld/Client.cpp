/*
 * Drives one rigctld session over a single TCP stream. Each public call first makes sure a
 * connection exists; if none does, it connects and sends "\chk_vfo". Exchange then writes one
 * command line and feeds what it reads to the TReplyReader until an Answer comes, and StatusOf
 * turns that answer's RPRT code into a TStatus. A time-out, a malformed or cut answer, or a socket
 * failure ends in Drop, which discards the stream, the reader's expectation, the VFO flag and both
 * cached lists, so the next call reconnects and asks again. Lose also keeps the socket error for
 * Error().
 */
#include "rigctld/Client.h"

#include <utility>

namespace rigctld {
namespace {

using platform::net::IoResult;
using platform::net::IoStatus;
using platform::net::NetError;

// Inserted after a command's first word when rigctld runs in VFO mode (see WithVfo).
constexpr char kVfoArgument[] = "currVFO";
// How long the goodbye may take to go.
constexpr std::chrono::milliseconds kGoodbyeWait{100};

// A view over the string's own bytes: it stays valid only while `text` lives, which for the
// temporaries passed below is the end of the full expression.
std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

TRigctldClient::TRigctldClient(const platform::net::NetService& service, net::THostPort address)
    : service_(service), address_(std::move(address)) {}

TRigctldClient::~TRigctldClient() {
  Close();
}

TStatus TRigctldClient::Connect() {
  // Starts from nothing, so a reconnect never keeps the old stream, cached lists or VFO flag.
  Drop();
  error_ = {};
  NetError error;
  auto stream = platform::net::TcpStream::Connect(service_, address_.Host, address_.Port,
                                                  Clock::now() + net::kConnectWait, error);
  if (!stream) return Lose(error);
  stream_ = std::move(*stream);
  TReply reply;
  // Sent without the VFO argument: whether rigctld wants one is what this asks, and Drop has just
  // cleared vfo_mode_.
  const TStatus status = Exchange("\\chk_vfo", {TExpect::TShape::Values, 1},
                                  Clock::now() + kVfoCheckWait, reply, false);
  if (status != TStatus::Ok) return status;
  // rigctld 4.5 answers "0" or "1"; older ones wrote "CHKVFO 1".
  std::string_view answer = reply.Values.front();
  // For example "CHKVFO 1" becomes "1".
  if (answer.starts_with("CHKVFO ")) answer.remove_prefix(7);
  if (answer != "0" && answer != "1") {
    Drop();
    return TStatus::Malformed;
  }
  vfo_mode_ = answer == "1";
  return TStatus::Ok;
}

void TRigctldClient::Close() {
  if (!stream_) return;
  // Best effort: the write's result is ignored and it may take at most kGoodbyeWait before the
  // stream is dropped.
  const std::string goodbye = "q";
  if (trace_) trace_(true, goodbye);
  stream_->Write(BytesOf(goodbye + "\n"), Clock::now() + kGoodbyeWait);
  Drop();
}

TStatus TRigctldClient::SetFrequency(std::int64_t hz, Clock::time_point deadline) {
  if (const TStatus connected = EnsureConnected(); connected != TStatus::Ok) return connected;
  TReply reply;
  return Exchange("F " + std::to_string(hz), {}, deadline, reply);
}

// ReadModeList performs the connection check, and after the first call per connection it answers
// from the cache; on NotOffered nothing is written.
TStatus TRigctldClient::SetMode(std::string_view token, std::int32_t passband,
                                Clock::time_point deadline) {
  std::string list;
  const TStatus listed = ReadModeList(list);
  if (listed != TStatus::Ok) return listed;
  if (!ModeListOffers(list, token)) return TStatus::NotOffered;
  TReply reply;
  // In VFO mode, "M PKTUSB 2400" goes out as "M currVFO PKTUSB 2400".
  return Exchange("M " + std::string(token) + " " + std::to_string(passband), {}, deadline, reply);
}

TStatus TRigctldClient::ReadFrequency(std::int64_t& hz, Clock::time_point deadline) {
  if (const TStatus connected = EnsureConnected(); connected != TStatus::Ok) return connected;
  TReply reply;
  const TStatus status = Exchange("f", {TExpect::TShape::Values, 1}, deadline, reply);
  if (status != TStatus::Ok) return status;
  const std::optional<std::int64_t> read = ParseFrequency(reply.Values.front());
  if (!read) {
    Drop();
    return TStatus::Malformed;
  }
  hz = *read;
  return TStatus::Ok;
}

TStatus TRigctldClient::ReadMode(std::string& token, std::int32_t& passband,
                                 Clock::time_point deadline) {
  if (const TStatus connected = EnsureConnected(); connected != TStatus::Ok) return connected;
  TReply reply;
  // Two value lines: the mode token, then the passband.
  const TStatus status = Exchange("m", {TExpect::TShape::Values, 2}, deadline, reply);
  if (status != TStatus::Ok) return status;
  const std::optional<std::int32_t> read = ParseInteger(reply.Values[1]);
  if (!read) {
    Drop();
    return TStatus::Malformed;
  }
  token = reply.Values[0];
  passband = *read;
  return TStatus::Ok;
}

TStatus TRigctldClient::ReadModeList(std::string& list) {
  if (const TStatus connected = EnsureConnected(); connected != TStatus::Ok) return connected;
  // Cached until Drop, so "M ?" goes over the wire once per connection.
  if (!mode_list_) {
    TReply reply;
    const TStatus status =
        Exchange("M ?", {TExpect::TShape::List, 0}, Clock::now() + kListWait, reply);
    if (status != TStatus::Ok) return status;
    // An empty string when rigctld sent only its "RPRT" line.
    mode_list_ = reply.Values.empty() ? std::string() : reply.Values.front();
  }
  list = *mode_list_;
  return TStatus::Ok;
}

TStatus TRigctldClient::ReadBandwidths(
    std::map<std::string, TBandwidths, std::less<>>& bandwidths) {
  if (const TStatus connected = EnsureConnected(); connected != TStatus::Ok) return connected;
  if (!bandwidths_) {
    TReply reply;
    const TStatus status =
        Exchange("\\dump_caps", {TExpect::TShape::List, 0}, Clock::now() + kListWait, reply, false);
    if (status != TStatus::Ok) return status;
    bandwidths_ = ParseBandwidths(reply.Values);
  }
  bandwidths = *bandwidths_;
  return TStatus::Ok;
}

TStatus TRigctldClient::Exchange(const std::string& command, TExpect expect,
                                 Clock::time_point deadline, TReply& reply, bool with_vfo) {
  const std::string line = with_vfo ? WithVfo(command) : command;
  // Set before writing, so every line read from here on belongs to this command; the reply half
  // read for an earlier command is dropped.
  reader_.Expect(expect);
  if (trace_) trace_(true, line);
  const IoResult written = stream_->Write(BytesOf(line + "\n"), deadline);
  // A write that runs out of time is reported as Lost with a time-out code, not as NoAnswer.
  if (written.Status == IoStatus::TimedOut) {
    return Lose(NetError::FromCode(platform::net::kTimedOut));
  }
  if (written.Status != IoStatus::Done) return Lose(written.Error);
  std::vector<TReply> replies;
  // Each read may carry part of a reply or several replies; reading goes on until the answer is
  // whole or the deadline passes.
  for (;;) {
    std::uint8_t buffer[4096];
    const IoResult read = stream_->Read(buffer, deadline);
    switch (read.Status) {
      case IoStatus::Done:
        break;
      case IoStatus::TimedOut:
        // A late answer would be taken for the next command's: start afresh.
        Drop();
        return TStatus::NoAnswer;
      case IoStatus::Closed:
        return Lose(NetError::FromCode(platform::net::kGracefulDisconnect));
      case IoStatus::Failed:
        return Lose(read.Error);
    }
    replies.clear();
    reader_.Feed(std::span(buffer, read.Bytes), replies);
    bool answered = false;
    // Stray lines are only traced. Since Finish clears the expectation, a single Expect yields at
    // most one Answer.
    for (TReply& received : replies) {
      if (trace_) {
        for (const std::string& received_line : received.Lines) trace_(false, received_line);
      }
      if (received.Kind != TReply::TKind::Answer) continue;
      reply = std::move(received);
      answered = true;
    }
    if (answered) return StatusOf(reply);
  }
}

TStatus TRigctldClient::StatusOf(const TReply& reply) {
  // Kept for Code() even when the reply turns out malformed.
  code_ = reply.Code;
  // Out of step, or cut: nothing more on this connection can be trusted.
  if (reply.Malformed || reply.Truncated) {
    Drop();
    return TStatus::Malformed;
  }
  // RPRT -9 gives Rejected and RPRT -5 gives NoAnswer, with the connection kept in both cases.
  // Value replies carry no RPRT line, so their Code stays kOk and they give Ok.
  switch (reply.Code) {
    case kOk:
      return TStatus::Ok;
    case kRejected:
      return TStatus::Rejected;
    case kTimedOut:
      return TStatus::NoAnswer;
    default:
      return TStatus::Error;
  }
}

TStatus TRigctldClient::EnsureConnected() {
  return stream_ ? TStatus::Ok : Connect();
}

TStatus TRigctldClient::Lose(NetError error) {
  error_ = std::move(error);
  Drop();
  return TStatus::Lost;
}

// Leaves error_ as it is; only Lose and Connect set it.
void TRigctldClient::Drop() {
  stream_.reset();
  reader_.Forget();
  vfo_mode_ = false;
  mode_list_.reset();
  bandwidths_.reset();
}

// "F 14074000" becomes "F currVFO 14074000", and "f" becomes "f currVFO".
std::string TRigctldClient::WithVfo(const std::string& command) const {
  if (!vfo_mode_) return command;
  const std::size_t space = command.find(' ');
  if (space == std::string::npos) return command + " " + kVfoArgument;
  return command.substr(0, space) + " " + kVfoArgument + command.substr(space);
}

}  // namespace rigctld
