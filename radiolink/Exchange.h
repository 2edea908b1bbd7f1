// What the CI-V link's exchanges with the radio come to, as values: the outcome of a frame
// sent, the radio's settings read back, and a frame with its outcome. Apart from the link
// (SerIo.h), so that the front end's results take them without the serial component or
// the system's headers.
#pragma once

#include <cstdint>
#include <optional>

#include "radiolink/Codec.h"

namespace radiolink {

// What became of a frame sent to the radio.
enum class TSendOutcome : std::uint8_t {
  Accepted,  // the radio answered OK
  Rejected,  // the radio answered NG
  Timeout,   // no answer within the wait
  BusBusy,   // frames on the line kept it busy for longer than any frame lasts: not sent
  // The frame could not be written within its line time and some slack: a line that does
  // not drain (a radio that never reads), or one that is lost. The failure has been shown.
  WriteFailed,
};

// The settings the radio reported when read back.
struct TRigReport {
  std::int64_t FreqHz = 0;
  std::uint8_t Mode = 0;
  std::optional<std::uint8_t> Filter;  // when the mode report carried a filter
  std::optional<bool> DataMode;        // when the data mode was read
  // The passband in Hz, where the back end tells one instead of a filter (rigctld).
  std::optional<std::int32_t> PassbandHz{};

  bool operator==(const TRigReport&) const = default;
};

// One frame sent with its answer awaited, and what became of it.
struct TExchange {
  TRigFrame Frame;
  TSendOutcome Outcome;
};

}  // namespace radiolink
