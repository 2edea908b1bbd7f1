#include "tools/civsim/LineNoise.h"

#include "radiolink/RigFrame.h"
#include "tools/civsim/Radio.h"

namespace civsim {
namespace {

constexpr std::uint8_t kLastRadioAddr = 0xDF;
constexpr std::int32_t kForeignFrequencyHz = 3573000;

}  // namespace

LineNoise::LineNoise(std::uint32_t seed, std::uint8_t own_address)
    : random_(seed), other_address_(own_address >= kLastRadioAddr ? 1 : own_address + 1) {}

Bytes LineNoise::Next() {
  std::uniform_int_distribution<int> junk_count(1, 8);
  std::uniform_int_distribution<int> junk_byte(0x00, 0xFE);  // FEh stands for FFh
  std::uniform_int_distribution<int> preamble_count(3, 6);
  Bytes noise;
  for (int n = junk_count(random_); n > 0; --n) {
    auto byte = static_cast<std::uint8_t>(junk_byte(random_));
    noise.push_back(byte == civ::kPreamble ? 0xFF : byte);
  }
  noise.insert(noise.end(), static_cast<std::size_t>(preamble_count(random_)), civ::kPreamble);
  noise.push_back(civ::kEndOfMessage);
  const auto bcd = civ::EncodeBcdFreq(kForeignFrequencyHz);
  const Bytes foreign =
      MakeFrame(civ::kBroadcastAddr, other_address_, civ::kCmdTransceiveFreq, bcd);
  noise.insert(noise.end(), foreign.begin(), foreign.end());
  return noise;
}

}  // namespace civsim
