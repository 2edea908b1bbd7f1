// The simulated radio: its state and what it answers to each frame addressed to it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "radiolink/Codec.h"
#include "radiolink/RigModels.h"

namespace civsim {

// How the radio treats frames addressed to it.
enum class Behaviour {
  Normal,      // executes them and answers
  Ng,          // answers FAh to every one and changes nothing
  NgDataMode,  // as Normal, but refuses to switch its data mode (answers FAh)
  Silent,      // neither answers nor acts, like a radio that is switched off
};

// A radio that answers one read with a report that is not whole (--malformed): which read,
// and what is wrong with its reports.
enum class ReportRead : std::uint8_t {
  Frequency,  // 03h
  Mode,       // 04h
  DataMode,   // 1A 06, 1A 04 on the IC-7200
};
enum class ReportDamage : std::uint8_t {
  Short,       // the value left out: the command and the read's sub-command alone
  Long,        // a byte 00 more than the value has
  Digit,       // a nibble A in the frequency; the data mode's switch 02, neither off nor on
  SubCommand,  // the data-mode report under the other form's sub-command (1A 04 for 1A 06)
};
struct MalformedReports {
  ReportRead read;
  ReportDamage damage;

  bool operator==(const MalformedReports&) const = default;
};
// Whether the damage can be done to that read's reports: every read can be short or long;
// only the frequency and the data mode have digits, only the data mode a sub-command.
bool CanDamage(MalformedReports malformed);
// The report's data (sub-command first, then the value) as `malformed` damages it.
radiolink::Bytes Damaged(radiolink::Bytes data, MalformedReports malformed);

// One VFO: what it is tuned to.
struct RadioState {
  std::int64_t frequency_hz = 7000000;
  std::uint8_t mode = radiolink::kModeUsb;
  std::uint8_t filter = radiolink::kFilterNormal;
  bool data_mode = false;

  bool operator==(const RadioState&) const = default;
};

enum class StateChange {
  None,
  Frequency,       // of the selected VFO
  Mode,            // mode, filter or data mode of the selected VFO
  OtherFrequency,  // of the unselected VFO
  OtherMode,
  Vfo,        // VFO A or B selected
  Receiver,   // main or sub receiver selected
  Equalized,  // the other VFO took the selected one's setting
  Exchanged,  // VFO A and B, or main and sub, changed places
};

struct Answer {
  radiolink::Bytes reply;  // a whole frame, or empty when the radio stays quiet
  StateChange change = StateChange::None;

  bool operator==(const Answer&) const = default;
};

// A radio of the model table. It answers what that model's row says it knows; any other
// command, and any frame it cannot take, gets FAh. Every model answers the classic
// commands 03h-06h, within its row's limits: a frequency outside its receive ranges and a
// filter code it does not have are refused. Its frequency goes in the form of its address
// (radiolink::FrequencyFormAt, as civset knows it): four bytes at 04h, five or six (its
// 10 GHz band) at the IC-905's ACh, five elsewhere. The others:
// - 07h, the VFO selections of its row: 07 00 (VFO A, or its only VFO) on every model;
//   07 01 (VFO B), 07 A0 (equalize), 07 B0 (exchange), 07 D0/D1 (main or sub receiver)
//   where the row has them;
// - 25h/26h (frequency and mode of the selected or unselected VFO) where the row has them,
//   and with them the split read 0F (split is always off);
// - 1A 06 (1A 04 on the IC-7200) to read and switch the data mode, where it has one. As
//   on the radios, of the modes with a name only LSB, USB, AM and FM have a data mode: it
//   goes off with a mode frame (06h, 26h) to CW, RTTY and the others, reads as off there,
//   and cannot be switched on there (codes without a name are not modelled);
// - 1A 03 (1A 02 on the IC-7200), the filter width, read where the row has it: a width
//   that fits the mode and filter (see FilterWidthIndex);
// - 19 00 (its address) on the radios of today, the rows that know it. The original rows
//   are modelled as radios that answer FAh to it: a choice of this simulator, not a
//   statement about those radios.
//
// It keeps VFO A and B of a main and a sub receiver. The selected VFO is the one 03h-06h
// work on; the unselected one of 25h/26h is the other receiver's selected VFO on a radio
// with main and sub, the other VFO of the receiver on one without.
class Radio {
 public:
  // Every VFO starts in `initial`, VFO A of the main receiver selected.
  Radio(const radiolink::TRigModel& model, std::uint8_t address, RadioState initial,
        Behaviour behaviour);

  // Handles one frame as the parser read it off the line. Frames to other addresses are
  // ignored. The reply goes to the sender from the radio's address.
  //
  // A controller's frame to the broadcast address 00h asks every radio on the bus: the
  // radio answers it from its own address as it would answer the frame sent to it (19 00
  // with its address, 03h with its frequency, FAh where it does not know the command), but
  // a setting sent to all radios is neither made nor answered, so that no controller sets
  // radios it did not name. Frames of other radios to 00h (their transceive reports) are
  // not for it to answer.
  Answer Receive(const radiolink::TRigFrame& frame);

  // From now on every frequency set is set `hz` above what was asked, as far as the
  // frequency data reach (--detune): a radio that does not end up where it was told to.
  void SetDetune(std::int32_t hz) { detune_hz_ = hz; }

  // From now on the reports to one read carry a damaged value (--malformed).
  void SetMalformedReports(std::optional<MalformedReports> malformed) { malformed_ = malformed; }

  // The transceive broadcast of the current frequency: FE FE 00 <own> 00 <freq> FD.
  radiolink::Bytes TransceiveFrame() const;

  std::uint8_t Address() const { return address_; }
  const radiolink::TRigModel& Model() const { return model_; }
  const RadioState& State() const { return Selected(); }
  const RadioState& OtherVfo() const { return Unselected(); }
  bool VfoBSelected() const { return vfo_b_[sub_]; }
  bool SubSelected() const { return sub_; }

  // The output line for a change: "frequency 14195000 Hz", "mode USB-D filter 2",
  // "other VFO: mode LSB filter 1", "VFO B", "sub receiver", "VFO A and B equalized",
  // "main and sub exchanged".
  std::string Describe(StateChange change) const;

 private:
  using Data = std::span<const std::uint8_t>;

  Answer AnswerBroadcast(const radiolink::TRigFrame& frame) const;
  Answer Execute(const radiolink::TRigFrame& frame);
  Answer ExecuteSetMode(const radiolink::TRigFrame& frame);
  Answer ExecuteVfoFrequency(const radiolink::TRigFrame& frame);
  Answer ExecuteVfoMode(const radiolink::TRigFrame& frame);
  Answer ExecuteExtended(const radiolink::TRigFrame& frame);
  Answer ExecuteDataMode(const radiolink::TRigFrame& frame);
  Answer ReadFilterWidth(const radiolink::TRigFrame& frame) const;
  Answer ExecuteSelectVfo(const radiolink::TRigFrame& frame);
  // The frequency at `position` when it is one the radio can tune to: in its frequency
  // data's form and inside its receive ranges.
  std::optional<std::int64_t> FrequencyAt(const radiolink::TRigFrame& frame, int position) const;
  std::int64_t Detuned(std::int64_t hz) const;
  radiolink::TFreqForm FreqForm() const { return radiolink::FrequencyFormAt(address_); }
  radiolink::Bytes Reply(const radiolink::TRigFrame& frame, std::uint8_t cmd, Data data = {}) const;
  // The report of `read` to `frame`, damaged where --malformed says so.
  radiolink::Bytes Report(const radiolink::TRigFrame& frame, ReportRead read,
                          radiolink::Bytes data) const;
  Answer Refuse(const radiolink::TRigFrame& frame) const;

  RadioState& Selected() { return vfos_[sub_][vfo_b_[sub_]]; }
  const RadioState& Selected() const { return vfos_[sub_][vfo_b_[sub_]]; }
  RadioState& Unselected();
  const RadioState& Unselected() const;
  RadioState& OtherVfoOfReceiver() { return vfos_[sub_][!vfo_b_[sub_]]; }

  const radiolink::TRigModel& model_;
  std::uint8_t address_;
  // [receiver][vfo]: main and sub, VFO A and B. Radios without a sub receiver or without
  // VFO B never select them.
  std::array<std::array<RadioState, 2>, 2> vfos_;
  bool sub_ = false;                         // the sub receiver is selected
  std::array<bool, 2> vfo_b_{false, false};  // VFO B is selected, per receiver
  Behaviour behaviour_;
  std::int32_t detune_hz_ = 0;
  std::optional<MalformedReports> malformed_;
};

// Where a radio of `model` starts when asked to start at `hz`: there, if its receive
// ranges hold it, else at the lowest frequency of its ranges.
std::int64_t StartingFrequency(const radiolink::TRigModel& model, std::int64_t hz);

// Which width the filter-width read reports for a mode and filter (the selected VFO's),
// as the radios of today count it: SSB, CW and RTTY in 50 Hz steps up to 500 Hz (00-09),
// then in 100 Hz steps (10 = 600 Hz ... 40 = 3600 Hz); AM in 200 Hz steps (00 = 200 Hz ...
// 49 = 10 kHz). The widths are the IC-7300's wide, normal and narrow ones as Hamlib lists
// them: SSB 3.0/2.4/1.8 kHz, CW 1.2 kHz/500/250 Hz, RTTY 2.4 kHz/500/250 Hz, AM 9/6/3 kHz.
// None for the other modes (FM, WFM, DV, codes without a name): civsim refuses the read.
std::optional<int> FilterWidthIndex(const radiolink::TRigModel& model, const RadioState& state);

// Whether the frequency data of the radio at `address` can carry `hz`.
bool CanReport(std::uint8_t address, std::int64_t hz);

// "frequency 14195000 Hz"
std::string DescribeFrequency(const RadioState& state);
// "mode USB filter 2", "mode USB-D filter 1"; mode codes without a name as two hex digits
// and "h", e.g. "mode 12h filter 1".
std::string DescribeMode(const RadioState& state);
std::string ModeName(std::uint8_t mode);

}  // namespace civsim
