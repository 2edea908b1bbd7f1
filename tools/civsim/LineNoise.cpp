/*
 * Builds the bytes that civsim puts on the line in front of its replies to disturb a controller.
 * LineNoise::Next makes one random burst from a generator seeded once, so the same seed repeats
 * the same sequence of bursts. Junk makes fixed pieces chosen by kind. Both use OtherAddress to
 * pick a radio address that differs from the simulated one.
 */
#include "tools/civsim/LineNoise.h"

#include "radiolink/Codec.h"

namespace civsim {
namespace {

constexpr std::int32_t kForeignFrequencyHz = 3573000;
constexpr std::size_t kStormLength = 64;
constexpr std::size_t kLongFrameLength = 300;
constexpr std::uint8_t kLongFrameData = 0x11;
constexpr std::uint8_t kOtherController = 0xE1;

// The radio next to ours on the bus.
std::uint8_t OtherAddress(std::uint8_t own_address) {
  // The next address up, wrapping to 1: an own address at or above kLastRadioAddr gives 1, and an
  // own address of 5 gives 6.
  return own_address >= radiolink::kLastRadioAddr ? 1 : static_cast<std::uint8_t>(own_address + 1);
}

void Append(radiolink::Bytes& to, const radiolink::Bytes& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

}  // namespace

LineNoise::LineNoise(std::uint32_t seed, std::uint8_t own_address)
    : random_(seed), other_address_(OtherAddress(own_address)) {}

radiolink::Bytes LineNoise::Next() {
  // The distributions are made on every call, but the state lives in random_, so successive calls
  // continue one sequence.
  std::uniform_int_distribution<int> junk_count(1, 8);
  // Because FEh is mapped to FFh, FFh comes out with twice the chance of any other value (2 in
  // 255).
  std::uniform_int_distribution<int> junk_byte(0x00, 0xFE);  // FEh stands for FFh
  std::uniform_int_distribution<int> preamble_count(3, 6);
  radiolink::Bytes noise;
  for (int n = junk_count(random_); n > 0; --n) {
    auto byte = static_cast<std::uint8_t>(junk_byte(random_));
    noise.push_back(byte == radiolink::kPreamble ? 0xFF : byte);
  }
  noise.insert(noise.end(), static_cast<std::size_t>(preamble_count(random_)),
               radiolink::kPreamble);
  // Fed through civsim's FrameReader, for example, FE FE FE FE FD becomes the junk FE FE and then
  // the frame FE FE FD.
  noise.push_back(radiolink::kEndOfMessage);
  const auto bcd = radiolink::EncodeBcdFreq(kForeignFrequencyHz);
  // The frame goes to the broadcast address and comes from the other radio.
  Append(noise, radiolink::EncodeFrame(radiolink::kBroadcastAddr, other_address_,
                                       radiolink::kCmdTransceiveFreq, bcd));
  return noise;
}

radiolink::Bytes Junk(std::span<const JunkKind> kinds, std::uint8_t own_address) {
  radiolink::Bytes junk;
  for (const JunkKind kind : kinds) {
    switch (kind) {
      case JunkKind::Storm:
        junk.insert(junk.end(), kStormLength, radiolink::kPreamble);
        junk.push_back(radiolink::kEndOfMessage);
        break;
      case JunkKind::Long: {
        radiolink::Bytes frame = radiolink::EncodeFrame(radiolink::kControllerAddr, own_address,
                                                        radiolink::kCmdReadFreq);
        // EncodeFrame's last byte is taken off, so the run never ends a frame.
        frame.pop_back();  // no FDh
        // Pads the frame with kLongFrameData up to kLongFrameLength bytes.
        frame.resize(kLongFrameLength, kLongFrameData);
        Append(junk, frame);
        break;
      }
      case JunkKind::Foreign: {
        const std::uint8_t other = OtherAddress(own_address);
        const auto bcd = radiolink::EncodeBcdFreq(kForeignFrequencyHz);
        // All of these are addressed to the controller but come from the other radio, so they are
        // not answers from the simulated one.
        Append(junk, radiolink::EncodeFrame(radiolink::kControllerAddr, other, radiolink::kOk));
        Append(junk, radiolink::EncodeFrame(radiolink::kControllerAddr, other, radiolink::kNg));
        Append(junk, radiolink::EncodeFrame(radiolink::kControllerAddr, other,
                                            radiolink::kCmdReadFreq, bcd));
        // This one comes from our radio's address but goes to a different controller.
        Append(junk, radiolink::EncodeFrame(kOtherController, own_address, radiolink::kNg));
        break;
      }
    }
  }
  return junk;
}

}  // namespace civsim
