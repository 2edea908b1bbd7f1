// Message-mode assembly of the serial event thread: received bytes in, messages out.
//
// A message runs from the start character to the end character, plus a fixed number of
// trailer bytes after the end character, which are taken as they come (even when they
// are a start or end character). Bytes outside a message are dropped; a start character
// inside a message drops what was collected and starts again. The state is kept across
// calls, so a message may arrive in any number of pieces.
#pragma once

#include <cstdint>
#include <string>

namespace serial {

// The framing in force when a byte is taken; it may change between bytes.
struct TMessageFraming {
  char StartChar;
  char EndChar;
  std::uint16_t AppendCount;  // trailer bytes after the end character
};

class TMessageAssembler {
 public:
  // Takes one received byte. True when it completed a message, which MessageText then
  // holds, start and end character and trailer included.
  bool Take(std::uint8_t ch, const TMessageFraming& framing);

  // 0 nothing collected yet, 1 collecting after the start character, 2 collecting
  // trailer bytes after the end character, 3 message delivered.
  std::uint8_t MessageState = 0;
  // The message being collected; kept after delivery until the next start character.
  std::string MessageText;
  // Trailer bytes still to collect.
  std::uint16_t MessageRemaining = 0;

 private:
  bool Complete();
};

}  // namespace serial
