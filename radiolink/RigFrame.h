// The Icom CI-V frame: wire format, the in-memory record and the packed-BCD frequency.
//
// Wire layout: FE FE <to> <from> <cmd> <data...> FD. No checksum, no escaping.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace civ {

// Protocol bytes.
inline constexpr std::uint8_t kPreamble = 0xFE;        // sent twice before every frame
inline constexpr std::uint8_t kEndOfMessage = 0xFD;    // ends every frame
inline constexpr std::uint8_t kControllerAddr = 0xE0;  // this program, the controller
inline constexpr std::uint8_t kBroadcastAddr = 0x00;   // transceive broadcasts go here
inline constexpr std::uint8_t kOk = 0xFB;              // reply: command accepted
inline constexpr std::uint8_t kNg = 0xFA;              // reply: command rejected

// Commands.
inline constexpr std::uint8_t kCmdTransceiveFreq = 0x00;  // unsolicited frequency report
inline constexpr std::uint8_t kCmdTransceiveMode = 0x01;  // unsolicited mode report
inline constexpr std::uint8_t kCmdReadFreq = 0x03;        // frequency report
inline constexpr std::uint8_t kCmdReadMode = 0x04;        // mode report
inline constexpr std::uint8_t kCmdSetFreq = 0x05;         // set frequency (also a report)
inline constexpr std::uint8_t kCmdSetMode = 0x06;         // set mode and filter (also a report)

// Mode codes (data byte 0 of 06h) and filter codes (data byte 1).
inline constexpr std::uint8_t kModeLsb = 0x00;
inline constexpr std::uint8_t kModeUsb = 0x01;
inline constexpr std::uint8_t kModeAm = 0x02;
inline constexpr std::uint8_t kModeCw = 0x03;
inline constexpr std::uint8_t kModeRtty = 0x04;
inline constexpr std::uint8_t kModeFm = 0x05;
inline constexpr std::uint8_t kModeWfm = 0x06;
inline constexpr std::uint8_t kFilterWide = 1;
inline constexpr std::uint8_t kFilterNormal = 2;
inline constexpr std::uint8_t kFilterNarrow = 3;

// The one radio address that takes four-byte frequencies (IC-735).
inline constexpr std::uint8_t kFourByteFreqAddr = 0x04;

inline constexpr int kFrameDataSize = 257;  // room for data bytes in one record
inline constexpr int kFreqBytes = 5;        // BCD bytes of a frequency (4 in the short form)

// One frame in memory. A new frame has all data bytes 0, DataLen 0 and no Next.
// Next links frames in a receive queue; the link owns the frame behind it.
struct TRigFrame {
  std::uint8_t FromAddr = 0;
  std::uint8_t ToAddr = 0;
  std::uint8_t Cmd = 0;
  std::array<std::uint8_t, kFrameDataSize> Data{};
  std::int16_t DataLen = 0;
  std::unique_ptr<TRigFrame> Next;
};

// FE FE ToAddr FromAddr Cmd Data[0..DataLen) FD, as an 8-bit byte string. A DataLen
// outside 0..257 is taken as the nearest of the two.
std::string SerializeFrame(const TRigFrame& frame);

// Packed BCD of a frequency in Hz (0 .. 2147483647), least significant pair first:
// byte 0 = 10 Hz and 1 Hz, ..., byte 4 = 1 GHz and 100 MHz. Negative values encode as 0.
std::array<std::uint8_t, kFreqBytes> EncodeBcdFreq(std::int32_t hz);

// Reads the five data bytes from `position`: 0 when the first is FFh or any nibble is
// above 9; the 1 GHz digit is clamped to 1. Bytes past the record read as 0.
std::int32_t DecodeBcdFreq(const TRigFrame& frame, int position);

// Both nibbles 0-9.
bool IsBcdByte(std::uint8_t b);

// Acceptance rules for received frames, one byte at a time.
bool IsAcceptedToAddr(std::uint8_t b);    // 00h-EFh
bool IsAcceptedFromAddr(std::uint8_t b);  // 00h-EFh except the controller E0h
bool IsAcceptedCmd(std::uint8_t b);       // 00h-1Fh, FAh (NG), FBh (OK)

// The frames this program sends, from the controller to `radio_addr`.
// Set frequency: five BCD bytes, four (no 100 MHz and 1 GHz digits) for the IC-735's 04h.
TRigFrame MakeSetFreqFrame(std::uint8_t radio_addr, std::int32_t hz);
// Set mode and filter: the two codes as they are, without a range check.
TRigFrame MakeSetModeFrame(std::uint8_t radio_addr, std::uint8_t mode, std::uint8_t filter);

}  // namespace civ
