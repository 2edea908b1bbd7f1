// The simulated radio: its state and what it answers to each frame addressed to it.
#pragma once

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

// One VFO: what it is tuned to.
struct RadioState {
  std::int32_t frequency_hz = 7000000;
  std::uint8_t mode = civ::kModeUsb;
  std::uint8_t filter = civ::kFilterNormal;
  bool data_mode = false;

  bool operator==(const RadioState&) const = default;
};

enum class StateChange {
  None,
  Frequency,       // of the selected VFO
  Mode,            // mode, filter or data mode of the selected VFO
  OtherFrequency,  // of the unselected VFO
  OtherMode,
  Vfo,  // VFO A or B selected
};

struct Answer {
  civ::Bytes reply;  // a whole frame, or empty when the radio stays quiet
  StateChange change = StateChange::None;

  bool operator==(const Answer&) const = default;
};

// A radio of the model table. It answers what that model's row says it knows; any other
// command, and any frame it cannot take, gets FAh. Every model answers the classic
// commands 03h-06h; the others:
// - 25h/26h (frequency and mode of the selected or unselected VFO) where the row has them,
//   and with them 07 00/01 (VFO A or B) and the split read 0F (split is always off);
// - 1A 06 (1A 04 on the IC-7200) to read and switch the data mode, where it has one;
// - 19 00 (its address) on the radios of today, the rows that know it. The original rows
//   are modelled as radios that answer FAh to it: a choice of this simulator, not a
//   statement about those radios.
// Commands a radio of today knows but this model leaves out (such as 1A 03, the filter
// width, or 07 D0, the main receiver) get FAh too; Hamlib's rigctl gets through without
// them.
class Radio {
 public:
  // Both VFOs start in `initial`, VFO A selected.
  Radio(const civ::TRigModel& model, std::uint8_t address, RadioState initial, Behaviour behaviour);

  // Handles one frame as the parser read it off the line. Frames to other addresses are
  // ignored. The reply goes to the sender from the radio's address.
  //
  // A controller's frame to the broadcast address 00h asks every radio on the bus: the
  // radio answers it from its own address as it would answer the frame sent to it (19 00
  // with its address, 03h with its frequency, FAh where it does not know the command), but
  // a setting sent to all radios is neither made nor answered, so that no controller sets
  // radios it did not name. Frames of other radios to 00h (their transceive reports) are
  // not for it to answer.
  Answer Receive(const civ::TRigFrame& frame);

  // From now on every frequency set is set `hz` above what was asked, as far as the
  // frequency data reach (--detune): a radio that does not end up where it was told to.
  void SetDetune(std::int32_t hz) { detune_hz_ = hz; }

  // The transceive broadcast of the current frequency: FE FE 00 <own> 00 <freq> FD.
  civ::Bytes TransceiveFrame() const;

  std::uint8_t Address() const { return address_; }
  const civ::TRigModel& Model() const { return model_; }
  const RadioState& State() const { return state_; }  // the selected VFO
  const RadioState& OtherVfo() const { return other_; }
  bool VfoBSelected() const { return vfo_b_; }

  // The output line for a change: "frequency 14195000 Hz", "mode USB-D filter 2",
  // "other VFO: mode LSB filter 1", "VFO B".
  std::string Describe(StateChange change) const;

 private:
  using Data = std::span<const std::uint8_t>;

  Answer AnswerBroadcast(const civ::TRigFrame& frame) const;
  Answer Execute(const civ::TRigFrame& frame);
  Answer ExecuteVfoFrequency(const civ::TRigFrame& frame);
  Answer ExecuteVfoMode(const civ::TRigFrame& frame);
  Answer ExecuteDataMode(const civ::TRigFrame& frame);
  Answer ExecuteSelectVfo(const civ::TRigFrame& frame);
  std::optional<std::int32_t> FrequencyAt(const civ::TRigFrame& frame, int position) const;
  std::int32_t Detuned(std::int32_t hz) const;
  civ::Bytes Reply(const civ::TRigFrame& frame, std::uint8_t cmd, Data data = {}) const;
  Answer Refuse(const civ::TRigFrame& frame) const;

  const civ::TRigModel& model_;
  std::uint8_t address_;
  RadioState state_;  // the selected VFO
  RadioState other_;  // the unselected one
  bool vfo_b_ = false;
  Behaviour behaviour_;
  std::int32_t detune_hz_ = 0;
};

// Whether the frequency data of the radio at `address` can carry `hz`.
bool CanReport(std::uint8_t address, std::int32_t hz);

// "frequency 14195000 Hz"
std::string DescribeFrequency(const RadioState& state);
// "mode USB filter 2", "mode USB-D filter 1"; mode codes without a name as two hex digits
// and "h", e.g. "mode 12h filter 1".
std::string DescribeMode(const RadioState& state);
std::string ModeName(std::uint8_t mode);

}  // namespace civsim
