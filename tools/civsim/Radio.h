// The simulated radio: its state and what it answers to each frame addressed to it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "radiolink/RigFrame.h"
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

  // Handles one frame as it came off the line (FE FE to from cmd data FD). Frames to
  // other addresses, the broadcast address 00h included, are ignored. The reply goes to
  // the sender (E0h when the frame is too short to name one) from the radio's address.
  Answer Receive(std::span<const std::uint8_t> frame);

  // The transceive broadcast of the current frequency: FE FE 00 <own> 00 <freq> FD.
  Bytes TransceiveFrame() const;

  std::uint8_t Address() const { return address_; }
  const RadioState& State() const { return state_; }

 private:
  Answer Execute(std::uint8_t sender, std::uint8_t cmd, std::span<const std::uint8_t> data);
  bool SetFrequency(std::span<const std::uint8_t> data);
  bool SetMode(std::span<const std::uint8_t> data);
  Bytes FrequencyData() const;

  std::uint8_t address_;
  RadioState state_;
  Behaviour behaviour_;
};

// Frequency data as the radio at `address` puts it on the line: four BCD bytes at address
// 04h, five elsewhere.
std::size_t FrequencyBytesFor(std::uint8_t address);
// Whether that data can carry `hz`.
bool CanReport(std::uint8_t address, std::int32_t hz);

// Assembles FE FE to from cmd data FD.
Bytes MakeFrame(std::uint8_t to, std::uint8_t from, std::uint8_t cmd,
                std::span<const std::uint8_t> data = {});

// The output line for a change: "frequency 14195000 Hz" or "mode USB filter 2" (mode
// codes without a name as two hex digits and "h", e.g. "mode 17h filter 1").
std::string Describe(StateChange change, const RadioState& state);
std::string ModeName(std::uint8_t mode);

}  // namespace civsim
