#include "tools/civsim/Radio.h"

#include <algorithm>
#include <array>

namespace civsim {
namespace {

// Offsets in a frame as it is on the line.
constexpr std::size_t kToOffset = 2;
constexpr std::size_t kFromOffset = 3;
constexpr std::size_t kCmdOffset = 4;
constexpr std::size_t kDataOffset = 5;

constexpr std::int32_t kMaxFiveByteHz = 1999999999;  // the 1 GHz digit stays 0 or 1
constexpr std::int32_t kMaxFourByteHz = 99999999;    // no 100 MHz and 1 GHz digits

constexpr std::array<const char*, 7> kModeNames = {"LSB", "USB", "AM", "CW", "RTTY", "FM", "WFM"};

}  // namespace

Bytes MakeFrame(std::uint8_t to, std::uint8_t from, std::uint8_t cmd,
                std::span<const std::uint8_t> data) {
  // Sized once: g++ 12 at -O2 misreads inserting into a five-byte vector as a copy out
  // of bounds (-Warray-bounds, a false alarm).
  constexpr std::size_t kHead = 5;
  Bytes frame(kHead + data.size() + 1);
  frame[0] = civ::kPreamble;
  frame[1] = civ::kPreamble;
  frame[2] = to;
  frame[3] = from;
  frame[4] = cmd;
  std::copy(data.begin(), data.end(), frame.begin() + kHead);
  frame.back() = civ::kEndOfMessage;
  return frame;
}

std::string ModeName(std::uint8_t mode) {
  if (mode < kModeNames.size()) return kModeNames[mode];
  Bytes code{mode};
  return HexBytes(code) + "h";
}

std::string Describe(StateChange change, const RadioState& state) {
  switch (change) {
    case StateChange::Frequency:
      return "frequency " + std::to_string(state.frequency_hz) + " Hz";
    case StateChange::Mode:
      return "mode " + ModeName(state.mode) + " filter " + std::to_string(state.filter);
    case StateChange::None:
      break;
  }
  return {};
}

Radio::Radio(std::uint8_t address, RadioState initial, Behaviour behaviour)
    : address_(address), state_(initial), behaviour_(behaviour) {}

std::size_t FrequencyBytesFor(std::uint8_t address) {
  return address == civ::kFourByteFreqAddr ? civ::kFreqBytes - 1 : civ::kFreqBytes;
}

bool CanReport(std::uint8_t address, std::int32_t hz) {
  const bool five = FrequencyBytesFor(address) == civ::kFreqBytes;
  return hz >= 0 && hz <= (five ? kMaxFiveByteHz : kMaxFourByteHz);
}

Bytes Radio::FrequencyData() const {
  const auto bcd = civ::EncodeBcdFreq(state_.frequency_hz);
  return Bytes(bcd.begin(), bcd.begin() + static_cast<std::ptrdiff_t>(FrequencyBytesFor(address_)));
}

Bytes Radio::TransceiveFrame() const {
  return MakeFrame(civ::kBroadcastAddr, address_, civ::kCmdTransceiveFreq, FrequencyData());
}

Answer Radio::Receive(std::span<const std::uint8_t> frame) {
  if (frame.size() <= kFromOffset || frame[kToOffset] != address_) return {};
  if (behaviour_ == Behaviour::Silent) return {};
  // A frame that ends before its from-address names no sender; answer the controller.
  const std::uint8_t sender = frame.size() > kCmdOffset ? frame[kFromOffset] : civ::kControllerAddr;
  const bool has_command = frame.size() > kDataOffset;
  if (!has_command || behaviour_ == Behaviour::Ng) {
    return {MakeFrame(sender, address_, civ::kNg)};
  }
  const auto data = frame.subspan(kDataOffset, frame.size() - 1 - kDataOffset);
  return Execute(sender, frame[kCmdOffset], data);
}

Answer Radio::Execute(std::uint8_t sender, std::uint8_t cmd, std::span<const std::uint8_t> data) {
  const auto reply = [&](std::uint8_t reply_cmd, std::span<const std::uint8_t> reply_data = {}) {
    return MakeFrame(sender, address_, reply_cmd, reply_data);
  };
  switch (cmd) {
    case civ::kCmdReadFreq:
      if (data.empty()) return {reply(cmd, FrequencyData())};
      break;
    case civ::kCmdReadMode:
      if (data.empty()) return {reply(cmd, Bytes{state_.mode, state_.filter})};
      break;
    case civ::kCmdSetFreq:
      if (SetFrequency(data)) return {reply(civ::kOk), StateChange::Frequency};
      break;
    case civ::kCmdSetMode:
      if (SetMode(data)) return {reply(civ::kOk), StateChange::Mode};
      break;
    default:
      break;
  }
  return {reply(civ::kNg)};
}

bool Radio::SetFrequency(std::span<const std::uint8_t> data) {
  if (data.size() != FrequencyBytesFor(address_)) return false;
  if (!std::all_of(data.begin(), data.end(), civ::IsBcdByte)) return false;
  // 2 GHz and above has no place in a 32-bit frequency.
  if (data.size() == civ::kFreqBytes && (data.back() >> 4) > 1) return false;
  civ::TRigFrame frame;  // data bytes past the four-byte form stay 0
  std::copy(data.begin(), data.end(), frame.Data.begin());
  frame.DataLen = static_cast<std::int16_t>(data.size());
  state_.frequency_hz = civ::DecodeBcdFreq(frame, 0);
  return true;
}

bool Radio::SetMode(std::span<const std::uint8_t> data) {
  if (data.empty() || data.size() > 2) return false;
  state_.mode = data[0];
  if (data.size() == 2) state_.filter = data[1];  // without a filter byte the filter stays
  return true;
}

}  // namespace civsim
