/*
 * Implements the RFC 2217 value helpers, the decoder, the encoders and the negotiator declared in
 * net/Telnet.h. Decoder::Feed walks the server's bytes through a state machine whose state_,
 * after_cr_, verb_ and sub_ persist between calls, so a command cut between two pieces resumes
 * with the next piece. Plain bytes go to TakeData, the byte after IAC to TakeCommand, and
 * subnegotiation bytes to TakeSubPayload until EndSubnegotiation emits the event.
 * Negotiator::Answer takes a WILL/WONT/DO/DONT event and, through Turn, updates one side of one
 * option and returns the reply due.
 */
#include "net/Telnet.h"

#include <string>

namespace net::telnet {

// ----- COM-PORT-OPTION values

namespace comport {

// The groups are consecutive ranges, each opening with its asking value (4 break, 7 DTR, 10 RTS,
// 13 inbound flow) as in ControlText's table; e.g. kControlRtsOn 11 fails the <= 9 test and lands
// in Rts, and 20 or more is Unknown.
ControlGroup ControlGroupOf(std::uint8_t value) {
  if (value <= 3) return ControlGroup::Flow;  // 0 asks, 1 none, 2 XON/XOFF, 3 hardware
  if (value <= 6) return ControlGroup::Break;
  if (value <= 9) return ControlGroup::Dtr;
  if (value <= 12) return ControlGroup::Rts;
  if (value <= 19) return ControlGroup::InboundFlow;
  return ControlGroup::Unknown;
}

// Most significant byte first: 9600 = 0x2580 gives {0x00, 0x00, 0x25, 0x80}.
std::array<std::uint8_t, 4> BaudRateValue(std::uint32_t baud) {
  return {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
          static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
}

std::optional<std::uint32_t> ParseBaudRate(std::span<const std::uint8_t> value) {
  if (value.size() != 4) return std::nullopt;
  // Each byte is widened to 32 bits before its shift; a uint8_t would promote to int, and a first
  // byte of 0x80 shifted by 24 would overflow it.
  return std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
         std::uint32_t{value[2]} << 8 | std::uint32_t{value[3]};
}

namespace {

std::string ControlText(std::uint8_t value) {
  // Indexed by the value itself, twenty entries for 0 to 19, the same ranges ControlGroupOf uses;
  // anything past them is shown by its number.
  static constexpr const char* kTexts[] = {
      "flow control?",
      "no flow control",
      "XON/XOFF flow control",
      "hardware flow control",
      "break?",
      "break on",
      "break off",
      "DTR?",
      "DTR on",
      "DTR off",
      "RTS?",
      "RTS on",
      "RTS off",
      "inbound flow?",
      "no inbound flow",
      "inbound XON/XOFF",
      "inbound hardware",
      "DCD flow control",
      "DTR flow control",
      "DSR flow control",
  };
  if (value < std::size(kTexts)) return kTexts[value];
  return "control " + std::to_string(value);
}

std::string NumberOrAsk(std::span<const std::uint8_t> value) {
  if (value.size() != 1) return "?";
  return value[0] == 0 ? "?" : std::to_string(value[0]);
}

}  // namespace

std::string Describe(std::uint8_t command, std::span<const std::uint8_t> value) {
  // A server's reply carries command + kServerOffset; stripping it lets 101 with bytes 00 00 25 80
  // read "baud rate 9600" as the client's 1 would, while an unknown command is shown with its byte
  // as received.
  const std::uint8_t base = command >= kServerOffset ? command - kServerOffset : command;
  switch (base) {
    case kSignature:
      return "signature \"" + std::string(value.begin(), value.end()) + "\"";
    case kSetBaudRate: {
      const auto baud = ParseBaudRate(value);
      return "baud rate " + (baud && *baud != 0 ? std::to_string(*baud) : std::string("?"));
    }
    case kSetDataSize:
      return "data size " + NumberOrAsk(value);
    case kSetParity:
      return "parity " + NumberOrAsk(value);
    case kSetStopSize:
      return "stop size " + NumberOrAsk(value);
    case kSetControl:
      return value.size() == 1 ? ControlText(value[0]) : "control ?";
    case kNotifyLineState:
      return "line state";
    case kNotifyModemState:
      return "modem state";
    case kPurgeData:
      return "purge " + NumberOrAsk(value);
    default:
      return "command " + std::to_string(command);
  }
}

}  // namespace comport

// ----- Decoder

void Decoder::Feed(std::span<const std::uint8_t> bytes, Bytes& data, std::vector<Event>& events) {
  for (const std::uint8_t b : bytes) {
    switch (state_) {
      case State::Data:
        // after_cr_ is dropped so that a NUL arriving after the command is kept as data, not taken
        // for a CR's padding.
        if (b == kIac) {
          after_cr_ = false;
          state_ = State::Command;
        } else {
          TakeData(b, data);
        }
        break;
      case State::Command:
        TakeCommand(b, data, events);
        break;
      case State::Option: {
        Event event;
        // Only WILL, WONT, DO and DONT lead to State::Option (see TakeCommand), so anything other
        // than the first three is DONT.
        event.What = verb_ == kWill   ? Event::Kind::Will
                     : verb_ == kWont ? Event::Kind::Wont
                     : verb_ == kDo   ? Event::Kind::Do
                                      : Event::Kind::Dont;
        event.Option = b;
        event.At = data.size();
        events.push_back(std::move(event));
        state_ = State::Data;
        break;
      }
      case State::SubOption:
        // A subnegotiation left unfinished earlier is discarded here: sub_ starts over with this
        // option, an empty payload and Truncated false.
        sub_ = Event{Event::Kind::Subnegotiation, b, {}, false, 0};
        state_ = State::SubPayload;
        break;
      case State::SubPayload:
        if (b == kIac) {
          state_ = State::SubPayloadCommand;
        } else {
          TakeSubPayload(b);
        }
        break;
      case State::SubPayloadCommand:
        if (b == kIac) {
          TakeSubPayload(b);
          state_ = State::SubPayload;
        } else if (b == kSe) {
          EndSubnegotiation(data.size(), events);
        } else {
          // A command inside a subnegotiation ends it unfinished: it is dropped, and the
          // command counts as one outside.
          TakeCommand(b, data, events);
        }
        break;
    }
  }
}

// Trace outside BINARY: CR NUL puts out CR only; CR 'A' puts out both, since 'A' clears after_cr_.
// In BINARY after_cr_ never sets, so CR NUL stays two data bytes.
void Decoder::TakeData(std::uint8_t b, Bytes& data) {
  // Outside BINARY the server sends a lone CR as CR NUL: the NUL is padding.
  const bool padding = after_cr_ && b == kNul;
  after_cr_ = !peer_binary_ && b == kCr;
  if (!padding) data.push_back(b);
}

void Decoder::TakeCommand(std::uint8_t b, Bytes& data, std::vector<Event>& events) {
  switch (b) {
    case kIac:  // IAC IAC: a data byte FFh
      data.push_back(kIac);
      state_ = State::Data;
      break;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      verb_ = b;
      state_ = State::Option;
      break;
    case kSb:
      state_ = State::SubOption;
      break;
    default:  // NOP, GA, DM, a stray SE, ...: two bytes, nothing follows
      events.push_back(Event{Event::Kind::Command, b, {}, false, data.size()});
      state_ = State::Data;
      break;
  }
}

// Bytes past kMaxSubnegotiation are dropped, yet still consumed until IAC SE; a doubled FFh counts
// once, since it arrives here undoubled.
void Decoder::TakeSubPayload(std::uint8_t b) {
  if (sub_.Payload.size() < kMaxSubnegotiation) {
    sub_.Payload.push_back(b);
  } else {
    sub_.Truncated = true;
  }
}

void Decoder::EndSubnegotiation(std::size_t at, std::vector<Event>& events) {
  sub_.At = at;
  events.push_back(std::move(sub_));
  sub_ = {};
  state_ = State::Data;
}

// ----- Encoding

void AppendData(std::span<const std::uint8_t> data, bool binary, Bytes& out) {
  // Example outside BINARY: {0x0D, 0xFF} becomes 0D 00 FF FF; in BINARY it becomes 0D FF FF.
  for (const std::uint8_t b : data) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
    if (b == kCr && !binary) out.push_back(kNul);
  }
}

Bytes Negotiation(std::uint8_t verb, std::uint8_t option) {
  return {kIac, verb, option};
}

Bytes ComPortCommand(std::uint8_t command, std::span<const std::uint8_t> value) {
  // Example: kSetBaudRate with BaudRateValue(9600) gives FF FA 2C 01 00 00 25 80 FF F0, 2C being
  // option 44.
  Bytes out = {kIac, kSb, kOptionComPort, command};
  if (command == kIac) out.push_back(kIac);
  // Inside a subnegotiation FFh is doubled as in data; a CR is not padded.
  AppendData(value, true, out);
  out.push_back(kIac);
  out.push_back(kSe);
  return out;
}

// ----- Negotiator

Negotiator::Negotiator(std::vector<std::uint8_t> ours, std::vector<std::uint8_t> theirs) {
  for (const std::uint8_t option : ours) ours_wanted_[option] = true;
  for (const std::uint8_t option : theirs) theirs_wanted_[option] = true;
}

Bytes Negotiator::Opening(std::span<const std::uint8_t> ours_asked,
                          std::span<const std::uint8_t> theirs_asked) {
  Bytes out;
  // Only an option still Off is asked for, and it turns Asked at once, so an option listed twice,
  // or asked again while pending or on, sends no second request.
  const auto ask = [&out](Side& side, std::uint8_t verb, std::uint8_t option) {
    if (side != Side::Off) return;
    side = Side::Asked;
    const Bytes request = Negotiation(verb, option);
    out.insert(out.end(), request.begin(), request.end());
  };
  for (const std::uint8_t option : ours_asked) ask(ours_[option], kWill, option);
  for (const std::uint8_t option : theirs_asked) ask(theirs_[option], kDo, option);
  return out;
}

Bytes Negotiator::Answer(const Event& event) {
  const std::uint8_t option = event.Option;
  switch (event.What) {
    case Event::Kind::Do:
    case Event::Kind::Dont:
      return Turn(ours_[option], ours_refused_[option], ours_wanted_[option],
                  event.What == Event::Kind::Do, kWill, kWont, option);
    case Event::Kind::Will:
    case Event::Kind::Wont:
      return Turn(theirs_[option], theirs_refused_[option], theirs_wanted_[option],
                  event.What == Event::Kind::Will, kDo, kDont, option);
    case Event::Kind::Subnegotiation:
    case Event::Kind::Command:
      break;
  }
  return {};
}

// Trace: the server sends DO 1 while ours_[1] is Off and 1 is not in `ours`, so the answer is IAC
// WONT 1 and it stays Off; after Opening asked DO 3, the server's WILL 3 moves theirs_[3] from
// Asked to On with no reply.
Bytes Negotiator::Turn(Side& side, bool& refused, bool wanted, bool on, std::uint8_t agree,
                       std::uint8_t refuse, std::uint8_t option) {
  if (on) {
    switch (side) {
      case Side::Off:  // the server asks
        if (!wanted) return Negotiation(refuse, option);
        side = Side::On;
        return Negotiation(agree, option);
      case Side::Asked:  // the server agrees to our request
        side = Side::On;
        return {};
      case Side::On:  // in force already: no answer, or the two sides would loop
        return {};
    }
  }
  switch (side) {
    case Side::Off:
      return {};
    case Side::Asked:  // the server refuses our request
      side = Side::Off;
      refused = true;
      return {};
    case Side::On:  // the server turns it off: we confirm
      side = Side::Off;
      return Negotiation(refuse, option);
  }
  return {};
}

}  // namespace net::telnet
