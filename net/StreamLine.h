// TStreamLine: what the byte lines over a TCP stream share (TTcpLine, TRfc2217Line): the
// connection, made within kConnectWait; writes and waits on the socket; the received
// bytes, kept until Wait hands them over. No thread: Wait itself blocks on the socket.
//
// A line whose connection drops (the server closes it, a reset) is lost: LastError() says
// why (kGracefulDisconnect when the server closed it, else the system's error), and every
// later Write and Wait fails with Lost until Close. A write that does not end by its
// deadline leaves part of it unsent, which nothing can take back: the line is lost too.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/HostPort.h"
#include "platform/net/socket.h"
#include "radiolink/ByteLine.h"

namespace net {

using Clock = radiolink::LineClock;
using Bytes = std::vector<std::uint8_t>;

// Received bytes that wait for Wait are kept up to this; the newest beyond it are dropped,
// as a port's full input queue drops them.
inline constexpr std::size_t kMaxKeptBytes = 64 * 1024;
// Wait hands received bytes over in batches of at most this, and asks its condition again
// after each.
inline constexpr std::size_t kHandOverBatch = radiolink::TByteLine::kMaxHandOverBytes;

class TStreamLine : public radiolink::TByteLine {
 public:
  // `name` is the line as the user wrote it ("tcp://shack-pi:4000").
  TStreamLine(const platform::net::NetService& service, THostPort address, std::string name,
              radiolink::TLineSettings settings);

  std::string Name() const override { return name_; }
  const THostPort& Address() const { return address_; }
  bool Open() override;
  void Close() override;
  bool IsOpen() const override { return stream_.IsOpen(); }
  radiolink::TLineStatus Write(std::span<const std::uint8_t> bytes,
                               Clock::time_point deadline) override;
  radiolink::TLineStatus Wait(Clock::time_point deadline,
                              const std::function<bool()>& done) override;
  // Drops the bytes kept and those the socket holds now; what is still on its way comes
  // later.
  void Purge() override;
  const radiolink::TLineError& LastError() const override { return error_; }

 protected:
  // After the connection is made, before Open returns (an RFC 2217 negotiation): false, with
  // the error set (Fail), when the line cannot be used. It bounds its own waits.
  virtual bool Start() { return true; }
  // The server's bytes as they came: the data among them to `data`.
  virtual void Decode(std::span<const std::uint8_t> bytes, Bytes& data);
  // Our data as it goes onto the stream.
  virtual void Encode(std::span<const std::uint8_t> data, Bytes& out);
  // Before Wait blocks: the line's own timekeeping (acknowledgements that are overdue).
  // Returns when it wants to be asked again.
  virtual Clock::time_point Housekeeping(Clock::time_point /*now*/) {
    return Clock::time_point::max();
  }
  // Before the connection closes.
  virtual void Closing() {}

  // Reads what comes by `deadline`, once: Ok when bytes came (their data kept), TimedOut,
  // or Lost.
  radiolink::TLineStatus ReadOnce(Clock::time_point deadline);
  // Bytes onto the stream as they are (commands), by `deadline`.
  radiolink::TLineStatus Send(std::span<const std::uint8_t> bytes, Clock::time_point deadline);
  // Records the error and returns `status`.
  radiolink::TLineStatus Fail(radiolink::TLineStatus status, radiolink::TLineError error);
  radiolink::TLineStatus FailProtocol(const std::string& text);
  // A socket layer's code with its text.
  static radiolink::TLineError NetText(int code);
  // Received data to hand over.
  void Keep(std::span<const std::uint8_t> data);
  void DropKept();

  const radiolink::TLineSettings& Settings() const { return settings_; }

 private:
  radiolink::TLineStatus LoseConnection(radiolink::TLineError error);
  bool HandOverKept(const std::function<bool()>& done);

  const platform::net::NetService& service_;
  THostPort address_;
  std::string name_;
  radiolink::TLineSettings settings_;
  platform::net::TcpStream stream_;
  bool lost_ = false;
  radiolink::TLineError error_;
  Bytes kept_;
  std::size_t kept_from_ = 0;  // kept_[0, kept_from_) has been handed over
};

// Raw TCP: the stream carries the line's bytes unchanged, both ways. The far end owns the
// rate and the control lines: the settings' rate serves for line times only.
class TTcpLine : public TStreamLine {
 public:
  using TStreamLine::TStreamLine;

  std::int32_t Rate() const override { return Settings().Rate; }
  radiolink::TLineStatus SetRate(std::int32_t /*rate*/) override {
    return radiolink::TLineStatus::Unsupported;
  }
};

}  // namespace net
