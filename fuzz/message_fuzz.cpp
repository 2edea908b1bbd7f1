// Message-mode assembly over arbitrary framings and byte streams.
//
// Input: start character, end character, trailer length (0-255), then the received bytes.
// Every delivered message must have the shape of the framing; afterwards, whatever came
// before, a complete message preceded by enough filler to finish a pending trailer must
// be delivered exactly as sent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/Require.h"
#include "serial/MessageAssembler.h"

namespace {

using fuzz::Require;

void CheckState(const serial::TMessageAssembler& assembler,
                const serial::TMessageFraming& framing) {
  Require(assembler.MessageState <= 3, "the message state is one of 0..3");
  if (assembler.MessageState == 1 || assembler.MessageState == 2) {
    Require(!assembler.MessageText.empty() && assembler.MessageText.front() == framing.StartChar,
            "a message being collected begins with the start character");
  }
  if (assembler.MessageState == 2) {
    Require(assembler.MessageRemaining >= 1 && assembler.MessageRemaining <= framing.AppendCount,
            "a pending trailer has 1..AppendCount bytes to come");
  }
}

void CheckDelivered(const std::string& message, const serial::TMessageFraming& framing) {
  const std::size_t trailer = framing.AppendCount;
  Require(message.size() >= 2 + trailer, "a message holds start, end and the whole trailer");
  const std::size_t end_at = message.size() - 1 - trailer;
  Require(message.front() == framing.StartChar, "a message begins with the start character");
  Require(message[end_at] == framing.EndChar, "the end character precedes the trailer");
  const auto body = std::string_view(message).substr(1, end_at - 1);
  Require(body.find(framing.StartChar) == std::string_view::npos &&
              body.find(framing.EndChar) == std::string_view::npos,
          "no start or end character inside a message body");
}

// Feeds `bytes`; returns how many messages they completed.
std::size_t Feed(serial::TMessageAssembler& assembler, const serial::TMessageFraming& framing,
                 std::span<const std::uint8_t> bytes) {
  std::size_t delivered = 0;
  for (std::uint8_t b : bytes) {
    if (assembler.Take(b, framing)) {
      ++delivered;
      CheckDelivered(assembler.MessageText, framing);
    }
    CheckState(assembler, framing);
  }
  return delivered;
}

char FillerFor(const serial::TMessageFraming& framing) {
  char filler = 'A';
  while (filler == framing.StartChar || filler == framing.EndChar) ++filler;
  return filler;
}

void CheckMessageAfterAnyJunk(serial::TMessageAssembler& assembler,
                              const serial::TMessageFraming& framing) {
  const char filler = FillerFor(framing);
  // Finishes a trailer still pending; dropped or collected otherwise.
  const std::string lead(framing.AppendCount, filler);
  Feed(assembler, framing,
       std::span(reinterpret_cast<const std::uint8_t*>(lead.data()), lead.size()));
  // Trailer bytes are taken as they come, framing characters included.
  const std::string message = std::string{framing.StartChar, filler, framing.EndChar} +
                              std::string(framing.AppendCount, framing.StartChar);
  const auto bytes =
      std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  Require(Feed(assembler, framing, bytes.first(bytes.size() - 1)) == 0,
          "a message is not delivered before its last byte");
  Require(Feed(assembler, framing, bytes.last(1)) == 1, "a message is delivered on its last byte");
  Require(assembler.MessageText == message, "the message is delivered as sent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const serial::TMessageFraming framing{static_cast<char>(data[0]), static_cast<char>(data[1]),
                                        data[2]};
  const std::span<const std::uint8_t> stream(data + 3, size - 3);

  serial::TMessageAssembler assembler;
  const std::size_t delivered = Feed(assembler, framing, stream);
  const auto end_chars = static_cast<std::size_t>(
      std::count(stream.begin(), stream.end(), static_cast<std::uint8_t>(framing.EndChar)));
  Require(delivered <= end_chars, "every message needs an end character of its own");

  // With equal start and end characters a message can never end.
  if (framing.StartChar != framing.EndChar) CheckMessageAfterAnyJunk(assembler, framing);
  return 0;
}
