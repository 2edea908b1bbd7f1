#include "tools/civsim/Radio.h"

#include <algorithm>
#include <array>

namespace civsim {
namespace {

constexpr std::int32_t kMaxFiveByteHz = 1999999999;  // the 1 GHz digit stays 0 or 1
constexpr std::int32_t kMaxFourByteHz = 99999999;    // no 100 MHz and 1 GHz digits

constexpr std::array<const char*, 7> kModeNames = {"LSB", "USB", "AM", "CW", "RTTY", "FM", "WFM"};

}  // namespace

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

bool CanReport(std::uint8_t address, std::int32_t hz) {
  const bool five = civ::FrequencyBytesFor(address) == civ::kFreqBytes;
  return hz >= 0 && hz <= (five ? kMaxFiveByteHz : kMaxFourByteHz);
}

Bytes Radio::TransceiveFrame() const {
  return civ::EncodeFrame(civ::kBroadcastAddr, address_, civ::kCmdTransceiveFreq,
                          civ::FrequencyData(address_, state_.frequency_hz));
}

Answer Radio::Receive(const civ::TRigFrame& frame) {
  if (frame.ToAddr != address_ || behaviour_ == Behaviour::Silent) return {};
  if (behaviour_ == Behaviour::Ng) return {civ::EncodeFrame(frame.FromAddr, address_, civ::kNg)};
  return Execute(frame);
}

Answer Radio::Execute(const civ::TRigFrame& frame) {
  const auto reply = [&](std::uint8_t reply_cmd, std::span<const std::uint8_t> reply_data = {}) {
    return civ::EncodeFrame(frame.FromAddr, address_, reply_cmd, reply_data);
  };
  const std::span<const std::uint8_t> data(frame.Data.data(),
                                           static_cast<std::size_t>(frame.DataLen));
  switch (frame.Cmd) {
    case civ::kCmdReadFreq:
      if (data.empty()) {
        return {reply(frame.Cmd, civ::FrequencyData(address_, state_.frequency_hz))};
      }
      break;
    case civ::kCmdReadMode:
      if (data.empty()) return {reply(frame.Cmd, Bytes{state_.mode, state_.filter})};
      break;
    case civ::kCmdSetFreq:
      if (SetFrequency(frame)) return {reply(civ::kOk), StateChange::Frequency};
      break;
    case civ::kCmdSetMode:
      if (SetMode(data)) return {reply(civ::kOk), StateChange::Mode};
      break;
    default:
      break;
  }
  return {reply(civ::kNg)};
}

bool Radio::SetFrequency(const civ::TRigFrame& frame) {
  if (frame.DataLen != civ::FrequencyBytesFor(address_)) return false;
  const auto data = std::span(frame.Data).first(static_cast<std::size_t>(frame.DataLen));
  if (!std::all_of(data.begin(), data.end(), civ::IsBcdByte)) return false;
  // 2 GHz and above has no place in a 32-bit frequency.
  if (data.size() == civ::kFreqBytes && (data.back() >> 4) > 1) return false;
  // Data bytes past the four-byte form read as 0.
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
