#include "tools/civsim/Radio.h"

#include <algorithm>
#include <utility>

#include "radiolink/Modes.h"

namespace civsim {
namespace {

constexpr std::int32_t kMaxFiveByteHz = 1999999999;  // the 1 GHz digit stays 0 or 1
constexpr std::int32_t kMaxFourByteHz = 99999999;    // no 100 MHz and 1 GHz digits
constexpr std::uint8_t kSplitOff = 0x00;
constexpr std::uint8_t kVfoA = 0x00;  // 07 00
constexpr std::uint8_t kVfoB = 0x01;  // 07 01

bool IsVfoSelector(std::uint8_t b) {
  return b == civ::kSelectedVfo || b == civ::kUnselectedVfo;
}

bool IsDataSwitch(std::uint8_t b) {
  return b == civ::kDataOff || b == civ::kDataOn;
}

}  // namespace

std::string ModeName(std::uint8_t mode) {
  const std::string_view name = civ::ModeCodeName(mode);
  if (!name.empty()) return std::string(name);
  const civ::Bytes code{mode};
  return civ::HexBytes(code) + "h";
}

std::string DescribeFrequency(const RadioState& state) {
  return "frequency " + std::to_string(state.frequency_hz) + " Hz";
}

std::string DescribeMode(const RadioState& state) {
  return "mode " + ModeName(state.mode) + (state.data_mode ? "-D" : "") + " filter " +
         std::to_string(state.filter);
}

bool CanReport(std::uint8_t address, std::int32_t hz) {
  const bool five = civ::FrequencyBytesFor(address) == civ::kFreqBytes;
  return hz >= 0 && hz <= (five ? kMaxFiveByteHz : kMaxFourByteHz);
}

Radio::Radio(const civ::TRigModel& model, std::uint8_t address, RadioState initial,
             Behaviour behaviour)
    : model_(model), address_(address), state_(initial), other_(initial), behaviour_(behaviour) {}

std::string Radio::Describe(StateChange change) const {
  switch (change) {
    case StateChange::Frequency:
      return DescribeFrequency(state_);
    case StateChange::Mode:
      return DescribeMode(state_);
    case StateChange::OtherFrequency:
      return "other VFO: " + DescribeFrequency(other_);
    case StateChange::OtherMode:
      return "other VFO: " + DescribeMode(other_);
    case StateChange::Vfo:
      return vfo_b_ ? "VFO B" : "VFO A";
    case StateChange::None:
      break;
  }
  return {};
}

civ::Bytes Radio::TransceiveFrame() const {
  return civ::EncodeFrame(civ::kBroadcastAddr, address_, civ::kCmdTransceiveFreq,
                          civ::FrequencyData(address_, state_.frequency_hz));
}

Answer Radio::Receive(const civ::TRigFrame& frame) {
  if (behaviour_ == Behaviour::Silent) return {};
  if (frame.ToAddr == civ::kBroadcastAddr) return AnswerBroadcast(frame);
  if (frame.ToAddr != address_) return {};
  if (behaviour_ == Behaviour::Ng) return Refuse(frame);
  return Execute(frame);
}

Answer Radio::AnswerBroadcast(const civ::TRigFrame& frame) const {
  if (!civ::IsControllerAddress(frame.FromAddr)) return {};
  if (behaviour_ == Behaviour::Ng) return Refuse(frame);
  // Tried on a copy that takes every setting: what would change the radio is a setting,
  // which it leaves alone (--ng-data's refusal included).
  Radio trial = *this;
  trial.behaviour_ = Behaviour::Normal;
  Answer answer = trial.Execute(frame);
  if (answer.change != StateChange::None) return {};
  return answer;
}

civ::Bytes Radio::Reply(const civ::TRigFrame& frame, std::uint8_t cmd, Data data) const {
  return civ::EncodeFrame(frame.FromAddr, address_, cmd, data);
}

Answer Radio::Refuse(const civ::TRigFrame& frame) const {
  return {Reply(frame, civ::kNg)};
}

Answer Radio::Execute(const civ::TRigFrame& frame) {
  const Data data(frame.Data.data(), static_cast<std::size_t>(frame.DataLen));
  switch (frame.Cmd) {
    case civ::kCmdReadFreq:
      if (data.empty()) {
        return {Reply(frame, frame.Cmd, civ::FrequencyData(address_, state_.frequency_hz))};
      }
      break;
    case civ::kCmdReadMode:
      if (data.empty()) return {Reply(frame, frame.Cmd, civ::Bytes{state_.mode, state_.filter})};
      break;
    case civ::kCmdSetFreq:
      if (const auto hz = FrequencyAt(frame, 0)) {
        state_.frequency_hz = Detuned(*hz);
        return {Reply(frame, civ::kOk), StateChange::Frequency};
      }
      break;
    case civ::kCmdSetMode:
      // Without a filter byte the filter stays; the data mode stays as it is either way.
      if (data.size() == 1 || data.size() == 2) {
        state_.mode = data[0];
        if (data.size() == 2) state_.filter = data[1];
        return {Reply(frame, civ::kOk), StateChange::Mode};
      }
      break;
    case civ::kCmdSelectVfo:
      if (model_.HasVfoCommands) return ExecuteSelectVfo(frame);
      break;
    case civ::kCmdSplit:
      if (model_.HasVfoCommands && data.empty())
        return {Reply(frame, frame.Cmd, civ::Bytes{kSplitOff})};
      break;
    case civ::kCmdTransceiverId:
      if (model_.KnowsTransceiverId && data.size() == 1 && data[0] == civ::kSubTransceiverId) {
        return {Reply(frame, frame.Cmd, civ::Bytes{civ::kSubTransceiverId, address_})};
      }
      break;
    case civ::kCmdExtended:
      if (model_.DataMode != civ::TDataModeForm::None) return ExecuteDataMode(frame);
      break;
    case civ::kCmdVfoFreq:
      if (model_.HasVfoCommands) return ExecuteVfoFrequency(frame);
      break;
    case civ::kCmdVfoMode:
      if (model_.HasVfoCommands) return ExecuteVfoMode(frame);
      break;
    default:
      break;
  }
  return Refuse(frame);
}

// 07 00 / 07 01: VFO A or B becomes the selected one.
Answer Radio::ExecuteSelectVfo(const civ::TRigFrame& frame) {
  if (frame.DataLen != 1 || (frame.Data[0] != kVfoA && frame.Data[0] != kVfoB)) {
    return Refuse(frame);
  }
  const bool want_b = frame.Data[0] == kVfoB;
  if (want_b != vfo_b_) {
    std::swap(state_, other_);
    vfo_b_ = want_b;
  }
  return {Reply(frame, civ::kOk), StateChange::Vfo};
}

// 25 <vfo>: read; 25 <vfo> <frequency>: set.
Answer Radio::ExecuteVfoFrequency(const civ::TRigFrame& frame) {
  if (frame.DataLen < 1 || !IsVfoSelector(frame.Data[0])) return Refuse(frame);
  const bool selected = frame.Data[0] == civ::kSelectedVfo;
  RadioState& vfo = selected ? state_ : other_;
  if (frame.DataLen == 1) {
    civ::Bytes report{frame.Data[0]};
    const civ::Bytes frequency = civ::FrequencyData(address_, vfo.frequency_hz);
    report.insert(report.end(), frequency.begin(), frequency.end());
    return {Reply(frame, frame.Cmd, report)};
  }
  const auto hz = FrequencyAt(frame, 1);
  if (!hz) return Refuse(frame);
  vfo.frequency_hz = Detuned(*hz);
  return {Reply(frame, civ::kOk), selected ? StateChange::Frequency : StateChange::OtherFrequency};
}

// 26 <vfo>: read mode, data mode and filter; 26 <vfo> <mode> [<data> [<filter>]]: set.
Answer Radio::ExecuteVfoMode(const civ::TRigFrame& frame) {
  const Data data(frame.Data.data(), static_cast<std::size_t>(frame.DataLen));
  if (data.empty() || !IsVfoSelector(data[0])) return Refuse(frame);
  const bool selected = data[0] == civ::kSelectedVfo;
  RadioState& vfo = selected ? state_ : other_;
  const Data setting = data.subspan(1);
  if (setting.empty()) {
    const std::uint8_t data_switch = vfo.data_mode ? civ::kDataOn : civ::kDataOff;
    return {Reply(frame, frame.Cmd, civ::Bytes{data[0], vfo.mode, data_switch, vfo.filter})};
  }
  if (setting.size() > 3 || (setting.size() >= 2 && !IsDataSwitch(setting[1]))) {
    return Refuse(frame);
  }
  const bool data_on = setting.size() >= 2 && setting[1] == civ::kDataOn;
  if (data_on && behaviour_ == Behaviour::NgDataMode) return Refuse(frame);
  vfo.mode = setting[0];
  if (setting.size() >= 2) vfo.data_mode = data_on;
  if (setting.size() == 3) vfo.filter = setting[2];
  return {Reply(frame, civ::kOk), selected ? StateChange::Mode : StateChange::OtherMode};
}

// 1A 06 (1A 04 on the IC-7200): read; with <on/off> [<filter>]: switch the data mode.
// A radio of the one-byte form takes no filter byte; the others take one or none (then
// the filter stays). A filter byte 00 (sent with "off") leaves the filter as it is.
Answer Radio::ExecuteDataMode(const civ::TRigFrame& frame) {
  const bool ic7200 = model_.DataMode == civ::TDataModeForm::Ic7200;
  const std::uint8_t sub_cmd = ic7200 ? civ::kSubDataModeIc7200 : civ::kSubDataMode;
  const bool filter_byte = model_.DataMode != civ::TDataModeForm::OneByte;
  const Data data(frame.Data.data(), static_cast<std::size_t>(frame.DataLen));
  if (data.empty() || data[0] != sub_cmd) return Refuse(frame);
  const Data setting = data.subspan(1);
  if (setting.empty()) {
    civ::Bytes report{sub_cmd, state_.data_mode ? civ::kDataOn : civ::kDataOff};
    if (filter_byte) report.push_back(state_.data_mode ? state_.filter : 0);
    return {Reply(frame, frame.Cmd, report)};
  }
  if (setting.size() > (filter_byte ? 2u : 1u) || !IsDataSwitch(setting[0])) {
    return Refuse(frame);
  }
  if (behaviour_ == Behaviour::NgDataMode) return Refuse(frame);
  state_.data_mode = setting[0] == civ::kDataOn;
  if (setting.size() == 2 && setting[1] != 0) state_.filter = setting[1];
  return {Reply(frame, civ::kOk), StateChange::Mode};
}

std::int32_t Radio::Detuned(std::int32_t hz) const {
  const std::int64_t detuned = std::int64_t{hz} + detune_hz_;
  const std::int32_t highest =
      CanReport(address_, kMaxFiveByteHz) ? kMaxFiveByteHz : kMaxFourByteHz;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(detuned, 0, highest));
}

std::optional<std::int32_t> Radio::FrequencyAt(const civ::TRigFrame& frame, int position) const {
  const int length = frame.DataLen - position;
  if (length != civ::FrequencyBytesFor(address_)) return std::nullopt;
  const auto data =
      std::span(frame.Data)
          .subspan(static_cast<std::size_t>(position), static_cast<std::size_t>(length));
  if (!std::all_of(data.begin(), data.end(), civ::IsBcdByte)) return std::nullopt;
  // 2 GHz and above has no place in a 32-bit frequency.
  if (data.size() == civ::kFreqBytes && (data.back() >> 4) > 1) return std::nullopt;
  // Data bytes past the four-byte form read as 0.
  return civ::DecodeBcdFreq(frame, position);
}

}  // namespace civsim
