// Junk that a noisy CI-V line carries in front of a reply.
#pragma once

#include <cstdint>
#include <random>
#include <span>

#include "radiolink/Codec.h"

namespace civsim {

class LineNoise {
 public:
  // Noise pieces are random, from a generator seeded with `seed`; `own_address` is the
  // simulated radio's, so that the foreign frame comes from a different one.
  LineNoise(std::uint32_t seed, std::uint8_t own_address);

  // One burst, in this order:
  //   1. one to eight random bytes, none of them FEh;
  //   2. three to six FEh and one FDh (a broken preamble);
  //   3. a transceive frame of another radio (own address + 1, 01h after DFh):
  //      FE FE 00 <other> 00 00 30 57 03 00 FD (3573000 Hz).
  // A receiver that resynchronises on FE FE still gets the reply that follows whole.
  radiolink::Bytes Next();

 private:
  std::mt19937 random_;
  std::uint8_t other_address_;
};

// Heavier junk, chosen by kind, that a test puts in front of each reply (--junk).
enum class JunkKind {
  Storm,    // 64 FEh and one FDh
  Long,     // a 300-byte frame to the controller without FDh: FE FE E0 <own> 03, 295 x 11h
  Foreign,  // frames on the bus that are not our radio's answers to the controller:
            // OK, NG and a frequency report from another radio (own address + 1) to E0h,
            // and our radio's NG to another controller (E1h)
};

// The pieces of `kinds`, in the order given. A receiver that drops a frame longer than
// its record and resynchronises on FE FE still gets the reply that follows whole.
radiolink::Bytes Junk(std::span<const JunkKind> kinds, std::uint8_t own_address);

}  // namespace civsim
