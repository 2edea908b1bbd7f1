/*
 * Runs the byte-at-a-time state machine the header declares. Feed hands FEh and FCh to
 * TakePreamble and TakeJam in every state and routes each other byte by state_ to the header, data
 * or skip handler. The bytes of a possible frame gather in raw_ from its first FEh, and bytes that
 * belong to no frame gather in junk_. Emit is the only place a Frame or Discarded piece leaves,
 * and it flushes junk_ first, which keeps pieces in byte order. FrameOpen and skipped_frame_out_
 * make a skipped frame go out once: at its FDh, at kMaxFrameBytes, or when an FEh, FCh or
 * DropFrameInProgress ends it.
 */
#include "radiolink/FrameParser.h"

namespace radiolink {

void TFrameParser::Feed(std::span<const std::uint8_t> bytes, std::vector<TRxPiece>& out) {
  for (std::uint8_t b : bytes) Feed(b, out);
}

void TFrameParser::Feed(std::uint8_t b, std::vector<TRxPiece>& out) {
  // FEh and FCh are tested before the state, so they act the same inside a header, in data or in a
  // skipped frame, and no stored data byte is ever FEh or FCh.
  if (b == kPreamble) return TakePreamble(out);
  if (b == kJam) return TakeJam(out);
  switch (state_) {
    case TRxState::Idle:
      junk_.push_back(b);
      return;
    case TRxState::Preamble:
      // A single FEh followed by anything else was not a preamble, so it goes to junk_ ahead of
      // this byte and the parser is Idle again.
      LoneFeIsJunk();
      junk_.push_back(b);
      return;
    case TRxState::ToAddress:
      return TakeHeaderByte(b, &TRigFrame::ToAddr, rules_.AcceptsToAddr(b), TDiscard::BadToAddress,
                            TRxState::FromAddress, out);
    case TRxState::FromAddress:
      return TakeHeaderByte(b, &TRigFrame::FromAddr, rules_.AcceptsFromAddr(b),
                            TDiscard::BadFromAddress, TRxState::Command, out);
    case TRxState::Command:
      return TakeHeaderByte(b, &TRigFrame::Cmd, rules_.AcceptsCmd(b), TDiscard::BadCommand,
                            TRxState::Data, out);
    case TRxState::Data:
      return TakeDataByte(b, out);
    case TRxState::Skip:
      return TakeSkippedByte(b, out);
  }
}

bool TFrameParser::InFrame() const {
  return state_ != TRxState::Idle && state_ != TRxState::Preamble;
}

void TFrameParser::FlushJunk(std::vector<TRxPiece>& out) {
  if (junk_.empty()) return;
  out.push_back({TRxPiece::TKind::Junk, TDiscard::None, std::move(junk_), {}});
  junk_.clear();
}

void TFrameParser::DropFrameInProgress(std::vector<TRxPiece>& out) {
  if (!InFrame()) return;
  // In Skip the piece keeps its skip reason rather than Stale. A skipped frame that already went
  // out yields no piece, but the parser still goes Idle.
  EndOpenFrame(TDiscard::Stale, out);
  state_ = TRxState::Idle;
}

void TFrameParser::TakePreamble(std::vector<TRxPiece>& out) {
  switch (state_) {
    case TRxState::Idle:
      raw_.assign(1, kPreamble);
      state_ = TRxState::Preamble;
      return;
    case TRxState::Preamble:
      raw_.push_back(kPreamble);
      // A fresh record drops the fields of any earlier frame, so a Discarded piece shows only what
      // its own frame carried.
      frame_ = TRigFrame{};
      state_ = TRxState::ToAddress;
      return;
    case TRxState::ToAddress:
      // One more preamble byte: the frame keeps its last two, the one before is junk.
      junk_.push_back(kPreamble);
      return;
    default:
      // From the from-address on, an FEh cuts the frame off. This FEh then starts the next
      // preamble, which still needs its second FEh.
      EndOpenFrame(TDiscard::CutOff, out);
      break;
  }
  raw_.assign(1, kPreamble);
  state_ = TRxState::Preamble;
}

void TFrameParser::TakeJam(std::vector<TRxPiece>& out) {
  ++jams_;
  // Leaving Preamble makes FrameOpen false, so the FCh joins the lone FEh in junk_.
  if (state_ == TRxState::Preamble) LoneFeIsJunk();
  if (FrameOpen()) {
    raw_.push_back(kJam);
    EndOpenFrame(TDiscard::Jam, out);
  } else {
    junk_.push_back(kJam);
  }
  state_ = TRxState::Idle;
}

void TFrameParser::TakeHeaderByte(std::uint8_t b, std::uint8_t TRigFrame::*field, bool accepted,
                                  TDiscard refusal, TRxState next, std::vector<TRxPiece>& out) {
  raw_.push_back(b);
  // The field is not set here, so the piece shows only the header bytes that came before the FDh.
  if (b == kEndOfMessage) {
    Emit(TRxPiece::TKind::Discarded, TDiscard::EndedEarly, out);
    state_ = TRxState::Idle;
    return;
  }
  frame_.*field = b;
  if (accepted) {
    state_ = next;
    return;
  }
  // A refused frame is held rather than emitted, so its bytes up to FDh join its own raw piece.
  skip_reason_ = refusal;
  skipped_frame_out_ = false;
  state_ = TRxState::Skip;
}

void TFrameParser::TakeDataByte(std::uint8_t b, std::vector<TRxPiece>& out) {
  raw_.push_back(b);
  if (b == kEndOfMessage) {
    Emit(TRxPiece::TKind::Frame, TDiscard::None, out);
    state_ = TRxState::Idle;
    return;
  }
  if (frame_.DataLen < kFrameDataSize) {
    frame_.Data[static_cast<std::size_t>(frame_.DataLen)] = b;
    ++frame_.DataLen;
    return;
  }
  // Byte 258: no CI-V frame is this long. Out it goes now; the rest up to FDh is junk.
  Emit(TRxPiece::TKind::Discarded, TDiscard::TooLong, out);
  // The piece is out already, so every byte up to the FDh goes to junk_, and a later FEh or FCh
  // finds FrameOpen false.
  skip_reason_ = TDiscard::TooLong;
  skipped_frame_out_ = true;
  state_ = TRxState::Skip;
}

void TFrameParser::TakeSkippedByte(std::uint8_t b, std::vector<TRxPiece>& out) {
  const bool end = b == kEndOfMessage;
  if (skipped_frame_out_) {
    junk_.push_back(b);
  } else {
    raw_.push_back(b);
    // The length bound keeps raw_ within kMaxFrameBytes: a refused frame that never ends goes out
    // at that length, and the rest becomes junk.
    if (end || raw_.size() >= static_cast<std::size_t>(kMaxFrameBytes)) {
      Emit(TRxPiece::TKind::Discarded, skip_reason_, out);
      skipped_frame_out_ = true;
    }
  }
  if (end) state_ = TRxState::Idle;
}

void TFrameParser::EndOpenFrame(TDiscard reason, std::vector<TRxPiece>& out) {
  if (!FrameOpen()) return;
  Emit(TRxPiece::TKind::Discarded, state_ == TRxState::Skip ? skip_reason_ : reason, out);
}

void TFrameParser::LoneFeIsJunk() {
  // Only the lone FEh is in raw_ here, and it comes after the junk already held.
  junk_.insert(junk_.end(), raw_.begin(), raw_.end());
  raw_.clear();
  state_ = TRxState::Idle;
}

void TFrameParser::Emit(TRxPiece::TKind kind, TDiscard reason, std::vector<TRxPiece>& out) {
  FlushJunk(out);
  out.push_back({kind, reason, std::move(raw_), frame_});
  // clear leaves raw_ empty whatever the move left, ready for the next frame's first FEh.
  raw_.clear();
}

}  // namespace radiolink
