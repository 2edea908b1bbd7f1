// The Telnet / COM-PORT-OPTION codec: decoding the server's bytes, the client's side of
// option negotiation, and the bytes a client sends.
#include "net/Telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kit/case_name.h"
#include "tests/kit/hex.h"

namespace net::telnet {
namespace {

using testkit::CaseName;
using testkit::Hex;
using testkit::PrintTo;

// What one Decoder run yields: the data with Telnet sequences taken out, and the events in the
// order they came.
struct Decoded {
  Bytes data;
  std::vector<Event> events;
};

// peer_binary defaults to true because most cases assume BINARY is agreed; with false, a CR NUL in
// the data becomes CR alone.
Decoded Decode(const Bytes& bytes, bool peer_binary = true) {
  Decoder decoder;
  decoder.SetPeerBinary(peer_binary);
  Decoded out;
  decoder.Feed(bytes, out.data, out.events);
  return out;
}

// The last field, At, is the count of data bytes that came before the event; the payload is empty
// and the event is not truncated.
Event Negotiation(Event::Kind what, std::uint8_t option, std::size_t at = 0) {
  return Event{what, option, {}, false, at};
}

// The payload is the body after the option byte with doubled FF undone, so the input "65 00 00 FF
// FF" gives "65 00 00 FF".
Event ComPortReply(const std::string& payload, std::size_t at = 0) {
  return Event{Event::Kind::Subnegotiation, kOptionComPort, Hex(payload), false, at};
}

struct DecodeCase {
  const char* name;
  const char* input;
  const char* data;
  std::vector<Event> events;
  bool peer_binary = true;
};

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, SplitsDataFromEvents) {
  const DecodeCase& c = GetParam();
  const Decoded whole = Decode(Hex(c.input), c.peer_binary);
  EXPECT_EQ(whole.data, Hex(c.data));
  EXPECT_EQ(whole.events, c.events);
}

// Whatever pieces the bytes come in, the result is the same; only where each event falls
// in the data is counted per piece.
TEST_P(Decoding, GivesTheSameWhateverPiecesTheBytesComeIn) {
  const DecodeCase& c = GetParam();
  const Bytes input = Hex(c.input);
  // cut runs up to and including the size, so the first or second piece can be empty, and some cut
  // falls inside every sequence of two or more bytes.
  for (std::size_t cut = 0; cut <= input.size(); ++cut) {
    Decoder decoder;
    decoder.SetPeerBinary(c.peer_binary);
    Decoded pieces;
    decoder.Feed(std::span(input).first(cut), pieces.data, pieces.events);
    Bytes later;
    std::vector<Event> later_events;
    decoder.Feed(std::span(input).subspan(cut), later, later_events);
    // The second Feed counts At from the start of its own data, so each of its events is shifted
    // by the first piece's data length.
    for (Event& event : later_events) event.At += pieces.data.size();
    pieces.data.insert(pieces.data.end(), later.begin(), later.end());
    pieces.events.insert(pieces.events.end(), later_events.begin(), later_events.end());
    EXPECT_EQ(pieces.data, Hex(c.data)) << "cut at " << cut;
    EXPECT_EQ(pieces.events, c.events) << "cut at " << cut;
    // Every case ends on a complete sequence, so the decoder must hold no half-read state once all
    // the bytes are in.
    EXPECT_TRUE(decoder.AtRest());
  }
}

const DecodeCase kDecodeCases[] = {
    {"PlainData", "FE FE 94 E0 03 FD", "FE FE 94 E0 03 FD", {}},
    {"DoubledFfIsOneDataByte", "01 FF FF 02", "01 FF 02", {}},
    // What ser2net 4.3.11 offers on connect.
    {"Ser2netOpening",
     "FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C",
     "",
     {Negotiation(Event::Kind::Will, 3), Negotiation(Event::Kind::Do, 3),
      Negotiation(Event::Kind::Will, 1), Negotiation(Event::Kind::Dont, 1),
      Negotiation(Event::Kind::Do, 0), Negotiation(Event::Kind::Will, 0),
      Negotiation(Event::Kind::Do, 44)}},
    // Its modem-state notification, here in the middle of a frame.
    {"NotificationInsideData",
     "FE FE E0 94 FF FA 2C 6B 00 FF F0 FB FD",
     "FE FE E0 94 FB FD",
     {ComPortReply("6B 00", 4)}},
    {"AcknowledgementWithDoubledFf",
     "FF FA 2C 65 00 00 FF FF FF F0",
     "",
     {ComPortReply("65 00 00 FF")}},
    {"TwoByteCommandsAreSkipped",
     "01 FF F1 02 FF F9 03 FF F0",
     "01 02 03",
     {Event{Event::Kind::Command, 0xF1, {}, false, 1},
      Event{Event::Kind::Command, 0xF9, {}, false, 2},
      Event{Event::Kind::Command, 0xF0, {}, false, 3}}},
    // A command inside a subnegotiation ends it unfinished; the command counts.
    {"CommandInsideSubnegotiation",
     "FF FA 2C 65 FF FB 00 07",
     "07",
     {Negotiation(Event::Kind::Will, 0)}},
    {"CrNulOutsideBinary", "0D 00 0D 0A 0D 41", "0D 0D 0A 0D 41", {}, false},
    {"CrNulInBinaryIsData", "0D 00", "0D 00", {}, true},
};

// CaseName names each instance after the case's name field.
INSTANTIATE_TEST_SUITE_P(Telnet, Decoding, testing::ValuesIn(kDecodeCases), CaseName());

// The 'x' bytes past kMaxSubnegotiation are dropped, not handed over as data; the FF F0 still ends
// the subnegotiation, so only 42 comes out as data.
TEST(TelnetDecoder, CutsLongSubnegotiationsAndGoesOn) {
  Bytes input = Hex("FF FA 00");
  input.insert(input.end(), kMaxSubnegotiation + 10, 'x');
  const Bytes tail = Hex("FF F0 42");
  input.insert(input.end(), tail.begin(), tail.end());
  const Decoded out = Decode(input);
  ASSERT_EQ(out.events.size(), 1u);
  EXPECT_EQ(out.events[0].Payload.size(), kMaxSubnegotiation);
  EXPECT_TRUE(out.events[0].Truncated);
  EXPECT_EQ(out.data, Hex("42"));
}

TEST(TelnetEncoding, DataAndCommands) {
  Bytes out;
  // With binary on, only FF is doubled and CR NUL goes through unchanged.
  AppendData(Hex("FE FF 0D 00"), true, out);
  EXPECT_EQ(out, Hex("FE FF FF 0D 00"));
  out.clear();
  // With binary off, every CR gets a NUL after it, even one followed by LF.
  AppendData(Hex("0D 0A 0D"), false, out);
  EXPECT_EQ(out, Hex("0D 00 0A 0D 00"));

  // The baud rate is four bytes, most significant first: 19200 is 0x4B00, giving 00 00 4B 00
  // between the subnegotiation's opening and closing bytes.
  EXPECT_EQ(ComPortCommand(comport::kSetBaudRate, comport::BaudRateValue(19200)),
            Hex("FF FA 2C 01 00 00 4B 00 FF F0"));
  // FFh in a value is doubled; a baud rate of 65535 has two.
  EXPECT_EQ(ComPortCommand(comport::kSetBaudRate, comport::BaudRateValue(65535)),
            Hex("FF FA 2C 01 00 00 FF FF FF FF FF F0"));
  const std::uint8_t purge[] = {comport::kPurgeBoth};
  // A single-byte value that has no FF goes through as it is.
  EXPECT_EQ(ComPortCommand(comport::kPurgeData, purge), Hex("FF FA 2C 0C 03 FF F0"));
  EXPECT_EQ(comport::ParseBaudRate(Hex("00 00 4B 00")), 19200u);
  // Only a value of exactly four bytes is a baud rate; three bytes give nullopt.
  EXPECT_EQ(comport::ParseBaudRate(Hex("00 4B 00")), std::nullopt);
}

TEST(TelnetComPort, ControlValuesFallIntoTheirGroups) {
  using comport::ControlGroup;
  // The cases probe the ends of each group: 0 to 3 flow, 5 break, 7 to 9 DTR, 10 to 12 RTS, 13 to
  // 19 inbound flow, and 20 falls outside them all.
  const std::pair<std::uint8_t, ControlGroup> cases[] = {
      {0, ControlGroup::Flow},         {1, ControlGroup::Flow},         {3, ControlGroup::Flow},
      {5, ControlGroup::Break},        {7, ControlGroup::Dtr},          {8, ControlGroup::Dtr},
      {9, ControlGroup::Dtr},          {10, ControlGroup::Rts},         {12, ControlGroup::Rts},
      {13, ControlGroup::InboundFlow}, {19, ControlGroup::InboundFlow}, {20, ControlGroup::Unknown},
  };
  for (const auto& [value, group] : cases) {
    EXPECT_EQ(comport::ControlGroupOf(value), group) << int{value};
  }
  // Describe accepts client codes such as 5 and server reply codes, which are the client's code
  // plus 100: 101 answers the baud rate and 112 the purge.
  EXPECT_EQ(comport::Describe(101, Hex("00 00 4B 00")), "baud rate 19200");
  EXPECT_EQ(comport::Describe(5, Hex("08")), "DTR on");
  EXPECT_EQ(comport::Describe(112, Hex("03")), "purge 3");
}

// The client's side against ser2net's opening and answers, and against refusals.
TEST(TelnetNegotiator, AgreesToWhatItWantsAndAnswersOnlyChanges) {
  // The first set holds the options we will enable on our side, the second those we want the
  // server to enable; anything outside them is refused.
  Negotiator negotiator({kOptionComPort, kOptionBinary, kOptionSuppressGoAhead},
                        {kOptionBinary, kOptionSuppressGoAhead});
  const std::uint8_t ours[] = {kOptionComPort, kOptionBinary};
  const std::uint8_t theirs[] = {kOptionBinary};
  // Opening sends a WILL for each of ours and a DO for each of theirs, and leaves each pending
  // until the server answers.
  EXPECT_EQ(negotiator.Opening(ours, theirs), Hex("FF FB 2C FF FB 00 FF FD 00"));
  EXPECT_TRUE(negotiator.OursPending(kOptionComPort));

  struct Step {
    Event::Kind what;
    std::uint8_t option;
    const char* answer;
  };
  // A reply goes out only when an option's state changes; the server agreeing to one of our
  // pending requests, or repeating a state already in force, gets none.
  const Step steps[] = {
      {Event::Kind::Will, kOptionSuppressGoAhead, "FF FD 03"},  // the server offers: agreed
      {Event::Kind::Do, kOptionSuppressGoAhead, "FF FB 03"},
      {Event::Kind::Will, kOptionEcho, "FF FE 01"},  // not wanted: refused
      {Event::Kind::Dont, kOptionEcho, ""},          // off already
      {Event::Kind::Do, kOptionBinary, ""},          // agrees to our request
      {Event::Kind::Will, kOptionBinary, ""},
      {Event::Kind::Do, kOptionComPort, ""},
      {Event::Kind::Do, kOptionComPort, ""},           // on already: no answer, or the sides loop
      {Event::Kind::Dont, kOptionBinary, "FF FC 00"},  // turned off: confirmed
      {Event::Kind::Do, 24, "FF FC 18"},               // unknown: refused
  };
  for (const Step& step : steps) {
    EXPECT_EQ(negotiator.Answer(Negotiation(step.what, step.option)), Hex(step.answer))
        << int{step.option};
  }
  // The DONT turned our BINARY off after it was agreed, while the server's BINARY stays on from
  // its WILL.
  EXPECT_TRUE(negotiator.OursOn(kOptionComPort));
  EXPECT_FALSE(negotiator.OursOn(kOptionBinary));
  EXPECT_TRUE(negotiator.TheirsOn(kOptionBinary));
  EXPECT_FALSE(negotiator.TheirsOn(kOptionEcho));
}

// A refusal of one of our pending requests gets no reply; it is recorded, and the option leaves
// pending without going on.
TEST(TelnetNegotiator, RecordsRefusalsOfItsRequests) {
  Negotiator negotiator({kOptionComPort, kOptionBinary}, {kOptionBinary});
  const std::uint8_t ours[] = {kOptionComPort};
  const std::uint8_t theirs[] = {kOptionBinary};
  negotiator.Opening(ours, theirs);
  EXPECT_EQ(negotiator.Answer(Negotiation(Event::Kind::Dont, kOptionComPort)), Bytes());
  EXPECT_EQ(negotiator.Answer(Negotiation(Event::Kind::Wont, kOptionBinary)), Bytes());
  EXPECT_TRUE(negotiator.OursRefused(kOptionComPort));
  EXPECT_TRUE(negotiator.TheirsRefused(kOptionBinary));
  EXPECT_FALSE(negotiator.OursPending(kOptionComPort));
  EXPECT_FALSE(negotiator.OursOn(kOptionComPort));
}

}  // namespace
}  // namespace net::telnet
