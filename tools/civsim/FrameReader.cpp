/*
 * Feed hands each byte to Take, a state machine over two buffers: frame_, the frame being built
 * from its first FEh, and junk_, the bytes outside frames. A frame that fails is moved whole into
 * junk_ by AbandonFrame, so no byte is lost or reordered. Pending junk is handed out just before
 * each completed frame, or on demand by FlushJunk.
 */
#include "tools/civsim/FrameReader.h"

#include "radiolink/RigFrame.h"

namespace civsim {

void FrameReader::Feed(std::span<const std::uint8_t> bytes, std::vector<RxPiece>& out) {
  for (std::uint8_t byte : bytes) Take(byte, out);
}

void FrameReader::FlushJunk(std::vector<RxPiece>& out) {
  if (junk_.empty()) return;
  out.push_back({RxPiece::Kind::Junk, std::move(junk_)});
  // A moved-from vector is left in a valid but unspecified state; clearing it makes junk_ empty
  // for certain.
  junk_.clear();
}

void FrameReader::AbandonFrame() {
  junk_.insert(junk_.end(), frame_.begin(), frame_.end());
  frame_.clear();
}

void FrameReader::Take(std::uint8_t byte, std::vector<RxPiece>& out) {
  const bool preamble = byte == civ::kPreamble;
  if (frame_.empty()) {
    if (preamble) {
      frame_.push_back(byte);
    } else {
      junk_.push_back(byte);
    }
    return;
  }
  if (frame_.size() == 1 && !preamble) {  // a lone FEh
    AbandonFrame();
    junk_.push_back(byte);
    return;
  }
  if (preamble) {
    if (frame_.size() == 2) {
      junk_.push_back(byte);  // a third FEh: the frame starts at the last two
      return;
    }
    // The frame in progress already holds more than FE FE, so it is given up and this FEh starts a
    // new one.
    if (frame_.size() > 2) AbandonFrame();
    frame_.push_back(byte);
    return;
  }
  frame_.push_back(byte);
  if (byte == civ::kEndOfMessage) {
    // Junk goes out before the frame so that the pieces keep the order of the line.
    FlushJunk(out);
    out.push_back({RxPiece::Kind::Frame, std::move(frame_)});
    frame_.clear();
  } else if (frame_.size() >= kMaxFrameSize) {
    AbandonFrame();
  }
}

}  // namespace civsim
