/*
 * Builds CI-V frames for the wire and converts frequencies to and from packed-BCD data bytes. The
 * Make functions fill a record addressed from the controller to a radio, taking the frequency
 * digits from EncodeBcdFreq. SerializeFrame turns a record into the byte string that is sent.
 * DecodeBcdFreq reads a frequency back out of a received frame. The IsAccepted functions are the
 * byte-by-byte rules for received headers.
 */
#include "radiolink/RigFrame.h"

#include <algorithm>

namespace civ {

namespace {

constexpr std::uint8_t kNoFrequency = 0xFF;  // a frequency report that carries none
constexpr int kShortFreqBytes = 4;           // the IC-735 takes no 100 MHz / 1 GHz digits
constexpr std::uint8_t kHighestAddr = 0xEF;
constexpr std::uint8_t kHighestCmd = 0x1F;

std::uint8_t HighNibble(std::uint8_t b) {
  return static_cast<std::uint8_t>(b >> 4);
}
std::uint8_t LowNibble(std::uint8_t b) {
  return static_cast<std::uint8_t>(b & 0x0F);
}

std::uint8_t DataByteAt(const TRigFrame& frame, std::int64_t index) {
  // The bound is the record, not DataLen, so bytes past DataLen read as stored (0 in a new frame).
  // The 64-bit index keeps position plus an offset from overflowing.
  return (index >= 0 && index < kFrameDataSize) ? frame.Data[static_cast<std::size_t>(index)] : 0;
}

}  // namespace

std::string SerializeFrame(const TRigFrame& frame) {
  const int data_len = std::clamp<int>(frame.DataLen, 0, kFrameDataSize);
  std::string wire;
  // Six bytes besides the data: two FEh, to-address, from-address, command and FDh.
  wire.reserve(static_cast<std::size_t>(data_len) + 6);
  wire.push_back(static_cast<char>(kPreamble));
  wire.push_back(static_cast<char>(kPreamble));
  // The to-address goes on the wire before the from-address, although the record lists FromAddr
  // first.
  wire.push_back(static_cast<char>(frame.ToAddr));
  wire.push_back(static_cast<char>(frame.FromAddr));
  wire.push_back(static_cast<char>(frame.Cmd));
  for (int i = 0; i < data_len; ++i) {
    wire.push_back(static_cast<char>(frame.Data[static_cast<std::size_t>(i)]));
  }
  wire.push_back(static_cast<char>(kEndOfMessage));
  return wire;
}

std::array<std::uint8_t, kFreqBytes> EncodeBcdFreq(std::int32_t hz) {
  std::array<std::uint8_t, kFreqBytes> bcd{};
  // A negative or zero hz leaves every byte 00h.
  std::uint32_t rest = hz > 0 ? static_cast<std::uint32_t>(hz) : 0;
  // Each byte takes the two lowest decimal digits left, tens in the high nibble. For example,
  // 14074000 Hz gives 00 40 07 14 00.
  for (auto& pair : bcd) {
    const auto ones = static_cast<std::uint8_t>(rest % 10);
    const auto tens = static_cast<std::uint8_t>(rest / 10 % 10);
    pair = static_cast<std::uint8_t>(tens << 4 | ones);
    rest /= 100;
  }
  return bcd;
}

std::int32_t DecodeBcdFreq(const TRigFrame& frame, int position) {
  std::array<std::uint8_t, kFreqBytes> bcd{};
  for (int k = 0; k < kFreqBytes; ++k)
    bcd[static_cast<std::size_t>(k)] = DataByteAt(frame, std::int64_t{position} + k);
  if (bcd[0] == kNoFrequency) return 0;
  // Any nibble above 9 makes the frequency 0 rather than a wrong value.
  if (!std::all_of(bcd.begin(), bcd.end(), IsBcdByte)) return 0;
  // The 1 GHz digit counts as at most 1, which keeps the result below 2 * 10^9 Hz.
  std::int32_t hz = std::min<std::int32_t>(HighNibble(bcd[4]), 1);
  hz = hz * 10 + LowNibble(bcd[4]);
  // Digits are taken from the most significant down. For 00 40 07 14 00 the value goes 0, 14,
  // 1407, 140740, 14074000.
  for (int k = kFreqBytes - 2; k >= 0; --k) {
    const std::uint8_t pair = bcd[static_cast<std::size_t>(k)];
    hz = (hz * 10 + HighNibble(pair)) * 10 + LowNibble(pair);
  }
  return hz;
}

bool IsBcdByte(std::uint8_t b) {
  return HighNibble(b) <= 9 && LowNibble(b) <= 9;
}

bool IsAcceptedToAddr(std::uint8_t b) {
  return b <= kHighestAddr;
}

bool IsAcceptedFromAddr(std::uint8_t b) {
  return b <= kHighestAddr && b != kControllerAddr;
}

bool IsAcceptedCmd(std::uint8_t b) {
  // OK and NG replies lie above 1Fh and are let through by name.
  return b <= kHighestCmd || b == kNg || b == kOk;
}

TRigFrame MakeSetFreqFrame(std::uint8_t radio_addr, std::int32_t hz) {
  TRigFrame frame;
  frame.ToAddr = radio_addr;
  frame.FromAddr = kControllerAddr;
  frame.Cmd = kCmdSetFreq;
  const auto bcd = EncodeBcdFreq(hz);
  // For address 04h the fifth byte is left out. 7100000 Hz goes as 00 00 10 07, and any 100 MHz or
  // 1 GHz digits are dropped.
  const int length = radio_addr == kFourByteFreqAddr ? kShortFreqBytes : kFreqBytes;
  std::copy_n(bcd.begin(), length, frame.Data.begin());
  frame.DataLen = static_cast<std::int16_t>(length);
  return frame;
}

TRigFrame MakeSetModeFrame(std::uint8_t radio_addr, std::uint8_t mode, std::uint8_t filter) {
  TRigFrame frame;
  frame.ToAddr = radio_addr;
  frame.FromAddr = kControllerAddr;
  frame.Cmd = kCmdSetMode;
  // Data bytes past the second stay 0, as in every new record.
  frame.Data[0] = mode;
  frame.Data[1] = filter;
  frame.DataLen = 2;
  return frame;
}

}  // namespace civ
