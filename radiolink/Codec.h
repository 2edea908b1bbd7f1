// The Icom CI-V frame: protocol bytes, the in-memory record, encoding, the packed-BCD
// frequency and the acceptance rules for received frames. Everything in civset and civsim
// that builds a frame or knows its layout goes through here; FrameParser.h reads them.
//
// Wire layout: FE FE <to> <from> <cmd> <data...> FD. No checksum, no escaping.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace radiolink {

using Bytes = std::vector<std::uint8_t>;

// Protocol bytes. None of them is ever an address, and FCh-FEh never appear inside a frame.
inline constexpr std::uint8_t kPreamble = 0xFE;        // two (or more) begin every frame
inline constexpr std::uint8_t kEndOfMessage = 0xFD;    // ends every frame
inline constexpr std::uint8_t kJam = 0xFC;             // sent on the bus after a collision
inline constexpr std::uint8_t kOk = 0xFB;              // reply: command accepted
inline constexpr std::uint8_t kNg = 0xFA;              // reply: command rejected
inline constexpr std::uint8_t kControllerAddr = 0xE0;  // this program, the controller
inline constexpr std::uint8_t kBroadcastAddr = 0x00;   // every radio: transceive broadcasts, probes

// The bytes that frame CI-V traffic: FCh and above (the jam code, the end of a frame, the
// preamble, FFh). A mode or filter code sent as one of them would break the frame that
// carries it: FDh would end it early, and the radio would take the rest as noise.
constexpr bool IsFramingByte(std::uint8_t b) {
  return b >= kJam;
}

// The byte the radio link sends for a number: its lowest eight bits (-i:258 sends 02h).
constexpr std::uint8_t LowByte(std::int32_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}
constexpr std::optional<std::uint8_t> LowByte(std::optional<std::int32_t> value) {
  if (!value) return std::nullopt;
  return LowByte(*value);
}

// A radio's own address: 01h-DFh. E0h-EFh are controllers (E0h is ours); no station has
// an address above them.
inline constexpr std::uint8_t kFirstRadioAddr = 0x01;
inline constexpr std::uint8_t kLastRadioAddr = 0xDF;
inline constexpr std::uint8_t kLastControllerAddr = 0xEF;
constexpr bool IsRadioAddress(std::uint8_t b) {
  return b >= kFirstRadioAddr && b <= kLastRadioAddr;
}
constexpr bool IsControllerAddress(std::uint8_t b) {
  return b >= kControllerAddr && b <= kLastControllerAddr;
}

// Commands.
inline constexpr std::uint8_t kCmdTransceiveFreq = 0x00;  // unsolicited frequency report
inline constexpr std::uint8_t kCmdTransceiveMode = 0x01;  // unsolicited mode report
inline constexpr std::uint8_t kCmdReadFreq = 0x03;        // frequency report
inline constexpr std::uint8_t kCmdReadMode = 0x04;        // mode report
inline constexpr std::uint8_t kCmdSetFreq = 0x05;         // set frequency (also a report)
inline constexpr std::uint8_t kCmdSetMode = 0x06;         // set mode and filter (also a report)
inline constexpr std::uint8_t kCmdSelectVfo = 0x07;       // 00: VFO A, 01: VFO B
inline constexpr std::uint8_t kCmdSplit = 0x0F;           // read or set split
inline constexpr std::uint8_t kCmdTransceiverId = 0x19;   // 19 00: read the radio's address
inline constexpr std::uint8_t kCmdExtended = 0x1A;        // sub-command, then its data
inline constexpr std::uint8_t kCmdVfoFreq = 0x25;         // 25 00/01: frequency of a VFO
inline constexpr std::uint8_t kCmdVfoMode = 0x26;         // 26 00/01: mode of a VFO

// Sub-commands and selectors.
inline constexpr std::uint8_t kSubTransceiverId = 0x00;   // 19 00
inline constexpr std::uint8_t kSubDataMode = 0x06;        // 1A 06: data mode
inline constexpr std::uint8_t kSubDataModeIc7200 = 0x04;  // 1A 04: the IC-7200's data mode
inline constexpr std::uint8_t kSelectedVfo = 0x00;        // 25/26: the VFO in use
inline constexpr std::uint8_t kUnselectedVfo = 0x01;      // 25/26: the other one
inline constexpr std::uint8_t kDataOff = 0x00;
inline constexpr std::uint8_t kDataOn = 0x01;

// Mode codes (data byte 0 of 06h) and filter codes (data byte 1).
inline constexpr std::uint8_t kModeLsb = 0x00;
inline constexpr std::uint8_t kModeUsb = 0x01;
inline constexpr std::uint8_t kModeAm = 0x02;
inline constexpr std::uint8_t kModeCw = 0x03;
inline constexpr std::uint8_t kModeRtty = 0x04;
inline constexpr std::uint8_t kModeFm = 0x05;
inline constexpr std::uint8_t kModeWfm = 0x06;
inline constexpr std::uint8_t kModeCwR = 0x07;
inline constexpr std::uint8_t kModeRttyR = 0x08;
inline constexpr std::uint8_t kModeDv = 0x17;
inline constexpr std::uint8_t kFilterWide = 1;
inline constexpr std::uint8_t kFilterNormal = 2;
inline constexpr std::uint8_t kFilterNarrow = 3;

inline constexpr int kFrameDataSize = 257;  // the most data bytes a frame may carry
inline constexpr int kFreqBytes = 5;        // BCD bytes of a frequency in its common form
inline constexpr int kShortFreqBytes = 4;   // the four-byte form: no 100 MHz and 1 GHz digits
inline constexpr int kWideFreqBytes = 6;    // twelve digits: 10 GHz and 100 GHz too
// FE FE to from cmd, 257 data bytes, FD: the longest frame a receiver accepts.
inline constexpr int kMaxFrameBytes = 2 + 3 + kFrameDataSize + 1;

// One frame in memory. A new frame has all data bytes 0 and DataLen 0, so readers that
// look at a fixed position read 0 where a short frame carried no byte.
struct TRigFrame {
  std::uint8_t FromAddr = 0;
  std::uint8_t ToAddr = 0;
  std::uint8_t Cmd = 0;
  std::array<std::uint8_t, kFrameDataSize> Data{};
  std::int16_t DataLen = 0;

  bool operator==(const TRigFrame&) const = default;
};

// A frame with the given fields; data past 257 bytes is left out.
TRigFrame MakeFrame(std::uint8_t to, std::uint8_t from, std::uint8_t cmd,
                    std::span<const std::uint8_t> data = {});

// FE FE ToAddr FromAddr Cmd Data[0..DataLen) FD. A DataLen outside 0..257 is taken as the
// nearest of the two.
Bytes EncodeFrame(const TRigFrame& frame);
// The wire bytes of MakeFrame(to, from, cmd, data).
Bytes EncodeFrame(std::uint8_t to, std::uint8_t from, std::uint8_t cmd,
                  std::span<const std::uint8_t> data = {});
// The same bytes as an 8-bit byte string, as the serial component writes them.
std::string SerializeFrame(const TRigFrame& frame);
// The bytes of an 8-bit byte string, as a span of bytes.
inline std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// "FE FE 5C E0 03 FD": upper-case hex, one space between bytes, "" for no bytes. How
// traces show what went over the line.
std::string HexBytes(std::span<const std::uint8_t> bytes);

// How a radio carries its frequency in CI-V frames: a fact of its model (RigModels.h).
// Frequencies are in Hz, as 64-bit numbers: radios of today go past 2^31 Hz.
enum class TFreqForm : std::uint8_t {
  FourBytes,  // eight digits, up to 99 999 999 Hz: the IC-735
  FiveBytes,  // ten digits, up to 9 999 999 999 Hz: the common form
  // Five bytes up to 5.85 GHz and six (twelve digits) above, as Hamlib sends them to the
  // IC-905, whose 10 GHz band needs the sixth byte.
  SixAbove5850MHz,
};
// The frequency above which the IC-905's form takes six bytes.
inline constexpr std::int64_t kSixByteFreqFromHz = 5'850'000'000;

// The highest frequency `form` can carry: 99 999 999 Hz, 9 999 999 999 Hz or
// 999 999 999 999 Hz.
std::int64_t HighestFrequency(TFreqForm form);
// Whether `form` can carry `hz`: 0 to HighestFrequency(form).
bool CarriesFrequency(TFreqForm form, std::int64_t hz);
// How many BCD bytes carry `hz` to a radio of `form`.
int FrequencyBytes(TFreqForm form, std::int64_t hz);
// Whether a frequency in `bytes` BCD bytes is whole for a radio of `form`: four in the
// four-byte form, five in the common one, five or six in the IC-905's.
bool IsFrequencyLength(TFreqForm form, int bytes);

// Packed BCD of a frequency in Hz in `bytes` bytes (1 to 6), least significant pair first:
// byte 0 = 10 Hz and 1 Hz, ..., byte 4 = 1 GHz and 100 MHz, byte 5 = 100 GHz and 10 GHz.
// Digits that the bytes have no room for are dropped (check CarriesFrequency first);
// negative values encode as 0.
Bytes EncodeBcdFreq(std::int64_t hz, int bytes = kFreqBytes);
// The frequency as a radio of `form` takes and reports it: FrequencyBytes(form, hz)
// bytes of EncodeBcdFreq(hz). For a frequency that `form` carries.
Bytes FrequencyData(TFreqForm form, std::int64_t hz);

// Reads `bytes` (1 to 6) BCD bytes from `position`, digit by digit: 0 when the first is
// FFh or any nibble is above 9. Bytes past the record read as 0.
std::int64_t DecodeBcdFreq(const TRigFrame& frame, int position, int bytes = kFreqBytes);
// The frequency that a frequency report or set frame carries from data byte 0: six bytes
// where it has six, else five (a shorter frame's missing bytes read as 0).
std::int64_t DecodeFrequencyData(const TRigFrame& frame);

// Both nibbles 0-9.
bool IsBcdByte(std::uint8_t b);

// The frames this program sends, from the controller to `radio_addr`.
// Set frequency, in as many BCD bytes as `form` takes for `hz` (FrequencyData): for a
// frequency that the form carries.
TRigFrame MakeSetFreqFrame(std::uint8_t radio_addr, TFreqForm form, std::int64_t hz);
// Set mode and filter: the two codes as they are, without a range check. Without a filter
// byte the radio takes its default filter.
TRigFrame MakeSetModeFrame(std::uint8_t radio_addr, std::uint8_t mode,
                           std::optional<std::uint8_t> filter);

// How a radio switches its data mode (the mode's audio from the computer, not the
// microphone) on and off.
enum class TDataModeForm : std::uint8_t {
  None,        // it has no data modes
  WithFilter,  // 1A 06 <on> <filter>
  OneByte,     // 1A 06 <on>
  Ic7200,      // 1A 04 <on> <filter>
};

// Switch the data mode on or off in the radio's form; the filter byte goes only where the
// form has one and a filter is given. Not for TDataModeForm::None.
TRigFrame MakeSetDataModeFrame(std::uint8_t radio_addr, TDataModeForm form, bool on,
                               std::optional<std::uint8_t> filter);

// A read: the command with its selector bytes (none for 03h and 04h; the sub-command for
// 1Ah). The radio answers with a report that repeats both, then carries the value.
TRigFrame MakeReadFrame(std::uint8_t radio_addr, std::uint8_t cmd,
                        std::span<const std::uint8_t> selectors = {});
// Read the data mode in the radio's form: 1A 06, 1A 04 on the IC-7200. The report is
// 1A 06 <on> [<filter>]. Not for TDataModeForm::None.
TRigFrame MakeReadDataModeFrame(std::uint8_t radio_addr, TDataModeForm form);
// Whether `report` answers `read`: sent by the radio that was read to the one that read
// it, with the read's command and selector bytes at its front.
bool IsReportFor(const TRigFrame& read, const TRigFrame& report);

// Whether a report carries a whole value, all of it and nothing more; one that does not
// reports nothing (a radio's fault, or a frame garbled on the bus).
// - frequency (03h, 05h, the transceive 00h): as many bytes as IsFrequencyLength takes for
//   the radio's `form`, each nibble a decimal digit;
bool IsWholeFrequencyReport(const TRigFrame& report, TFreqForm form);
// - mode (04h, 06h, the transceive 01h): the mode byte, and the filter byte where the
//   radio sends one;
bool IsWholeModeReport(const TRigFrame& report);
// - data mode (1A 06, 1A 04 on the IC-7200): the sub-command of `form`, the switch (00
//   or 01) and the filter byte, which the one-byte form has not. Never for None.
bool IsWholeDataModeReport(const TRigFrame& report, TDataModeForm form);
// The same for any form a radio may have (where the form is not known).
bool IsWholeDataModeReportOfAnyForm(const TRigFrame& report);
// Whether `report`, sent to the controller by the radio `read` went to, is a whole report
// of what `read` reads: the read's command and selectors (IsReportFor), then a whole value
// as above, a frequency in `freq_form`, a data mode in `data_form`. A read of anything
// else takes any value.
bool IsWholeReportFor(const TRigFrame& read, const TRigFrame& report, TFreqForm freq_form,
                      TDataModeForm data_form);

// What a run sets: the frequency, the mode with or without a filter byte and, where
// DataModeForm names a form (None: the mode frame is the last), the data mode, on or off.
// A run may set one of frequency and mode alone: what is not given has no frame (without
// a mode, no data mode either).
struct TSetRequest {
  std::optional<std::int64_t> FreqHz = 0;
  std::optional<std::uint8_t> Mode = 0;
  std::optional<std::uint8_t> Filter;
  TDataModeForm DataModeForm = TDataModeForm::None;
  bool DataModeOn = false;
};

// The frames of a TSetRequest, in the order they go; none where the request sets nothing.
// The data mode goes on with the request's filter byte, and off as Hamlib switches it
// off: with the filter byte 00 where the form has one, which leaves the radio's filter
// as it is.
struct TSetFrames {
  std::optional<TRigFrame> Freq;
  std::optional<TRigFrame> Mode;
  std::optional<TRigFrame> DataMode;
};
// The frequency goes in the radio's `freq_form`, which must carry it.
TSetFrames MakeSetFrames(std::uint8_t radio_addr, TFreqForm freq_form, const TSetRequest& request);

// Which received frames a station takes, checked byte by byte as they arrive. Addresses
// are 00h-EFh on both sides; the two sides differ in the sender and the commands.
struct TFrameRules {
  bool FromController;      // frames sent by the controller E0h are taken
  std::uint8_t HighestCmd;  // commands 00h..HighestCmd are taken, and FAh and FBh

  bool AcceptsToAddr(std::uint8_t b) const;
  bool AcceptsFromAddr(std::uint8_t b) const;
  bool AcceptsCmd(std::uint8_t b) const;
};

// The controller (civset) takes replies: not from E0h (its own frames as a bus echoes
// them), commands 00h-1Fh, NG and OK.
inline constexpr TFrameRules kControllerRules{false, 0x1F};
// A radio (civsim) takes frames from any address, the controller's included, and any
// command byte that is not a protocol byte (FAh and FBh are commands there too).
inline constexpr TFrameRules kRadioRules{true, 0xF9};

}  // namespace radiolink
