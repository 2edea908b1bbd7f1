// The run sequence: what the program does with a complete, valid set of options.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace frontend {

// The six values a run works with, as the options gave them.
struct RunSettings {
  std::int32_t ComPort;
  std::int32_t Baudrate;
  std::int32_t FreqHz;
  std::int32_t Mode;
  std::int32_t Filter;
  std::int32_t Address;

  friend bool operator==(const RunSettings&, const RunSettings&) = default;
};

// Opens the port, sets frequency, mode and filter on the radio, closes the port and
// reports each step on `out` (the program's standard output). Every value has passed
// validation.
void RunSequence(const RunSettings& settings, std::ostream& out);

}  // namespace frontend
