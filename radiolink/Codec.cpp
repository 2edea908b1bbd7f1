/*
 * Builds CI-V frames and turns them into wire bytes, packs frequencies into BCD and back, and
 * checks received frames against the read that asked for them. The table kFreqForms drives all the
 * frequency-length answers, and FactsOf is the only way into it. The Make*Frame helpers all funnel
 * through MakeFrame, so each frame's data is cut to 257 bytes in one place. IsWholeReportFor joins
 * IsReportFor with the per-command checks, and MakeSetFrames chains the set builders in sending
 * order.
 */
#include "radiolink/Codec.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>

namespace radiolink {

namespace {

constexpr std::uint8_t kNoFrequency = 0xFF;  // a frequency report that carries none

// What a frequency form is: the BCD bytes of a frequency up to kSixByteFreqFromHz and
// above it, and the highest it carries (eight, ten or twelve digits).
struct TFreqFormFacts {
  // Bytes is the length up to and including kSixByteFreqFromHz, and BytesAbove the length past it;
  // the two differ only in the IC-905 form.
  TFreqForm Form;
  int Bytes;
  int BytesAbove;
  std::int64_t HighestHz;
};
constexpr std::array kFreqForms = {
    TFreqFormFacts{TFreqForm::FourBytes, kShortFreqBytes, kShortFreqBytes, 99'999'999},
    TFreqFormFacts{TFreqForm::FiveBytes, kFreqBytes, kFreqBytes, 9'999'999'999},
    TFreqFormFacts{TFreqForm::SixAbove5850MHz, kFreqBytes, kWideFreqBytes, 999'999'999'999},
};

// A form missing from the table falls back to the five-byte entry, so callers always get facts to
// read.
const TFreqFormFacts& FactsOf(TFreqForm form) {
  const auto* facts = std::find_if(kFreqForms.begin(), kFreqForms.end(),
                                   [form](const TFreqFormFacts& f) { return f.Form == form; });
  return facts != kFreqForms.end() ? *facts : kFreqForms[1];
}

std::uint8_t HighNibble(std::uint8_t b) {
  return static_cast<std::uint8_t>(b >> 4);
}
std::uint8_t LowNibble(std::uint8_t b) {
  return static_cast<std::uint8_t>(b & 0x0F);
}

// Takes a 64-bit index so that position plus offset in DecodeBcdFreq cannot overflow int; indexes
// outside the record read as 0.
std::uint8_t DataByteAt(const TRigFrame& frame, std::int64_t index) {
  return (index >= 0 && index < kFrameDataSize) ? frame.Data[static_cast<std::size_t>(index)] : 0;
}

// The filter byte of the data-mode frame that leaves the radio's filter as it is.
constexpr std::uint8_t kFilterKept = 0x00;

// The forms of the radios with data modes.
constexpr std::array kDataModeForms = {TDataModeForm::WithFilter, TDataModeForm::OneByte,
                                       TDataModeForm::Ic7200};

// Only the IC-7200 uses sub-command 04h; the other forms, None included, get 06h.
std::uint8_t DataModeSubCommand(TDataModeForm form) {
  return form == TDataModeForm::Ic7200 ? kSubDataModeIc7200 : kSubDataMode;
}

// The wire bytes of `frame` into any container of bytes or chars.
template <class Container>
Container Encode(const TRigFrame& frame) {
  using Value = typename Container::value_type;
  // Clamping here means a corrupt DataLen can neither read past Data nor make a negative count.
  const int data_len = std::clamp<int>(frame.DataLen, 0, kFrameDataSize);
  Container wire;
  // Five header bytes plus the trailing FD: for example, 2 data bytes give an 8-byte frame.
  wire.reserve(static_cast<std::size_t>(data_len) + 6);
  for (std::uint8_t b : {kPreamble, kPreamble, frame.ToAddr, frame.FromAddr, frame.Cmd}) {
    wire.push_back(static_cast<Value>(b));
  }
  for (int i = 0; i < data_len; ++i) {
    wire.push_back(static_cast<Value>(frame.Data[static_cast<std::size_t>(i)]));
  }
  wire.push_back(static_cast<Value>(kEndOfMessage));
  return wire;
}

}  // namespace

TRigFrame MakeFrame(std::uint8_t to, std::uint8_t from, std::uint8_t cmd,
                    std::span<const std::uint8_t> data) {
  TRigFrame frame;
  frame.ToAddr = to;
  frame.FromAddr = from;
  frame.Cmd = cmd;
  // Longer data is cut silently to 257 bytes, and DataLen records what was kept.
  const std::size_t length = std::min<std::size_t>(data.size(), kFrameDataSize);
  std::copy_n(data.begin(), length, frame.Data.begin());
  frame.DataLen = static_cast<std::int16_t>(length);
  return frame;
}

Bytes EncodeFrame(const TRigFrame& frame) {
  return Encode<Bytes>(frame);
}

Bytes EncodeFrame(std::uint8_t to, std::uint8_t from, std::uint8_t cmd,
                  std::span<const std::uint8_t> data) {
  return EncodeFrame(MakeFrame(to, from, cmd, data));
}

std::string SerializeFrame(const TRigFrame& frame) {
  return Encode<std::string>(frame);
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Each byte takes two digits and a separator, except the last, which has no separator.
  text.reserve(bytes.size() * 3);
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::int64_t HighestFrequency(TFreqForm form) {
  return FactsOf(form).HighestHz;
}

bool CarriesFrequency(TFreqForm form, std::int64_t hz) {
  return hz >= 0 && hz <= HighestFrequency(form);
}

int FrequencyBytes(TFreqForm form, std::int64_t hz) {
  const TFreqFormFacts& facts = FactsOf(form);
  // The comparison is strict, so exactly 5 850 000 000 Hz still goes in five bytes in the IC-905
  // form. In the other forms Bytes equals BytesAbove, so the choice makes no difference there.
  return hz > kSixByteFreqFromHz ? facts.BytesAbove : facts.Bytes;
}

bool IsFrequencyLength(TFreqForm form, int bytes) {
  const TFreqFormFacts& facts = FactsOf(form);
  return bytes == facts.Bytes || bytes == facts.BytesAbove;
}

Bytes EncodeBcdFreq(std::int64_t hz, int bytes) {
  // Out-of-range lengths are clamped to 1..6 bytes instead of being rejected.
  Bytes bcd(static_cast<std::size_t>(std::clamp(bytes, 1, kWideFreqBytes)));
  std::uint64_t rest = hz > 0 ? static_cast<std::uint64_t>(hz) : 0;
  // For example, 14 074 000 Hz in five bytes becomes 00 40 07 14 00. Each pass takes the two
  // lowest digits and divides by 100, and digits left in rest after the last byte are dropped.
  for (auto& pair : bcd) {
    const auto ones = static_cast<std::uint8_t>(rest % 10);
    const auto tens = static_cast<std::uint8_t>(rest / 10 % 10);
    pair = static_cast<std::uint8_t>(tens << 4 | ones);
    rest /= 100;
  }
  return bcd;
}

Bytes FrequencyData(TFreqForm form, std::int64_t hz) {
  return EncodeBcdFreq(hz, FrequencyBytes(form, hz));
}

std::int64_t DecodeBcdFreq(const TRigFrame& frame, int position, int bytes) {
  const int length = std::clamp(bytes, 1, kWideFreqBytes);
  // The buffer is zero-filled and sized for the widest form, so any clamped length fits.
  std::array<std::uint8_t, kWideFreqBytes> bcd{};
  for (int k = 0; k < length; ++k)
    bcd[static_cast<std::size_t>(k)] = DataByteAt(frame, std::int64_t{position} + k);
  const auto digits = std::span(bcd).first(static_cast<std::size_t>(length));
  // A first byte of FFh marks a report without a frequency and decodes as 0, like any byte with a
  // nibble above 9.
  if (digits[0] == kNoFrequency) return 0;
  if (!std::all_of(digits.begin(), digits.end(), IsBcdByte)) return 0;
  // Every digit as it is: twelve digits stay far below 2^63.
  std::int64_t hz = 0;
  // The walk runs from the last byte, which holds the most significant pair, so each step shifts
  // two decimal digits left; 00 40 07 14 00 gives back 14 074 000.
  for (auto pair = digits.rbegin(); pair != digits.rend(); ++pair)
    hz = (hz * 10 + HighNibble(*pair)) * 10 + LowNibble(*pair);
  return hz;
}

std::int64_t DecodeFrequencyData(const TRigFrame& frame) {
  // Only a six-byte frame is read as six bytes. A four-byte report reads a fifth byte of 0 from
  // the zeroed record, which leaves its value unchanged.
  return DecodeBcdFreq(frame, 0, frame.DataLen == kWideFreqBytes ? kWideFreqBytes : kFreqBytes);
}

bool IsBcdByte(std::uint8_t b) {
  return HighNibble(b) <= 9 && LowNibble(b) <= 9;
}

TRigFrame MakeSetFreqFrame(std::uint8_t radio_addr, TFreqForm form, std::int64_t hz) {
  return MakeFrame(radio_addr, kControllerAddr, kCmdSetFreq, FrequencyData(form, hz));
}

TRigFrame MakeSetModeFrame(std::uint8_t radio_addr, std::uint8_t mode,
                           std::optional<std::uint8_t> filter) {
  const std::uint8_t data[] = {mode, filter.value_or(0)};
  // The filter byte is sent only when one is given; with the same array the span just drops the
  // second byte.
  return MakeFrame(radio_addr, kControllerAddr, kCmdSetMode, std::span(data).first(filter ? 2 : 1));
}

TRigFrame MakeSetDataModeFrame(std::uint8_t radio_addr, TDataModeForm form, bool on,
                               std::optional<std::uint8_t> filter) {
  const std::uint8_t sub_cmd = DataModeSubCommand(form);
  // The one-byte form has no filter position, so a filter given for it is dropped.
  const bool filter_byte = filter && form != TDataModeForm::OneByte;
  const std::uint8_t data[] = {sub_cmd, on ? kDataOn : kDataOff, filter.value_or(0)};
  return MakeFrame(radio_addr, kControllerAddr, kCmdExtended,
                   std::span(data).first(filter_byte ? 3 : 2));
}

TRigFrame MakeReadFrame(std::uint8_t radio_addr, std::uint8_t cmd,
                        std::span<const std::uint8_t> selectors) {
  return MakeFrame(radio_addr, kControllerAddr, cmd, selectors);
}

TRigFrame MakeReadDataModeFrame(std::uint8_t radio_addr, TDataModeForm form) {
  const std::uint8_t sub_cmd[] = {DataModeSubCommand(form)};
  return MakeReadFrame(radio_addr, kCmdExtended, sub_cmd);
}

bool IsReportFor(const TRigFrame& read, const TRigFrame& report) {
  if (report.FromAddr != read.ToAddr || report.ToAddr != read.FromAddr) return false;
  if (report.Cmd != read.Cmd || report.DataLen < read.DataLen) return false;
  const auto selectors = static_cast<std::size_t>(std::max<std::int16_t>(read.DataLen, 0));
  return std::equal(read.Data.begin(), read.Data.begin() + selectors, report.Data.begin());
}

bool IsWholeFrequencyReport(const TRigFrame& report, TFreqForm form) {
  const auto data =
      std::span(report.Data)
          .first(static_cast<std::size_t>(std::clamp<int>(report.DataLen, 0, kFrameDataSize)));
  return IsFrequencyLength(form, static_cast<int>(data.size())) &&
         std::all_of(data.begin(), data.end(), IsBcdByte);
}

bool IsWholeModeReport(const TRigFrame& report) {
  return report.DataLen == 1 || report.DataLen == 2;
}

bool IsWholeDataModeReport(const TRigFrame& report, TDataModeForm form) {
  if (form == TDataModeForm::None) return false;
  // Sub-command, switch and, but in the one-byte form, the filter.
  const int length = form == TDataModeForm::OneByte ? 2 : 3;
  return report.DataLen == length && report.Data[0] == DataModeSubCommand(form) &&
         (report.Data[1] == kDataOff || report.Data[1] == kDataOn);
}

bool IsWholeDataModeReportOfAnyForm(const TRigFrame& report) {
  return std::any_of(kDataModeForms.begin(), kDataModeForms.end(),
                     [&](TDataModeForm form) { return IsWholeDataModeReport(report, form); });
}

bool IsWholeReportFor(const TRigFrame& read, const TRigFrame& report, TFreqForm freq_form,
                      TDataModeForm data_form) {
  if (!IsReportFor(read, report)) return false;
  switch (read.Cmd) {
    case kCmdReadFreq:
      return IsWholeFrequencyReport(report, freq_form);
    case kCmdReadMode:
      return IsWholeModeReport(report);
    case kCmdExtended:
      // Only a bare data-mode read gets the strict check, and IsWholeDataModeReport then also
      // requires the report's sub-command to match data_form. For example, a 1A 04 read checked
      // with WithFilter fails because 04h is not 06h.
      if (read.DataLen == 1 && (read.Data[0] == kSubDataMode || read.Data[0] == kSubDataModeIc7200))
        return IsWholeDataModeReport(report, data_form);
      break;
    default:
      break;
  }
  // Reads of any other command, and extended reads with other selectors, pass on the address and
  // selector match alone.
  return true;
}

TSetFrames MakeSetFrames(std::uint8_t radio_addr, TFreqForm freq_form, const TSetRequest& request) {
  TSetFrames frames;
  if (request.FreqHz) frames.Freq = MakeSetFreqFrame(radio_addr, freq_form, *request.FreqHz);
  // Without a mode, no mode frame and no data-mode frame are built, even when DataModeForm is set.
  if (!request.Mode) return frames;
  frames.Mode = MakeSetModeFrame(radio_addr, *request.Mode, request.Filter);
  if (request.DataModeForm != TDataModeForm::None) {
    // Switching on sends the request's filter, which may be none. Switching off sends 00h, which
    // MakeSetDataModeFrame drops again for the one-byte form.
    const std::optional<std::uint8_t> filter =
        request.DataModeOn ? request.Filter : std::optional<std::uint8_t>(kFilterKept);
    frames.DataMode =
        MakeSetDataModeFrame(radio_addr, request.DataModeForm, request.DataModeOn, filter);
  }
  return frames;
}

bool TFrameRules::AcceptsToAddr(std::uint8_t b) const {
  return b <= kLastControllerAddr;
}

bool TFrameRules::AcceptsFromAddr(std::uint8_t b) const {
  // With FromController false, E0h is refused as a sender, so the controller drops its own frames
  // echoed back by the bus.
  return b <= kLastControllerAddr && (FromController || b != kControllerAddr);
}

bool TFrameRules::AcceptsCmd(std::uint8_t b) const {
  // FAh and FBh pass even when HighestCmd is below them, so NG and OK replies always get through.
  return b <= HighestCmd || b == kNg || b == kOk;
}

}  // namespace radiolink
