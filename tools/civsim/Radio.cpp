/*
 * Simulates one radio answering CI-V frames. Receive screens each frame by behaviour and address,
 * and Execute dispatches on the command byte to the per-command handlers. Those handlers read or
 * change the selected or unselected RadioState and return an Answer: the reply bytes plus a
 * StateChange, which Describe turns into text. The VFO states sit in vfos_, indexed first by
 * receiver (sub_) and then by VFO (vfo_b_ of that receiver), and every handler goes through
 * Selected and Unselected. Broadcasts are tried on a copy, and set frequencies pass through
 * FrequencyAt and Detuned.
 */
#include "tools/civsim/Radio.h"

#include <algorithm>
#include <utility>

#include "radiolink/Modes.h"

namespace civsim {
namespace {

// The only answer to a split read (0F with no data) reports split off; 0F with data is refused.
constexpr std::uint8_t kSplitOff = 0x00;

// The data byte of 07h.
constexpr std::uint8_t kVfoA = 0x00;
constexpr std::uint8_t kVfoB = 0x01;
// A0 copies the selected state onto the other VFO of the same receiver, B0 swaps the selected and
// unselected states, and D0/D1 pick the main or sub receiver.
constexpr std::uint8_t kEqualize = 0xA0;
constexpr std::uint8_t kExchange = 0xB0;
constexpr std::uint8_t kMain = 0xD0;
constexpr std::uint8_t kSub = 0xD1;

// The filter widths of FilterWidthIndex in Hz: wide, normal, narrow.
using Widths = std::array<int, 3>;
// Each table is indexed by the position from FilterWidthIndex and fed to its step function; for
// example, SSB normal is 2400 Hz, and 2400 / 100 + 4 gives 28.
constexpr Widths kSsbWidths = {3000, 2400, 1800};
constexpr Widths kCwWidths = {1200, 500, 250};
constexpr Widths kRttyWidths = {2400, 500, 250};
constexpr Widths kAmWidths = {9000, 6000, 3000};

// Only the selected/unselected selector bytes are accepted as the first data byte of 25h and 26h.
bool IsVfoSelector(std::uint8_t b) {
  return b == radiolink::kSelectedVfo || b == radiolink::kUnselectedVfo;
}

bool IsDataSwitch(std::uint8_t b) {
  return b == radiolink::kDataOff || b == radiolink::kDataOn;
}

// The modes that have no data mode on the radios: those with a name but for LSB, USB, AM
// and FM (CW, RTTY, WFM, CW-R, RTTY-R, DV). A code without a name is not modelled: the
// data mode stays with it as the controller sets it (Hamlib 4.5.4 sets the IC-7800's 12h
// with data on for PKTUSB).
bool LacksDataMode(std::uint8_t mode) {
  // An empty name marks an unmodelled code, so it is left out here and keeps its data mode.
  return !radiolink::ModeCodeName(mode).empty() && !radiolink::HasDataVariant(mode);
}

// 50 Hz steps up to 500 Hz (00-09), then 100 Hz steps from 600 Hz (10).
int SsbCwStep(int hz) {
  // Worked values: 250 Hz gives 250 / 50 - 1 = 4, 500 gives 9, 600 gives 6 + 4 = 10, and 3000
  // gives 34; a width between steps rounds down by integer division.
  return hz <= 500 ? hz / 50 - 1 : hz / 100 + 4;
}

// 200 Hz steps from 200 Hz (00).
int AmStep(int hz) {
  // Worked values: 3000 Hz gives 14, 6000 gives 29 and 9000 gives 44.
  return hz / 200 - 1;
}

}  // namespace

// True where the damage counts for the chosen read: Short and Long for every read, Digit for every
// read but the mode read, and SubCommand only for the data-mode read, the one report that begins
// with a sub-command.
bool CanDamage(MalformedReports malformed) {
  switch (malformed.damage) {
    case ReportDamage::Short:
    case ReportDamage::Long:
      return true;
    case ReportDamage::Digit:
      return malformed.read != ReportRead::Mode;
    case ReportDamage::SubCommand:
      return malformed.read == ReportRead::DataMode;
  }
  // Reached only for a damage value outside the enumerators.
  return false;
}

radiolink::Bytes Damaged(radiolink::Bytes data, MalformedReports malformed) {
  const bool data_mode = malformed.read == ReportRead::DataMode;
  // A data-mode report starts with its sub-command byte, so the value begins one byte later.
  const std::size_t sub_command = data_mode ? 1 : 0;  // bytes before the value
  // A report with nothing after the sub-command is returned unchanged.
  if (data.size() <= sub_command) return data;
  switch (malformed.damage) {
    case ReportDamage::Short:
      // Keeps only the sub-command (or nothing at all), giving a report without a value.
      data.resize(sub_command);
      break;
    case ReportDamage::Long:
      data.push_back(0x00);
      break;
    case ReportDamage::Digit:
      if (data_mode) {
        // In a data-mode report, the switch byte after the sub-command is overwritten; otherwise
        // the low digit of the first BCD byte becomes A, which is no decimal digit (0x25 becomes
        // 0x2A).
        data[1] = 0x02;
      } else {
        data[0] = static_cast<std::uint8_t>((data[0] & 0xF0) | 0x0A);
      }
      break;
    case ReportDamage::SubCommand:
      // Replaces the sub-command with the other form's sub-command, so the report names the wrong
      // form.
      data[0] = data[0] == radiolink::kSubDataMode ? radiolink::kSubDataModeIc7200
                                                   : radiolink::kSubDataMode;
      break;
  }
  return data;
}

// Codes without a name are shown as their hex digits followed by "h".
std::string ModeName(std::uint8_t mode) {
  const std::string_view name = radiolink::ModeCodeName(mode);
  if (!name.empty()) return std::string(name);
  const radiolink::Bytes code{mode};
  return radiolink::HexBytes(code) + "h";
}

std::string DescribeFrequency(const RadioState& state) {
  return "frequency " + std::to_string(state.frequency_hz) + " Hz";
}

std::string DescribeMode(const RadioState& state) {
  return "mode " + ModeName(state.mode) + (state.data_mode ? "-D" : "") + " filter " +
         std::to_string(state.filter);
}

// Whether the frequency form used at this address can carry hz.
bool CanReport(std::uint8_t address, std::int64_t hz) {
  return radiolink::CarriesFrequency(radiolink::FrequencyFormAt(address), hz);
}

// A model without receive ranges takes any start; otherwise a frequency outside them falls to the
// low edge of the first range.
std::int64_t StartingFrequency(const radiolink::TRigModel& model, std::int64_t hz) {
  if (model.RxRanges.empty() || radiolink::InRxRanges(model, hz)) return hz;
  return model.RxRanges.front().LowHz;
}

// The clamp counts codes below Filters.First as wide and those past First + 2 as narrow; with
// First 1, filter 2 is normal. Modes other than SSB, CW, RTTY and AM have no width, so the read is
// refused.
std::optional<int> FilterWidthIndex(const radiolink::TRigModel& model, const RadioState& state) {
  // Wide, normal or narrow, counted from the model's first filter code.
  const auto position =
      static_cast<std::size_t>(std::clamp(state.filter - model.Filters.First, 0, 2));
  switch (state.mode) {
    case radiolink::kModeLsb:
    case radiolink::kModeUsb:
      return SsbCwStep(kSsbWidths[position]);
    case radiolink::kModeCw:
    case radiolink::kModeCwR:
      return SsbCwStep(kCwWidths[position]);
    case radiolink::kModeRtty:
    case radiolink::kModeRttyR:
      return SsbCwStep(kRttyWidths[position]);
    case radiolink::kModeAm:
      return AmStep(kAmWidths[position]);
    default:
      return std::nullopt;
  }
}

// Both receivers and both of their VFOs start as copies of the same initial state.
Radio::Radio(const radiolink::TRigModel& model, std::uint8_t address, RadioState initial,
             Behaviour behaviour)
    : model_(model),
      address_(address),
      vfos_{{{initial, initial}, {initial, initial}}},
      behaviour_(behaviour) {}

// On a main/sub radio, the unselected state is the other receiver's current VFO; otherwise it is
// the other VFO of the current receiver.
RadioState& Radio::Unselected() {
  if (model_.VfoSelection.MainSub) return vfos_[!sub_][vfo_b_[!sub_]];
  return OtherVfoOfReceiver();
}

const RadioState& Radio::Unselected() const {
  if (model_.VfoSelection.MainSub) return vfos_[!sub_][vfo_b_[!sub_]];
  return vfos_[sub_][!vfo_b_[sub_]];
}

// Reads the state after the change; None gives an empty string.
std::string Radio::Describe(StateChange change) const {
  switch (change) {
    case StateChange::Frequency:
      return DescribeFrequency(Selected());
    case StateChange::Mode:
      return DescribeMode(Selected());
    case StateChange::OtherFrequency:
      return "other VFO: " + DescribeFrequency(Unselected());
    case StateChange::OtherMode:
      return "other VFO: " + DescribeMode(Unselected());
    case StateChange::Vfo:
      return VfoBSelected() ? "VFO B" : "VFO A";
    case StateChange::Receiver:
      return sub_ ? "sub receiver" : "main receiver";
    case StateChange::Equalized:
      return "VFO A and B equalized";
    case StateChange::Exchanged:
      return model_.VfoSelection.MainSub ? "main and sub exchanged" : "VFO A and B exchanged";
    case StateChange::None:
      break;
  }
  return {};
}

// An unsolicited frame to the broadcast address, carrying the selected frequency in this address's
// frequency form.
radiolink::Bytes Radio::TransceiveFrame() const {
  return radiolink::EncodeFrame(radiolink::kBroadcastAddr, address_, radiolink::kCmdTransceiveFreq,
                                radiolink::FrequencyData(FreqForm(), Selected().frequency_hz));
}

// Order matters: Silent ignores everything, broadcasts are handled before the address check
// because they are not addressed to address_, frames for another address are ignored, and Ng
// refuses every addressed frame.
Answer Radio::Receive(const radiolink::TRigFrame& frame) {
  if (behaviour_ == Behaviour::Silent) return {};
  if (frame.ToAddr == radiolink::kBroadcastAddr) return AnswerBroadcast(frame);
  if (frame.ToAddr != address_) return {};
  if (behaviour_ == Behaviour::Ng) return Refuse(frame);
  return Execute(frame);
}

Answer Radio::AnswerBroadcast(const radiolink::TRigFrame& frame) const {
  // Only broadcasts from a controller address are considered, so a transceive frame from another
  // radio is never answered.
  if (!radiolink::IsControllerAddress(frame.FromAddr)) return {};
  if (behaviour_ == Behaviour::Ng) return Refuse(frame);
  // Tried on a copy that takes every setting: what would change the radio is a setting,
  // which it leaves alone (--ng-data's refusal included).
  Radio trial = *this;
  // Only the copy executes, so *this stays untouched even when the answer is dropped.
  trial.behaviour_ = Behaviour::Normal;
  Answer answer = trial.Execute(frame);
  if (answer.change != StateChange::None) return {};
  return answer;
}

radiolink::Bytes Radio::Reply(const radiolink::TRigFrame& frame, std::uint8_t cmd,
                              Data data) const {
  return radiolink::EncodeFrame(frame.FromAddr, address_, cmd, data);
}

radiolink::Bytes Radio::Report(const radiolink::TRigFrame& frame, ReportRead read,
                               radiolink::Bytes data) const {
  // Damage applies only to the one read kind chosen for malformed_, and the reply echoes the
  // frame's command.
  if (malformed_ && malformed_->read == read) data = Damaged(std::move(data), *malformed_);
  return Reply(frame, frame.Cmd, data);
}

Answer Radio::Refuse(const radiolink::TRigFrame& frame) const {
  return {Reply(frame, radiolink::kNg)};
}

Answer Radio::Execute(const radiolink::TRigFrame& frame) {
  // The payload as a span of DataLen bytes.
  const Data data(frame.Data.data(), static_cast<std::size_t>(frame.DataLen));
  RadioState& state = Selected();
  switch (frame.Cmd) {
    case radiolink::kCmdReadFreq:
      // Reads that carry data, and sets that fail to parse, leave the switch and end in the NG at
      // the bottom.
      if (data.empty()) {
        return {Report(frame, ReportRead::Frequency,
                       radiolink::FrequencyData(FreqForm(), state.frequency_hz))};
      }
      break;
    case radiolink::kCmdReadMode:
      if (data.empty()) {
        return {Report(frame, ReportRead::Mode, radiolink::Bytes{state.mode, state.filter})};
      }
      break;
    case radiolink::kCmdSetFreq:
      if (const auto hz = FrequencyAt(frame, 0)) {
        // The stored value includes detune_hz_, so a later read returns the set frequency shifted
        // and clamped.
        state.frequency_hz = Detuned(*hz);
        return {Reply(frame, radiolink::kOk), StateChange::Frequency};
      }
      break;
    case radiolink::kCmdSetMode:
      return ExecuteSetMode(frame);
    case radiolink::kCmdSelectVfo:
      return ExecuteSelectVfo(frame);
    case radiolink::kCmdSplit:
      if (model_.HasVfoCommands && data.empty())
        return {Reply(frame, frame.Cmd, radiolink::Bytes{kSplitOff})};
      break;
    case radiolink::kCmdTransceiverId:
      if (model_.KnowsTransceiverId && data.size() == 1 &&
          data[0] == radiolink::kSubTransceiverId) {
        // The reply carries this radio's address as its ID.
        return {Reply(frame, frame.Cmd, radiolink::Bytes{radiolink::kSubTransceiverId, address_})};
      }
      break;
    case radiolink::kCmdExtended:
      return ExecuteExtended(frame);
    case radiolink::kCmdVfoFreq:
      if (model_.HasVfoCommands) return ExecuteVfoFrequency(frame);
      break;
    case radiolink::kCmdVfoMode:
      if (model_.HasVfoCommands) return ExecuteVfoMode(frame);
      break;
    default:
      break;
  }
  // Every unhandled command, and every handled one with a bad payload, is answered NG.
  return Refuse(frame);
}

// 06 <mode> [<filter>]: without a filter byte the filter stays; the data mode stays as it
// is in a mode that has one, and goes off in any other. A filter code the radio does not
// have is refused.
Answer Radio::ExecuteSetMode(const radiolink::TRigFrame& frame) {
  const Data data(frame.Data.data(), static_cast<std::size_t>(frame.DataLen));
  // Only a mode byte and an optional filter byte are allowed.
  if (data.empty() || data.size() > 2) return Refuse(frame);
  if (data.size() == 2 && !model_.Filters.Contains(data[1])) return Refuse(frame);
  RadioState& state = Selected();
  state.mode = data[0];
  // Entering a mode without a data mode clears it; otherwise it is kept.
  if (LacksDataMode(state.mode)) state.data_mode = false;
  if (data.size() == 2) state.filter = data[1];
  return {Reply(frame, radiolink::kOk), StateChange::Mode};
}

// 07 <selection>, those of the row; 07 00 on every radio.
Answer Radio::ExecuteSelectVfo(const radiolink::TRigFrame& frame) {
  if (frame.DataLen != 1) return Refuse(frame);
  const radiolink::TVfoSelection& takes = model_.VfoSelection;
  const std::uint8_t selection = frame.Data[0];
  switch (selection) {
    case kVfoA:
    case kVfoB:
      if (selection == kVfoB && !takes.VfoB) break;
      // Only the current receiver's A/B choice changes.
      vfo_b_[sub_] = selection == kVfoB;
      return {Reply(frame, radiolink::kOk), StateChange::Vfo};
    case kEqualize:
      if (!takes.Equalize) break;
      // Copies the whole state: frequency, mode, data mode and filter.
      OtherVfoOfReceiver() = Selected();
      return {Reply(frame, radiolink::kOk), StateChange::Equalized};
    case kExchange:
      if (!takes.Exchange) break;
      // On a main/sub radio, this swaps the two receivers' current VFOs.
      std::swap(Selected(), Unselected());
      return {Reply(frame, radiolink::kOk), StateChange::Exchanged};
    case kMain:
    case kSub:
      if (!takes.MainSub) break;
      // Each receiver keeps its own A/B choice across the switch.
      sub_ = selection == kSub;
      return {Reply(frame, radiolink::kOk), StateChange::Receiver};
    default:
      break;
  }
  return Refuse(frame);
}

// 25 <vfo>: read; 25 <vfo> <frequency>: set.
Answer Radio::ExecuteVfoFrequency(const radiolink::TRigFrame& frame) {
  if (frame.DataLen < 1 || !IsVfoSelector(frame.Data[0])) return Refuse(frame);
  const bool selected = frame.Data[0] == radiolink::kSelectedVfo;
  RadioState& vfo = selected ? Selected() : Unselected();
  if (frame.DataLen == 1) {
    // The read reply echoes the selector byte before the frequency.
    radiolink::Bytes report{frame.Data[0]};
    const radiolink::Bytes frequency = radiolink::FrequencyData(FreqForm(), vfo.frequency_hz);
    report.insert(report.end(), frequency.begin(), frequency.end());
    return {Reply(frame, frame.Cmd, report)};
  }
  // The frequency starts after the selector byte.
  const auto hz = FrequencyAt(frame, 1);
  if (!hz) return Refuse(frame);
  vfo.frequency_hz = Detuned(*hz);
  return {Reply(frame, radiolink::kOk),
          selected ? StateChange::Frequency : StateChange::OtherFrequency};
}

// 26 <vfo>: read mode, data mode and filter; 26 <vfo> <mode> [<data> [<filter>]]: set.
Answer Radio::ExecuteVfoMode(const radiolink::TRigFrame& frame) {
  const Data data(frame.Data.data(), static_cast<std::size_t>(frame.DataLen));
  if (data.empty() || !IsVfoSelector(data[0])) return Refuse(frame);
  const bool selected = data[0] == radiolink::kSelectedVfo;
  RadioState& vfo = selected ? Selected() : Unselected();
  const Data setting = data.subspan(1);
  if (setting.empty()) {
    const std::uint8_t data_switch = vfo.data_mode ? radiolink::kDataOn : radiolink::kDataOff;
    // The read reply is selector, mode, data switch and filter.
    return {Reply(frame, frame.Cmd, radiolink::Bytes{data[0], vfo.mode, data_switch, vfo.filter})};
  }
  // The setting allows at most mode, data and filter; the data byte must be on or off, and the
  // filter must be one of the model's codes.
  if (setting.size() > 3 || (setting.size() >= 2 && !IsDataSwitch(setting[1])) ||
      (setting.size() == 3 && !model_.Filters.Contains(setting[2]))) {
    return Refuse(frame);
  }
  const bool data_on = setting.size() >= 2 && setting[1] == radiolink::kDataOn;
  // Every check comes before any write, so a refused set leaves the VFO unchanged.
  if (data_on && behaviour_ == Behaviour::NgDataMode) return Refuse(frame);
  if (data_on && LacksDataMode(setting[0])) return Refuse(frame);
  vfo.mode = setting[0];
  if (setting.size() >= 2) vfo.data_mode = data_on;
  // Sending just a mode that lacks a data mode still clears the data flag.
  if (LacksDataMode(vfo.mode)) vfo.data_mode = false;
  if (setting.size() == 3) vfo.filter = setting[2];
  return {Reply(frame, radiolink::kOk), selected ? StateChange::Mode : StateChange::OtherMode};
}

// 1A <sub-command> ...: the data mode and the filter width, as far as the row has them.
Answer Radio::ExecuteExtended(const radiolink::TRigFrame& frame) {
  if (frame.DataLen < 1) return Refuse(frame);
  const std::uint8_t sub_cmd = frame.Data[0];
  const radiolink::TDataModeForm form = model_.DataMode;
  // The IC-7200 form uses its own sub-command for the data mode.
  const std::uint8_t data_mode_sub = form == radiolink::TDataModeForm::Ic7200
                                         ? radiolink::kSubDataModeIc7200
                                         : radiolink::kSubDataMode;
  if (form != radiolink::TDataModeForm::None && sub_cmd == data_mode_sub)
    return ExecuteDataMode(frame);
  // The width is read only when the sub-command is sent alone.
  if (model_.FilterWidthRead != 0 && sub_cmd == model_.FilterWidthRead && frame.DataLen == 1) {
    return ReadFilterWidth(frame);
  }
  return Refuse(frame);
}

// 1A 03 (1A 02 on the IC-7200): the width as one BCD byte, FilterWidthIndex.
Answer Radio::ReadFilterWidth(const radiolink::TRigFrame& frame) const {
  const std::optional<int> index = FilterWidthIndex(model_, Selected());
  if (!index) return Refuse(frame);
  // Packs the index as two BCD digits, so 28 becomes 0x28.
  const auto bcd = static_cast<std::uint8_t>((*index / 10) << 4 | (*index % 10));
  return {Reply(frame, frame.Cmd, radiolink::Bytes{frame.Data[0], bcd})};
}

// 1A 06 (1A 04 on the IC-7200): read; with <on/off> [<filter>]: switch the data mode.
// A radio of the one-byte form takes no filter byte; the others take one or none (then
// the filter stays). A filter byte 00 (sent with "off") leaves the filter as it is.
Answer Radio::ExecuteDataMode(const radiolink::TRigFrame& frame) {
  const bool ic7200 = model_.DataMode == radiolink::TDataModeForm::Ic7200;
  const std::uint8_t sub_cmd = ic7200 ? radiolink::kSubDataModeIc7200 : radiolink::kSubDataMode;
  const bool filter_byte = model_.DataMode != radiolink::TDataModeForm::OneByte;
  const Data data(frame.Data.data(), static_cast<std::size_t>(frame.DataLen));
  if (data.empty() || data[0] != sub_cmd) return Refuse(frame);
  const Data setting = data.subspan(1);
  RadioState& state = Selected();
  if (setting.empty()) {
    radiolink::Bytes report{sub_cmd, state.data_mode ? radiolink::kDataOn : radiolink::kDataOff};
    // The filter byte reads 0 while the data mode is off.
    if (filter_byte) report.push_back(state.data_mode ? state.filter : 0);
    return {Report(frame, ReportRead::DataMode, report)};
  }
  // The one-byte form takes only the switch byte; the others take the switch byte plus an optional
  // filter byte.
  if (setting.size() > (filter_byte ? 2u : 1u) || !IsDataSwitch(setting[0])) {
    return Refuse(frame);
  }
  if (behaviour_ == Behaviour::NgDataMode) return Refuse(frame);
  const bool data_on = setting[0] == radiolink::kDataOn;
  // CW, RTTY and the others have no data mode to switch on; off is off everywhere.
  if (data_on && LacksDataMode(state.mode)) return Refuse(frame);
  state.data_mode = data_on;
  // A filter byte of 00 leaves the filter unchanged.
  if (setting.size() == 2 && setting[1] != 0) state.filter = setting[1];
  return {Reply(frame, radiolink::kOk), StateChange::Mode};
}

std::int64_t Radio::Detuned(std::int64_t hz) const {
  // Clamped to zero and the form's highest frequency; for example, 100 Hz with a detune of -200
  // gives 0.
  return std::clamp<std::int64_t>(hz + detune_hz_, 0, radiolink::HighestFrequency(FreqForm()));
}

std::optional<std::int64_t> Radio::FrequencyAt(const radiolink::TRigFrame& frame,
                                               int position) const {
  // The frequency is all the bytes from position on, and that count must be a length the form
  // allows.
  const int length = frame.DataLen - position;
  if (!radiolink::IsFrequencyLength(FreqForm(), length)) return std::nullopt;
  const auto data =
      std::span(frame.Data)
          .subspan(static_cast<std::size_t>(position), static_cast<std::size_t>(length));
  // Each byte must be valid BCD before decoding.
  if (!std::all_of(data.begin(), data.end(), radiolink::IsBcdByte)) return std::nullopt;
  const std::int64_t hz = radiolink::DecodeBcdFreq(frame, position, length);
  // Frequencies outside the model's receive ranges are treated as unparsable, so the caller
  // refuses them.
  if (!radiolink::InRxRanges(model_, hz)) return std::nullopt;
  return hz;
}

}  // namespace civsim
