// The simulated radio: its state and what it answers to each frame addressed to it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "radiolink/Codec.h"
#include "tools/civsim/Bytes.h"

namespace civsim {

// How the radio treats frames addressed to it.
enum class Behaviour {
  Normal,  // executes them and answers
  Ng,      // answers FAh to every one and changes nothing
  Silent,  // neither answers nor acts, like a radio that is switched off
};

struct RadioState {
  std::int32_t frequency_hz = 7000000;
  std::uint8_t mode = civ::kModeUsb;
  std::uint8_t filter = civ::kFilterNormal;

  bool operator==(const RadioState&) const = default;
};

enum class StateChange { None, Frequency, Mode };

struct Answer {
  Bytes reply;  // a whole frame, or empty when the radio stays quiet
  StateChange change = StateChange::None;

  bool operator==(const Answer&) const = default;
};

class Radio {
 public:
  Radio(std::uint8_t address, RadioState initial, Behaviour behaviour);

  // Handles one frame as the parser read it off the line. Frames to other addresses, the
  // broadcast address 00h included, are ignored. The reply goes to the sender from the
  // radio's address.
  Answer Receive(const civ::TRigFrame& frame);

  // The transceive broadcast of the current frequency: FE FE 00 <own> 00 <freq> FD.
  Bytes TransceiveFrame() const;

  std::uint8_t Address() const { return address_; }
  const RadioState& State() const { return state_; }

 private:
  Answer Execute(const civ::TRigFrame& frame);
  bool SetFrequency(const civ::TRigFrame& frame);
  bool SetMode(std::span<const std::uint8_t> data);

  std::uint8_t address_;
  RadioState state_;
  Behaviour behaviour_;
};

// Whether the frequency data of the radio at `address` can carry `hz`.
bool CanReport(std::uint8_t address, std::int32_t hz);

// The output line for a change: "frequency 14195000 Hz" or "mode USB filter 2" (mode
// codes without a name as two hex digits and "h", e.g. "mode 17h filter 1").
std::string Describe(StateChange change, const RadioState& state);
std::string ModeName(std::uint8_t mode);

}  // namespace civsim
