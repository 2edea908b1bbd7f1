// DecodeBcdFreq over arbitrary record contents and positions, and its round trip with
// EncodeBcdFreq.
//
// Input: four bytes of position (little-endian, any 32-bit value), then the data bytes of
// the record (at most 257; the rest stay 0).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/Require.h"
#include "radiolink/Codec.h"

namespace {

using fuzz::Require;
constexpr std::int32_t kHighestDecoded = 1'999'999'999;

// The five bytes the decoder reads: positions outside the record read as 0.
std::array<std::uint8_t, radiolink::kFreqBytes> BytesAt(const radiolink::TRigFrame& frame,
                                                        std::int64_t position) {
  std::array<std::uint8_t, radiolink::kFreqBytes> bytes{};
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const std::int64_t index = position + static_cast<std::int64_t>(k);
    if (index >= 0 && index < radiolink::kFrameDataSize)
      bytes[k] = frame.Data[static_cast<std::size_t>(index)];
  }
  return bytes;
}

void CheckDecode(const radiolink::TRigFrame& frame, std::int32_t position) {
  const std::int32_t hz = radiolink::DecodeBcdFreq(frame, position);
  Require(hz >= 0 && hz <= kHighestDecoded, "a decoded frequency lies in 0..1999999999 Hz");

  const auto bytes = BytesAt(frame, position);
  const bool all_bcd = std::all_of(bytes.begin(), bytes.end(), radiolink::IsBcdByte);
  if (bytes[0] == 0xFF || !all_bcd) {
    Require(hz == 0, "no frequency (FFh first, or a nibble above 9) decodes as 0");
    return;
  }
  // Digits that the encoder can write come back unchanged; a 1 GHz digit above 1 is
  // clamped to 1.
  auto expected = bytes;
  expected[4] =
      static_cast<std::uint8_t>(std::min(expected[4] >> 4, 1) << 4 | (expected[4] & 0x0F));
  Require(radiolink::EncodeBcdFreq(hz) == expected, "decoding then encoding keeps the digits");
}

void CheckEncode(std::int32_t value) {
  const std::int32_t hz =
      value < 0 ? -(value + 1) % (kHighestDecoded + 1) : value % (kHighestDecoded + 1);
  radiolink::TRigFrame frame;
  const auto bcd = radiolink::EncodeBcdFreq(hz);
  std::copy(bcd.begin(), bcd.end(), frame.Data.begin());
  Require(radiolink::DecodeBcdFreq(frame, 0) == hz,
          "encoding then decoding gives the frequency back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint32_t raw_position = std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                                     std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24;
  const auto position = static_cast<std::int32_t>(raw_position);

  radiolink::TRigFrame frame;
  const std::size_t count = std::min<std::size_t>(size - 4, frame.Data.size());
  std::copy_n(data + 4, count, frame.Data.begin());
  CheckDecode(frame, position);
  CheckEncode(position);
  return 0;
}
