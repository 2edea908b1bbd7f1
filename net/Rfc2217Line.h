// TRfc2217Line: a serial port across the network, controlled through RFC 2217 (Telnet's
// COM-PORT-OPTION), as ser2net and serial device servers offer it.
//
// Open connects and then:
// - asks for COM-PORT-OPTION on our side and BINARY both ways (8-bit data, FFh doubled),
//   and waits up to kNegotiationWait for the server to agree to COM-PORT-OPTION; a server
//   that refuses it is no RFC 2217 server and the open fails;
// - sets the port: the settings' rate (0 asks the server's), 8 data bits, no parity, one
//   stop bit, no flow control, in that order, and waits for each acknowledgement (the
//   command + 100 and the value in force); a value other than the one asked fails the open;
// - sets DTR and RTS as the settings say and purges both directions. These are not waited
//   for: a server in front of a pseudo-terminal never acknowledges the control lines
//   (a pty has none). When an acknowledgement has not come within kControlLineAckWait, or
//   by the close, the line notes a warning.
// A server that refuses BINARY still works: a CR then travels as CR NUL, as Telnet has it.
//
// The server's notifications (line and modem state) and any other Telnet command are
// skipped wherever they come in the data. Purge asks the server to purge its buffers too,
// and when it acknowledged the purge at the open, drops everything that comes before its
// acknowledgement of this one: those bytes were on their way before the purge.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/StreamLine.h"
#include "net/Telnet.h"

namespace net {

// How long the server may take to agree to the options and to acknowledge a setting.
inline constexpr std::chrono::seconds kNegotiationWait{2};
// How long an acknowledgement that is only noted (control lines, purge) is waited for.
inline constexpr std::chrono::milliseconds kControlLineAckWait{200};

class TRfc2217Line : public TStreamLine {
 public:
  TRfc2217Line(const platform::net::NetService& service, THostPort address, std::string name,
               radiolink::TLineSettings settings);

  // The rate in force on the server's port (the settings' rate before the open).
  std::int32_t Rate() const override { return rate_; }
  // Sets the server's port to `rate` and waits for its acknowledgement. On a closed line the
  // rate is taken for the next open.
  radiolink::TLineStatus SetRate(std::int32_t rate) override;
  void Purge() override;

 protected:
  bool Start() override;
  void Decode(std::span<const std::uint8_t> bytes, Bytes& data) override;
  void Encode(std::span<const std::uint8_t> data, Bytes& out) override;
  Clock::time_point Housekeeping(Clock::time_point now) override;
  void Closing() override;

 private:
  // An acknowledgement awaited: of `Command` (and for SET-CONTROL, of the group of `Asked`).
  struct Awaited {
    std::uint8_t Command = 0;
    std::uint8_t Asked = 0;   // the value asked, where it is one byte
    bool Required = false;    // waited for; otherwise only noted when it does not come
    Clock::time_point Due{};  // when one only noted is overdue
  };

  bool NegotiateOptions();
  bool SetUpPort();
  void NoteOptions();
  // What becomes of a command's acknowledgement.
  enum class TAck : std::uint8_t {
    Required,  // waited for, with the value asked
    Noted,     // noted when it does not come within kControlLineAckWait
    None,      // not looked for (a purge the server does not acknowledge)
  };
  // A command to send with the next SendQueued, and the acknowledgement it awaits.
  void QueueCommand(std::uint8_t command, std::span<const std::uint8_t> value, TAck ack);
  void QueueCommand(std::uint8_t command, std::uint8_t value, TAck ack);
  radiolink::TLineStatus SendQueued();
  // Reads until no required acknowledgement is awaited: Ok when each came with the value
  // asked; TimedOut after kNegotiationWait; Failed (a value refused) or Lost.
  radiolink::TLineStatus AwaitRequiredAcks();
  // Reads until `ready()` holds or the deadline: Ok, TimedOut or Lost.
  radiolink::TLineStatus ReadUntil(Clock::time_point deadline, const std::function<bool()>& ready);
  // Acts on one event; true for the acknowledgement of a purge.
  bool Handle(const telnet::Event& event);
  bool Acknowledged(std::uint8_t command, std::span<const std::uint8_t> value);
  bool Matches(const Awaited& awaited, std::uint8_t command,
               std::span<const std::uint8_t> value) const;
  void NoteMissing(const Awaited& awaited);

  std::int32_t rate_;
  std::uint32_t asked_rate_ = 0;
  telnet::Decoder decoder_;
  telnet::Negotiator negotiator_;
  telnet::Bytes pending_;  // commands queued, not yet sent
  std::vector<Awaited> awaited_;
  std::optional<std::string> refused_;  // a required setting answered with another value
  bool purge_acknowledged_ = false;     // the server acknowledged the purge at the open
  bool dropping_ = false;               // data is dropped until a purge's acknowledgement
};

}  // namespace net
