// The Telnet / COM-PORT-OPTION decoder and the client's negotiation, fed arbitrary bytes
// from a server.
//
// Input: one byte of flags (bit 0: the server sends in BINARY), one byte that says where
// to cut the rest in two, then the server's bytes. The decoder must give the same data and
// events whether the bytes come whole or in two pieces; it never makes data out of
// nothing; and any data, encoded as a client sends it, comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/Require.h"
#include "net/Telnet.h"

namespace {

using fuzz::Require;
using net::telnet::Bytes;
using net::telnet::Event;

struct Decoded {
  Bytes data;
  std::vector<Event> events;
};

Decoded DecodeInPieces(std::span<const std::uint8_t> stream, std::size_t cut, bool binary) {
  net::telnet::Decoder decoder;
  decoder.SetPeerBinary(binary);
  Decoded out;
  decoder.Feed(stream.first(cut), out.data, out.events);
  Bytes later;
  std::vector<Event> later_events;
  decoder.Feed(stream.subspan(cut), later, later_events);
  for (Event& event : later_events) event.At += out.data.size();
  out.data.insert(out.data.end(), later.begin(), later.end());
  out.events.insert(out.events.end(), later_events.begin(), later_events.end());
  return out;
}

void CheckDecoding(std::span<const std::uint8_t> stream, std::size_t cut, bool binary) {
  const Decoded whole = DecodeInPieces(stream, stream.size(), binary);
  const Decoded pieces = DecodeInPieces(stream, cut, binary);
  Require(whole.data == pieces.data, "the data does not depend on how the bytes are cut");
  Require(whole.events == pieces.events, "the events do not depend on how the bytes are cut");
  Require(whole.data.size() <= stream.size(), "never more data bytes than bytes");
  std::size_t last_at = 0;
  for (const Event& event : whole.events) {
    Require(event.Payload.size() <= net::telnet::kMaxSubnegotiation,
            "a subnegotiation is cut to its bound");
    Require(event.At >= last_at && event.At <= whole.data.size(),
            "events fall in order between the data bytes");
    last_at = event.At;
  }
}

void CheckRoundTrip(std::span<const std::uint8_t> data, bool binary) {
  Bytes wire;
  net::telnet::AppendData(data, binary, wire);
  const Decoded back = DecodeInPieces(wire, wire.size() / 2, binary);
  Require(back.events.empty(), "encoded data holds no command");
  Require(back.data == Bytes(data.begin(), data.end()), "encoded data decodes to itself");
}

void CheckCommand(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  const std::span<const std::uint8_t> value =
      data.subspan(1, std::min<std::size_t>(data.size() - 1, 64));
  const Bytes command = net::telnet::ComPortCommand(data[0], value);
  const Decoded back = DecodeInPieces(command, command.size() / 2, true);
  Bytes payload = {data[0]};
  payload.insert(payload.end(), value.begin(), value.end());
  Require(back.data.empty() && back.events.size() == 1 &&
              back.events[0].What == Event::Kind::Subnegotiation &&
              back.events[0].Option == net::telnet::kOptionComPort &&
              back.events[0].Payload == payload,
          "a COM-PORT command decodes to its command and value");
}

void CheckNegotiation(const std::vector<Event>& events) {
  net::telnet::Negotiator negotiator({net::telnet::kOptionComPort, net::telnet::kOptionBinary},
                                     {net::telnet::kOptionBinary});
  const std::uint8_t ours[] = {net::telnet::kOptionComPort, net::telnet::kOptionBinary};
  const std::uint8_t theirs[] = {net::telnet::kOptionBinary};
  negotiator.Opening(ours, theirs);
  for (const Event& event : events) {
    const Bytes answer = negotiator.Answer(event);
    Require(answer.empty() || (answer.size() == 3 && answer[0] == net::telnet::kIac &&
                               answer[1] >= net::telnet::kWill && answer[2] == event.Option),
            "an answer is one negotiation about the option asked");
    const std::uint8_t option = event.Option;
    Require(!(negotiator.OursOn(option) && negotiator.OursPending(option)) &&
                !(negotiator.TheirsOn(option) && negotiator.TheirsPending(option)),
            "an option is on or asked for, not both");
    // Asked again for what is in force now, the client stays silent: no loop.
    const bool in_force = (event.What == Event::Kind::Do && negotiator.OursOn(option)) ||
                          (event.What == Event::Kind::Will && negotiator.TheirsOn(option));
    if (in_force) {
      Require(negotiator.Answer(event).empty(), "a request for what is in force gets no answer");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool binary = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> stream(data + 2, size - 2);
  const std::size_t cut = stream.empty() ? 0 : data[1] % (stream.size() + 1);
  CheckDecoding(stream, cut, binary);
  CheckRoundTrip(stream, binary);
  CheckCommand(stream);
  CheckNegotiation(DecodeInPieces(stream, stream.size(), binary).events);
  return 0;
}
