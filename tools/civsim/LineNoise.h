// Junk that a noisy CI-V line carries in front of a reply.
#pragma once

#include <cstdint>
#include <random>

#include "tools/civsim/Bytes.h"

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
  Bytes Next();

 private:
  std::mt19937 random_;
  std::uint8_t other_address_;
};

}  // namespace civsim
