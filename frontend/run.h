// The run sequence: what the program does with a complete, valid set of options.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "frontend/exitstatus.h"
#include "radiolink/Codec.h"
#include "radiolink/RigModels.h"
#include "serial/Serial4.h"

namespace frontend {

// What a run is, decided by the command line alone (see options.h): the help text, the
// version line, the usage screen, or a run that uses a port.
enum class TRunKind : std::uint8_t {
  Usage,    // no arguments, or only switches that choose no kind: the usage screen
  Help,     // --help
  Version,  // --version
  Ports,    // --ports: list the serial ports
  Scan,     // --scan: find the radios on a port
  Query,    // --query: read the radio's settings
  Set,      // set frequency, mode and filter: the program's purpose and the default
};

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
  // The device -c named by its path ("/dev/ttyUSB0"), used instead of ComPort; empty when
  // -c gave a port number.
  std::string DevicePath{};
  eRaisedLines Lines = rlBoth;  // --lines
  bool Verify = false;          // --verify: read the settings back after setting them
  bool Trace = false;           // --trace: every byte on the line, on standard error

  friend bool operator==(const RunSettings&, const RunSettings&) = default;
};

// How the radio of a run switches its data mode: as its model's row says; a radio given
// by its address is taken to use the common form, 1A 06 with a filter byte.
civ::TDataModeForm DataModeFormOf(const RunSettings& settings);

// A data mode asked of a model whose row says it has none. A radio given by its address
// is taken at its word.
bool DataModeUnsupported(const RunSettings& settings);

// What the run sets on the radio.
civ::TSetRequest SetRequestFor(const RunSettings& settings);

// Opens the port, finds the radio's rate and address where the run asks for that
// (-b:auto, -r:auto), sets frequency, mode and filter (and the data mode) on the radio,
// reads them back under --verify, closes the port and reports each step on `out` (the
// program's standard output); --trace goes to `trace`. Every value has passed validation.
// The result is the run's first failure, or Ok.
TExitStatus RunSequence(const RunSettings& settings, std::ostream& out, std::ostream& trace);
// The same with the trace on standard error.
TExitStatus RunSequence(const RunSettings& settings, std::ostream& out);

// --query: opens the port, finds the radio where the run asks for that, reads the radio's
// frequency, mode and filter (and its data mode, where its model has one), reports them
// and closes the port. Sets nothing.
TExitStatus RunQuery(const RunSettings& settings, std::ostream& out, std::ostream& trace);

// --scan: opens the port, searches it for radios (see radio_search.h), closes the port.
TExitStatus RunScan(const RunSettings& settings, std::ostream& out, std::ostream& trace);

// The run of a valid command line of `kind` (set, query, scan or ports), its trace on
// standard error.
TExitStatus Run(TRunKind kind, const RunSettings& settings, std::ostream& out);

}  // namespace frontend
