// Telnet (RFC 854, 855) and its COM-PORT-OPTION (RFC 2217), as an RFC 2217 client speaks
// them: the protocol bytes as named constants, a decoder (bytes from the server in, data
// bytes and events out), the client's side of option negotiation, and the bytes of what a
// client sends. Pure: no I/O, no clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace net::telnet {

using Bytes = std::vector<std::uint8_t>;

// Telnet commands.
inline constexpr std::uint8_t kIac = 0xFF;   // "interpret as command": begins every command
inline constexpr std::uint8_t kDont = 0xFE;  // asks the peer to stop using an option
inline constexpr std::uint8_t kDo = 0xFD;    // asks the peer to use an option, or agrees
inline constexpr std::uint8_t kWont = 0xFC;  // refuses an option, or stops using it
inline constexpr std::uint8_t kWill = 0xFB;  // offers to use an option, or agrees
inline constexpr std::uint8_t kSb = 0xFA;    // subnegotiation begins: IAC SB option ... IAC SE
inline constexpr std::uint8_t kSe = 0xF0;    // subnegotiation ends
// Outside BINARY, a CR that is not followed by LF travels as CR NUL.
inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kNul = 0x00;

// Options.
inline constexpr std::uint8_t kOptionBinary = 0;           // 8-bit data, no CR NUL
inline constexpr std::uint8_t kOptionEcho = 1;             // the sender echoes what it gets
inline constexpr std::uint8_t kOptionSuppressGoAhead = 3;  // no GA after each transmission
inline constexpr std::uint8_t kOptionComPort = 44;         // RFC 2217

// Longer subnegotiations are cut to this (every RFC 2217 value but a signature text is a
// few bytes); the rest of the subnegotiation is skipped.
inline constexpr std::size_t kMaxSubnegotiation = 256;

// COM-PORT-OPTION commands: IAC SB 44 <command> <value> IAC SE. The client sends the
// command; the server answers with command + kServerOffset and the value in force, and
// sends notifications (kNotifyLineState, kNotifyModemState) + kServerOffset of its own.
namespace comport {
inline constexpr std::uint8_t kSignature = 0;    // text; empty asks for the server's
inline constexpr std::uint8_t kSetBaudRate = 1;  // 4 bytes, network order; 0 asks
inline constexpr std::uint8_t kSetDataSize = 2;  // 5-8; 0 asks
inline constexpr std::uint8_t kSetParity = 3;    // see kParity*; 0 asks
inline constexpr std::uint8_t kSetStopSize = 4;  // see kStopSize*; 0 asks
inline constexpr std::uint8_t kSetControl = 5;   // see kControl*
inline constexpr std::uint8_t kNotifyLineState = 6;
inline constexpr std::uint8_t kNotifyModemState = 7;
inline constexpr std::uint8_t kFlowControlSuspend = 8;
inline constexpr std::uint8_t kFlowControlResume = 9;
inline constexpr std::uint8_t kSetLineStateMask = 10;
inline constexpr std::uint8_t kSetModemStateMask = 11;
inline constexpr std::uint8_t kPurgeData = 12;  // see kPurge*
inline constexpr std::uint8_t kServerOffset = 100;

inline constexpr std::uint8_t kDataSize8 = 8;
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kStopSizeOne = 1;
inline constexpr std::uint8_t kControlNoFlowControl = 1;
inline constexpr std::uint8_t kControlDtrOn = 8;
inline constexpr std::uint8_t kControlDtrOff = 9;
inline constexpr std::uint8_t kControlRtsOn = 11;
inline constexpr std::uint8_t kControlRtsOff = 12;
inline constexpr std::uint8_t kPurgeBoth = 3;  // 1 the receive buffer, 2 the transmit buffer

// SET-CONTROL's values come in groups, each of which the server acknowledges with the
// state of its group in force: a request for DTR on is answered with DTR on or off.
enum class ControlGroup : std::uint8_t { Flow, Break, Dtr, Rts, InboundFlow, Unknown };
ControlGroup ControlGroupOf(std::uint8_t value);

// A baud rate as SET-BAUDRATE carries it, and back (none unless 4 bytes).
std::array<std::uint8_t, 4> BaudRateValue(std::uint32_t baud);
std::optional<std::uint32_t> ParseBaudRate(std::span<const std::uint8_t> value);

// "set baud rate", "DTR on", ...: a command with its value, for notes and messages.
std::string Describe(std::uint8_t command, std::span<const std::uint8_t> value);
}  // namespace comport

// What the decoder found besides data.
struct Event {
  enum class Kind : std::uint8_t {
    Will,            // IAC WILL Option
    Wont,            // IAC WONT Option
    Do,              // IAC DO Option
    Dont,            // IAC DONT Option
    Subnegotiation,  // IAC SB Option Payload IAC SE, FFh undoubled in Payload
    Command,         // IAC and the command byte in Option (NOP, GA, a stray SE, ...)
  };
  Kind What = Kind::Command;
  std::uint8_t Option = 0;
  Bytes Payload;
  bool Truncated = false;  // Payload was cut to kMaxSubnegotiation
  // How many data bytes Feed had put out in this call when the event ended: the event
  // came between data[At - 1] and data[At].
  std::size_t At = 0;

  bool operator==(const Event&) const = default;
};

// Takes the server's bytes as they come, in pieces of any size: a command cut between two
// pieces is completed by the next. Data bytes and events each keep their order.
class Decoder {
 public:
  // Whether the server sends in BINARY. Until it does, a NUL after CR is not data.
  void SetPeerBinary(bool binary) { peer_binary_ = binary; }

  void Feed(std::span<const std::uint8_t> bytes, Bytes& data, std::vector<Event>& events);

  // Between commands, with no CR waiting for its NUL: what the decoder holds is data.
  bool AtRest() const { return state_ == State::Data && !after_cr_; }

 private:
  enum class State : std::uint8_t {
    Data,              // plain data
    Command,           // after IAC
    Option,            // after IAC WILL/WONT/DO/DONT: the option comes
    SubOption,         // after IAC SB: the option comes
    SubPayload,        // inside a subnegotiation
    SubPayloadCommand  // IAC inside a subnegotiation
  };

  void TakeData(std::uint8_t b, Bytes& data);
  void TakeCommand(std::uint8_t b, Bytes& data, std::vector<Event>& events);
  void TakeSubPayload(std::uint8_t b);
  void EndSubnegotiation(std::size_t at, std::vector<Event>& events);

  State state_ = State::Data;
  bool peer_binary_ = false;
  bool after_cr_ = false;
  std::uint8_t verb_ = 0;
  Event sub_;
};

// Data for the server: FFh doubled and, outside BINARY, CR followed by NUL.
void AppendData(std::span<const std::uint8_t> data, bool binary, Bytes& out);
// IAC <verb> <option>.
Bytes Negotiation(std::uint8_t verb, std::uint8_t option);
// IAC SB 44 <command> <value, FFh doubled> IAC SE.
Bytes ComPortCommand(std::uint8_t command, std::span<const std::uint8_t> value);

// The client's side of option negotiation (RFC 854, with the loop rules of RFC 1143): it
// asks for the options it wants on each side, agrees to the server's requests for those,
// refuses every other, and answers only requests that change something, so that the two
// sides never echo each other forever.
class Negotiator {
 public:
  // `ours`: options this side uses when asked (WILL); `theirs`: options the server may use
  // (DO). The first of each list are asked for at once (see Opening).
  Negotiator(std::vector<std::uint8_t> ours, std::vector<std::uint8_t> theirs);

  // IAC WILL for each of `ours_asked`, IAC DO for each of `theirs_asked`.
  Bytes Opening(std::span<const std::uint8_t> ours_asked,
                std::span<const std::uint8_t> theirs_asked);
  // The answer to one of the server's WILL/WONT/DO/DONT (empty when none is due), with
  // the options' state updated. Other events are not negotiation: no answer.
  Bytes Answer(const Event& event);

  bool OursOn(std::uint8_t option) const { return ours_[option] == Side::On; }
  bool TheirsOn(std::uint8_t option) const { return theirs_[option] == Side::On; }
  // An option this side asked for and the server refused.
  bool OursRefused(std::uint8_t option) const { return ours_refused_[option]; }
  bool TheirsRefused(std::uint8_t option) const { return theirs_refused_[option]; }
  // Still waiting for the server's answer to a request of ours.
  bool OursPending(std::uint8_t option) const { return ours_[option] == Side::Asked; }
  bool TheirsPending(std::uint8_t option) const { return theirs_[option] == Side::Asked; }

 private:
  enum class Side : std::uint8_t { Off, Asked, On };

  // One side of one option: `wanted` tells whether we agree to it.
  static Bytes Turn(Side& side, bool& refused, bool wanted, bool on, std::uint8_t agree,
                    std::uint8_t refuse, std::uint8_t option);

  std::array<bool, 256> ours_wanted_{};
  std::array<bool, 256> theirs_wanted_{};
  std::array<Side, 256> ours_{};
  std::array<Side, 256> theirs_{};
  std::array<bool, 256> ours_refused_{};
  std::array<bool, 256> theirs_refused_{};
};

}  // namespace net::telnet
