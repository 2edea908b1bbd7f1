// The run sequence: what the program does with a complete, valid set of options.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "radiolink/Codec.h"
#include "radiolink/RigModels.h"

namespace frontend {

// The values a run works with, as the options gave them.
struct RunSettings {
  std::int32_t ComPort;
  std::int32_t Baudrate;
  std::int32_t FreqHz;
  std::int32_t Mode;
  std::int32_t Filter;  // params::kNoFilter (-i:none): the mode frame has no filter byte
  std::int32_t Address;
  bool DataMode = false;  // the radio's data mode goes on after the mode (-m:USB-D)
  // The model -r named; none for an address given in hex.
  const civ::TRigModel* Model = nullptr;

  friend bool operator==(const RunSettings&, const RunSettings&) = default;
};

// How the radio of a run switches its data mode: as its model's row says; a radio given
// by its address is taken to use the common form, 1A 06 with a filter byte.
civ::TDataModeForm DataModeFormOf(const RunSettings& settings);

// What the run sets on the radio.
civ::TSetRequest SetRequestFor(const RunSettings& settings);

// Opens the port, sets frequency, mode and filter (and the data mode) on the radio,
// closes the port and reports each step on `out` (the program's standard output). Every
// value has passed validation.
void RunSequence(const RunSettings& settings, std::ostream& out);

}  // namespace frontend
