// The command-line front end: banner, usage screen, option loop and validation.
//
// Everything is written to the given stream as whole lines; the program passes
// standard output.
#pragma once

#include <functional>
#include <ios>
#include <iosfwd>
#include <string>
#include <vector>

#include "frontend/params.h"
#include "frontend/run.h"

namespace frontend {

// The settings as the option loop leaves them. Each starts at its marker for "not given
// or invalid" (-1, 255 for the address); Error records that a problem was reported.
struct TCommandLine {
  RunSettings Settings{params::kInvalid, params::kInvalid, params::kInvalid,
                       params::kInvalid, params::kInvalid, params::kInvalidAddr};
  std::string CmdFileName;
  bool Error = false;
};

void PrintBanner(std::ostream& out);
void PrintUsage(std::ostream& out);

// Writes "*** Error: " and the message as one line.
void PrintError(std::ostream& out, const std::string& message);

// The hook for a command file, whose format is not defined: reading one always fails.
bool ReadCommandFile();

// Walks the arguments (without the program name) in order. Arguments that do not begin
// with "-" are skipped; an unknown option letter is reported at once. Each parser sees
// the whole argument; a later option overwrites an earlier one.
TCommandLine ParseOptions(const std::vector<std::string>& args, std::ostream& out);

// Reports every failing check in a fixed order, then the abort line when any problem
// was reported (by the loop or here). True when the run may go ahead.
bool ValidateOptions(TCommandLine& command_line, std::ostream& out);

using RunSequenceFn = std::function<void(const RunSettings&, std::ostream&)>;

// One run up to the final wait: banner, then the usage screen for an empty command line,
// otherwise options, validation and, with valid options, `run_sequence` writing to `out`.
void RunCommandLine(const std::vector<std::string>& args, std::ostream& out,
                    const RunSequenceFn& run_sequence);

// Reads and discards one line; the end of input ends the wait at once. Nothing is kept:
// input without a line end (</dev/zero) ends the wait after kLongestAwaitedLine bytes,
// as much as a terminal holds in one line.
inline constexpr std::streamsize kLongestAwaitedLine = 4096;
void WaitForReturn(std::istream& in);

}  // namespace frontend
