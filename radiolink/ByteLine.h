// TByteLine: the line beneath the CI-V link, whatever carries the bytes. Every line the
// link runs over is one: the serial line (radiolink/SerialLine.h: a local port, through the
// serial component it owns), a TCP stream that carries the bytes unchanged
// (net/StreamLine.h), a serial port across RFC 2217 (net/Rfc2217Line.h) and the CI-V stream
// of Icom's LAN protocol (icomlan/IcomLine.h). The link never asks which one it holds:
// what differs between them is told through this interface.
//
// Contract:
// - Threads: every member is called on one thread, the link's (the main thread). Received
//   bytes are handed to the receiver on that thread, in the order they came: inside Wait,
//   and, on a line whose events come through the main thread's hand-over (the serial
//   line), wherever that thread services hand-overs (inside Write too).
// - Nothing blocks without a deadline. Open is bounded by the line (a connection that
//   cannot be made fails within a few seconds), Write and Wait by the caller's deadline.
// - Failures are reported, never thrown: a status, and LastError() with the system's code
//   and text (a Winsock code for a network line, a Win32 code for a port) or the line's
//   own text for a protocol failure, and the failure's kind. Each failure is shown to the
//   user once (ShowFailure): the serial component shows its own as they happen.
// - A line that is lost (the device unplugged, the connection dropped) fails every later
//   Write and Wait with Lost until it is closed; it does not reopen by itself.
// - Byte times are ten bits a byte (start bit, eight data bits, stop bit) at Rate(), unless
//   the line knows its own (LineTimeOf).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace radiolink {

using LineClock = std::chrono::steady_clock;

// What a failure of the line is to the run that uses it, and so how the run words it.
enum class TLineFailure : std::uint8_t {
  // The port or the connection failed (it could not be opened, it went away): the run
  // reports it as a port that failed, the system's text in the error box.
  Port,
  // A session with the radio failed (Icom's LAN protocol): the text says how, and the run
  // says it in its own line.
  Session,
  // The radio refused the user name or the password of a session.
  LoginRefused,
};

// What the line reports after an error.
struct TLineError {
  std::int32_t Code = 0;  // 0: none
  std::string Text;
  TLineFailure Kind = TLineFailure::Port;
};

// A failure of the line's own protocol, not of the system (a server that refuses the rate,
// for instance): TLineError::Code holds this, Text says what happened.
inline constexpr std::int32_t kLineProtocolError = -1;

enum class TLineStatus : std::uint8_t {
  Ok,
  TimedOut,     // the deadline passed first
  Unsupported,  // the line cannot do this (a rate on a line whose far end owns it)
  Lost,         // the line went away: the device, the connection
  Failed,       // another error (LastError)
};

// What a line is opened with.
struct TLineSettings {
  // Bd. On a line that sets its rate, the rate it is opened at; on one whose far end owns
  // the rate (raw TCP), the rate the user says the far end runs at, for line times only;
  // 0 there when unknown.
  std::int32_t Rate = 0;
  bool RaiseDtr = true;  // control lines, where the line has them
  bool RaiseRts = true;
};

// The time `bytes` bytes take on a line at `rate` Bd: ten bit-times each. Zero at rate 0
// (unknown).
constexpr LineClock::duration LineTime(std::size_t bytes, std::int32_t rate) {
  if (rate <= 0) return LineClock::duration::zero();
  const auto bit_times = static_cast<std::int64_t>(bytes) * 10;
  return std::chrono::duration_cast<LineClock::duration>(std::chrono::nanoseconds(
      bit_times * std::int64_t{1'000'000'000} / static_cast<std::int64_t>(rate)));
}

class TByteLine {
 public:
  // Received bytes, in batches (kMaxHandOverBytes at most where a sender could flood the
  // line). `event` tells a receive event
  // (the bytes came: the link shows "In rxdata") from more of an earlier event's bytes,
  // which a line whose receive events are bounded batches hands over later (a flood).
  using Receiver = std::function<void(std::span<const std::uint8_t> bytes, bool event)>;
  using Notes = std::function<void(const std::string&)>;
  using TxEmpty = std::function<void()>;

  // The most bytes one hand-over carries: a sender faster than the link can parse keeps it
  // in the receiver no longer than this takes.
  static constexpr std::size_t kMaxHandOverBytes = 1024;

  virtual ~TByteLine() = default;

  // The line as the user named it: "COM1", "/dev/ttyUSB0", "tcp://radio.local:4000",
  // control bytes and all (the link escapes it for display).
  virtual std::string Name() const = 0;

  // Opens the line with the settings it was made with: 8 data bits, no parity, one stop
  // bit, no flow control, the control lines as the settings say, both directions purged.
  // False, with LastError(), when it cannot be opened.
  virtual bool Open() = 0;
  // Closes the line; closing a closed line does nothing.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Writes all of `bytes` by `deadline`: Ok once the line has taken them all (a port's
  // transmit queue, a socket's send buffer), from where they are on the wire within
  // LineTimeOf(bytes); TimedOut when it did not take them in time (a line that does not
  // drain); Lost or Failed.
  virtual TLineStatus Write(std::span<const std::uint8_t> bytes,
                            LineClock::time_point deadline) = 0;

  // Waits until `done()` holds, the deadline passes or the line fails. While it waits,
  // bytes that arrive are handed to the receiver in batches, and `done()` is asked again
  // after each. Ok when `done()` holds (at once when it holds on entry), TimedOut, Lost or
  // Failed.
  virtual TLineStatus Wait(LineClock::time_point deadline, const std::function<bool()>& done) = 0;

  // The line's rate in Bd; 0 when it is not known.
  virtual std::int32_t Rate() const = 0;
  // Sets the rate where the line can: Ok once the far end runs at it; Unsupported where the
  // far end owns the rate (the rate stays); Failed, TimedOut or Lost otherwise.
  virtual TLineStatus SetRate(std::int32_t rate) = 0;

  // Drops what has been received and not yet handed over, and what the line's far end
  // holds where the line reaches it (a port across RFC 2217), so that the next bytes
  // handed over came after the purge.
  virtual void Purge() = 0;

  // Why the last Open failed, or why the line failed since: the code is 0 when it did not.
  virtual const TLineError& LastError() const = 0;
  // Shows the last failure to the user, in the error box with LastError's text. A line
  // that has shown it already as it happened (the serial component, whose NotifyErrors is
  // neDialog) shows nothing more.
  virtual void ShowFailure() const;

  // Whether the line tells when its transmitter has run empty (SetTxEmpty): the serial
  // component's transmit-empty event. A line without it (across the network, where bytes
  // leave through buffers the line cannot see) never calls the handler; a sender that
  // waits for its bytes to leave waits out their line time instead.
  virtual bool TellsTxEmpty() const { return false; }
  void SetTxEmpty(TxEmpty handler) { tx_empty_ = std::move(handler); }

  // Where received bytes go (see Wait).
  void SetReceiver(Receiver receiver) { receiver_ = std::move(receiver); }
  // Where the line tells of what happens beneath the bytes, for the trace: options agreed
  // with a server, settings acknowledged, warnings ("DTR on not acknowledged").
  void SetNotes(Notes notes) { notes_ = std::move(notes); }

  // The time `bytes` bytes take on this line: ten bit-times each at Rate(), unless the
  // line knows better (the serial component, at the rate it runs at).
  virtual LineClock::duration LineTimeOf(std::size_t bytes) const {
    return LineTime(bytes, Rate());
  }

 protected:
  // A receive event is handed over even without bytes (the port said some came, and they
  // had been taken already); more bytes of an earlier event only when there are some.
  void HandOver(std::span<const std::uint8_t> bytes, bool event = true) const {
    if (receiver_ && (event || !bytes.empty())) receiver_(bytes, event);
  }
  void TxEmptied() const {
    if (tx_empty_) tx_empty_();
  }
  void Note(const std::string& text) const {
    if (notes_) notes_(text);
  }

 private:
  Receiver receiver_;
  Notes notes_;
  TxEmpty tx_empty_;
};

}  // namespace radiolink
