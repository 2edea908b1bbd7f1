// Splits the bytes a controller sends into frames and the junk between them.
//
// Every byte comes out again, in order, either inside a frame (FE FE ... FD) or inside a
// run of junk, so a trace of the pieces shows exactly what was on the line.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "tools/civsim/Bytes.h"

namespace civsim {

struct RxPiece {
  enum class Kind { Frame, Junk };
  Kind kind;
  Bytes bytes;

  bool operator==(const RxPiece&) const = default;
};

class FrameReader {
 public:
  // FE FE to from cmd, the most data bytes a frame record holds, FD. A longer run without
  // FD is junk.
  static constexpr std::size_t kMaxFrameSize = 263;

  // Appends the pieces that `bytes` complete to `out`. A frame starts at two FEh; more
  // FEh right after them are junk in front of it. An FEh inside a frame abandons it (its
  // bytes become junk) and may start the next one.
  void Feed(std::span<const std::uint8_t> bytes, std::vector<RxPiece>& out);

  // Appends the junk received since the last piece, so it shows without waiting for the
  // next frame. A frame in progress is kept.
  void FlushJunk(std::vector<RxPiece>& out);

 private:
  void Take(std::uint8_t byte, std::vector<RxPiece>& out);
  void AbandonFrame();

  Bytes junk_;   // bytes outside frames not yet handed out
  Bytes frame_;  // the frame in progress from its first FEh; empty between frames
};

}  // namespace civsim
