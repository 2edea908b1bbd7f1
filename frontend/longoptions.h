// The long options (--option, --option=VALUE): everything added to the command line of
// old, whose one-letter options keep their meaning. A long option may stand anywhere.
// Only the names below exist; any other argument beginning with "--", a switch given a
// value ("--batch=1") and an unknown value ("--lines=foo") are unknown commands. "-h" and
// "-?", unknown commands of old, are read here too: they ask for the help.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frontend/run_request.h"
#include "serial/RaisedLines.h"

namespace frontend {

// The long options of a command line, read once, and the run kind they choose.
struct TLongOptions {
  // What the run is: by precedence, the first of --help (-h, -?), --version, --ports,
  // --scan and --query that is given; else the usage screen when the command line holds nothing but
  // long options that choose no kind (or nothing at all); else a set run.
  TRunKind Kind = TRunKind::Usage;
  bool Batch = false;   // --batch: no wait for Return, exit statuses, boxes as lines
  bool Verify = false;  // --verify: read the settings back after setting them
  bool Trace = false;   // --trace: the bytes on the line, on standard error
  serial::eRaisedLines Lines = serial::rlBoth;  // --lines=both|dtr|rts|none; the last one counts
  bool LinesGiven = false;                      // some --lines was given
  bool Quiet = false;     // --quiet: no banner, "In rxdata" or "Done."; no wait
  bool Json = false;      // --json: one JSON object on standard output; --batch
  bool Save = false;      // --save (with --scan): the radio found to the settings file
  bool NoConfig = false;  // --no-config: no settings file is read
  std::optional<std::string> ConfigPath;  // --config=PATH: the settings file; the last counts
  // For a radio across the network (-c:icom://): --user=NAME, the user name where the
  // address has none, and --password-file=PATH; the last of each counts.
  std::optional<std::string> User;
  std::optional<std::string> PasswordFile;

  bool operator==(const TLongOptions&) const = default;
};

// Reads every long option of `args` (the arguments without the program name).
TLongOptions ReadLongOptions(const std::vector<std::string>& args);

// Whether `arg` is one of the long options, spelt so: the option loop passes over those.
bool IsLongOption(const std::string& arg);

}  // namespace frontend
