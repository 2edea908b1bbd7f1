// The long options ("--name", "--name=value"): everything added to the command line of
// old, whose one-letter options keep their meaning. A long option may stand anywhere.
// Only the names below exist; any other argument beginning with "--", a switch given a
// value ("--batch=1") and an unknown value ("--lines=foo") are unknown commands.
#pragma once

#include <string>

#include "serial/RaisedLines.h"

namespace frontend {

struct TLongOptions {
  bool Batch = false;           // --batch: no wait for Return, exit statuses, boxes as lines
  bool Verify = false;          // --verify: read the settings back after setting them
  bool Trace = false;           // --trace: the bytes on the line, on standard error
  bool Query = false;           // --query: read the radio's settings, set nothing
  bool Help = false;            // --help
  bool Version = false;         // --version
  bool Ports = false;           // --ports: list the serial ports
  bool Scan = false;            // --scan: find the radios on a port
  eRaisedLines Lines = rlBoth;  // --lines=both|dtr|rts|none

  bool operator==(const TLongOptions&) const = default;
};

// What an argument is to the long options.
enum class TLongArgument {
  NotLong,        // does not begin with "--": a one-letter option or an ignored argument
  Unknown,        // begins with "--" but is none of the long options
  ChoosesNoKind,  // --batch, --verify, --trace, --lines=...: how a run goes
  ChoosesKind,    // --help, --version, --ports, --scan, --query: what a run is
};

// Applies a long option to `options` and tells what it was; anything else leaves them as
// they are.
TLongArgument ApplyLongOption(const std::string& arg, TLongOptions& options);

}  // namespace frontend
