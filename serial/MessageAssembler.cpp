/*
 * Feeds received bytes one at a time through a state machine whose state, text and trailer count
 * persist between calls; Take returns true only when a message completes, through Complete.
 */
#include "serial/MessageAssembler.h"

namespace serial {

bool TMessageAssembler::Take(std::uint8_t ch, const TMessageFraming& framing) {
  const auto byte = static_cast<char>(ch);
  if (MessageState == 2) {
    MessageText += byte;
    // Trailer bytes skip the start and end checks; with AppendCount 2, the second one counts
    // MessageRemaining down to 0.
    return --MessageRemaining == 0 && Complete();
  }
  if (byte == framing.StartChar) {
    MessageState = 1;
    MessageText.assign(1, byte);  // a partial message is dropped
    return false;
  }
  if (byte == framing.EndChar) {
    if (MessageState != 1) return false;
    MessageText += byte;
    MessageState = 2;
    MessageRemaining = framing.AppendCount;
    // An AppendCount of 0 completes the message on the end character itself.
    return MessageRemaining == 0 && Complete();
  }
  if (MessageState == 1) MessageText += byte;
  return false;
}

bool TMessageAssembler::Complete() {
  MessageState = 3;
  return true;
}

}  // namespace serial
