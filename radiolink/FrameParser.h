// The CI-V frame parser: received bytes in, one at a time; frames, dropped frames and the
// junk between them out. Pure: no I/O and no clock, so the controller's receiver, civsim
// and the tests all read a line the same way.
//
// Rules beyond a plain FE FE ... FD match, because a CI-V bus is shared and noisy:
// - more than two FEh before the to-address are all preamble (some interfaces add one);
// - an FEh after the to-address cuts the frame in progress off and begins the next one,
//   so a frame cut short by a collision cannot swallow the reply behind it;
// - the jam code FCh, sent on the bus after a collision, drops the frame in progress;
// - a frame the rules refuse, or one of more than 257 data bytes, is dropped whole: its
//   bytes are skipped up to its FDh (an FEh or FCh there acts as above).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "radiolink/Codec.h"

namespace radiolink {

// What the parser waits for next.
enum class TRxState : std::uint8_t {
  Idle,         // first FEh
  Preamble,     // second FEh
  ToAddress,    // to-address byte (or more FEh)
  FromAddress,  // from-address byte
  Command,      // command byte
  Data,         // data byte or FDh
  Skip,         // the FDh of a frame that is being dropped
};

// Why a frame was dropped.
enum class TDiscard : std::uint8_t {
  None,            // not dropped
  BadToAddress,    // to-address outside 00h-EFh
  BadFromAddress,  // a sender the rules refuse (the controller's own frame, for civset)
  BadCommand,      // a command the rules refuse
  EndedEarly,      // FDh before the command
  CutOff,          // an FEh began the next frame before this one ended
  Jam,             // the jam code FCh
  TooLong,         // more than 257 data bytes
  Stale,           // given up while incomplete (DropFrameInProgress)
};

// A piece of the received stream. Every byte fed ends up in exactly one piece, and pieces
// come out in the order of their bytes.
struct TRxPiece {
  enum class TKind : std::uint8_t {
    Frame,      // a complete frame the rules accept
    Discarded,  // a frame that began with FE FE but was dropped, see Reason
    Junk,       // bytes between frames
  };
  TKind Kind = TKind::Junk;
  TDiscard Reason = TDiscard::None;
  Bytes Raw;        // the piece's bytes as received
  TRigFrame Frame;  // Frame: the frame; Discarded: the fields read before it was dropped

  bool operator==(const TRxPiece&) const = default;
};

class TFrameParser {
 public:
  explicit TFrameParser(TFrameRules rules) : rules_(rules) {}

  // Takes one byte (or several, in order) and appends the pieces they complete to `out`.
  // Junk is held back until the next frame or dropped frame is complete, or FlushJunk.
  void Feed(std::uint8_t b, std::vector<TRxPiece>& out);
  void Feed(std::span<const std::uint8_t> bytes, std::vector<TRxPiece>& out);

  // Appends the junk held back, so that it shows without waiting for the next frame. A
  // frame in progress and a lone FEh that may begin one are kept.
  void FlushJunk(std::vector<TRxPiece>& out);

  // Gives up the frame in progress, for a caller that has seen the line go quiet in its
  // middle: it is appended as dropped (Stale) and the parser waits for the next frame.
  void DropFrameInProgress(std::vector<TRxPiece>& out);

  TRxState State() const { return state_; }
  // A frame is on the line: from its second FEh up to its FDh (or whatever ends it).
  bool InFrame() const;
  // The frame being received; null exactly when not InFrame().
  const TRigFrame* FrameInProgress() const { return InFrame() ? &frame_ : nullptr; }
  // Jam codes seen so far, inside frames and between them.
  std::uint64_t Jams() const { return jams_; }

 private:
  void TakePreamble(std::vector<TRxPiece>& out);
  void TakeJam(std::vector<TRxPiece>& out);
  void TakeHeaderByte(std::uint8_t b, std::uint8_t TRigFrame::*field, bool accepted,
                      TDiscard refusal, TRxState next, std::vector<TRxPiece>& out);
  void TakeDataByte(std::uint8_t b, std::vector<TRxPiece>& out);
  void TakeSkippedByte(std::uint8_t b, std::vector<TRxPiece>& out);
  // Hands out the frame in progress as dropped, unless it went out already: for `reason`,
  // or in Skip for the reason it is being skipped.
  void EndOpenFrame(TDiscard reason, std::vector<TRxPiece>& out);
  void LoneFeIsJunk();
  void Emit(TRxPiece::TKind kind, TDiscard reason, std::vector<TRxPiece>& out);
  // The frame on the line has not gone out as a piece yet. In Skip it goes out at its end,
  // or once it is as long as the longest frame; the rest up to its FDh is junk.
  bool FrameOpen() const { return InFrame() && !(state_ == TRxState::Skip && skipped_frame_out_); }

  TFrameRules rules_;
  TRxState state_ = TRxState::Idle;
  TRigFrame frame_;
  TDiscard skip_reason_ = TDiscard::None;  // Skip: why the frame is dropped
  bool skipped_frame_out_ = false;         // Skip: its piece has gone out already
  Bytes raw_;   // the piece in progress, from its first FEh; at most kMaxFrameBytes
  Bytes junk_;  // junk not yet handed out
  std::uint64_t jams_ = 0;
};

}  // namespace radiolink
