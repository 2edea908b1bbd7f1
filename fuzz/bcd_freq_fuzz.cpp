// DecodeBcdFreq over arbitrary record contents, positions and lengths, its round trip with
// EncodeBcdFreq, and the frequency forms' limits.
//
// Input: four bytes of position (little-endian, any 32-bit value), one byte whose low
// three bits are the number of BCD bytes read (0-7: outside 1-6 too), then the data bytes
// of the record (at most 257; the rest stay 0).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz/Require.h"
#include "radiolink/Codec.h"

namespace {

using fuzz::Require;
constexpr std::int64_t kHighestDecoded = 999'999'999'999;  // twelve digits

// The bytes the decoder reads: positions outside the record read as 0.
radiolink::Bytes BytesAt(const radiolink::TRigFrame& frame, std::int64_t position, int count) {
  radiolink::Bytes bytes(static_cast<std::size_t>(count));
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const std::int64_t index = position + static_cast<std::int64_t>(k);
    if (index >= 0 && index < radiolink::kFrameDataSize)
      bytes[k] = frame.Data[static_cast<std::size_t>(index)];
  }
  return bytes;
}

// The digits of the bytes, most significant first, as an independent reading of BCD.
std::int64_t DigitsOf(const radiolink::Bytes& bytes) {
  std::int64_t value = 0;
  for (auto pair = bytes.rbegin(); pair != bytes.rend(); ++pair)
    value = value * 100 + (*pair >> 4) * 10 + (*pair & 0x0F);
  return value;
}

void CheckDecode(const radiolink::TRigFrame& frame, std::int32_t position, int requested) {
  const std::int64_t hz = radiolink::DecodeBcdFreq(frame, position, requested);
  Require(hz >= 0 && hz <= kHighestDecoded, "a decoded frequency lies in 0..999999999999 Hz");

  const int count = std::clamp(requested, 1, radiolink::kWideFreqBytes);
  const radiolink::Bytes bytes = BytesAt(frame, position, count);
  const bool all_bcd = std::all_of(bytes.begin(), bytes.end(), radiolink::IsBcdByte);
  if (bytes[0] == 0xFF || !all_bcd) {
    Require(hz == 0, "no frequency (FFh first, or a nibble above 9) decodes as 0");
    return;
  }
  // Every digit counts, the 1 GHz digit and the sixth byte's included.
  Require(hz == DigitsOf(bytes), "the frequency is the digits as they stand");
  Require(radiolink::EncodeBcdFreq(hz, count) == bytes, "decoding then encoding keeps the digits");
}

// Each form carries what its digits reach, and its frames decode to what was encoded.
void CheckForms(std::int64_t hz) {
  using radiolink::TFreqForm;
  for (TFreqForm form : {TFreqForm::FourBytes, TFreqForm::FiveBytes, TFreqForm::SixAbove5850MHz}) {
    const int bytes = radiolink::FrequencyBytes(form, hz);
    Require(radiolink::IsFrequencyLength(form, bytes), "a form reads the lengths it sends");
    if (!radiolink::CarriesFrequency(form, hz)) {
      Require(hz > radiolink::HighestFrequency(form), "a form carries everything up to its top");
      continue;
    }
    const radiolink::TRigFrame frame = radiolink::MakeSetFreqFrame(0x5C, form, hz);
    Require(frame.DataLen == bytes, "the set frame carries the form's bytes");
    Require(radiolink::DecodeFrequencyData(frame) == hz,
            "a frequency that the form carries comes back whole");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const std::uint32_t raw_position = std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                                     std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24;
  const auto position = static_cast<std::int32_t>(raw_position);
  const int count = data[4] & 0x07;

  radiolink::TRigFrame frame;
  const std::size_t length = std::min<std::size_t>(size - 5, frame.Data.size());
  std::copy_n(data + 5, length, frame.Data.begin());
  frame.DataLen = static_cast<std::int16_t>(length);
  CheckDecode(frame, position, count);
  // Any frequency up to twelve digits, from the position's bits and the first data bytes.
  std::uint64_t wide = raw_position;
  for (std::size_t k = 0; k < std::min<std::size_t>(length, 4); ++k)
    wide = wide << 8 | frame.Data[k];
  CheckForms(static_cast<std::int64_t>(wide % static_cast<std::uint64_t>(kHighestDecoded + 1)));
  return 0;
}
