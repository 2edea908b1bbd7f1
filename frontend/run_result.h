// What became of a run, as a value: what the run found, sent, was answered and read, and
// how it ended. The runs fill it as they print their lines; --json shows it (json_report.h)
// and the hints of a failed run are read from it. Part of the bottom layer.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "frontend/exitstatus.h"
#include "radiolink/SerIo.h"

namespace frontend {

// A radio a search found.
struct TRadioFound {
  std::uint8_t Address = 0;
  std::int32_t Baudrate = 0;
};

// A serial port of --ports.
struct TPortListed {
  std::string Name;
  std::string Device;  // the device the name stands for; empty when it is the device
  std::optional<std::string> OpenError;  // why it cannot be opened now; none when it can
};

struct TRunResult {
  TExitStatus Status = TExitStatus::Ok;
  // Every line that told of a problem, as printed ("Unknown command: -x",
  // "*** Error: Mode invalid!", "Error: No radio answered on COM1!").
  std::vector<std::string> Errors;
  // Every warning of the run, as printed on standard error ("Warning: 7030 is not an option
  // and was ignored"): what was taken, and was plainly not what the user meant.
  std::vector<std::string> Warnings;
  // A hint to the user where the run failed (without its "Hint: ").
  std::optional<std::string> Hint;

  std::string Port;                // "COM1", "/dev/ttyUSB0"; empty when no port was used
  std::optional<bool> PortOpened;  // none when no port was opened
  int PortError = 0;               // the system's error code when it did not open
  std::optional<std::string> PortErrorText;
  std::optional<std::int32_t> Baudrate;           // the rate the run ran at, once known
  std::optional<std::uint8_t> Address;            // the radio's address, once known
  std::vector<TRadioFound> Found;                 // --scan, -b:auto, -r:auto
  std::vector<radiolink::TExchange> Exchanges;    // the frames sent, each with its answer
  std::optional<radiolink::TRigReport> Report;    // --verify, --query: what the radio reports
  std::optional<std::vector<TPortListed>> Ports;  // --ports
  std::optional<std::string> SavedTo;             // --scan --save: the file written
};

// Where a run writes: its lines on Out; the lines --quiet leaves out ("In rxdata",
// "Done.") on Routine, which is Out itself without --quiet; warnings, hints and the trace
// on Err. --json sends Out and Routine nowhere and shows the result instead.
struct TRunOutput {
  std::ostream& Out;
  std::ostream& Routine;
  std::ostream& Err;
};

// Prints `line` on `out` and records it among the result's errors.
void ReportError(TRunResult& result, std::ostream& out, const std::string& line);
// Prints `line` on `err` (standard error) and records it among the result's warnings.
void ReportWarning(TRunResult& result, std::ostream& err, const std::string& line);

}  // namespace frontend
