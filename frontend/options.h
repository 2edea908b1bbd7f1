// The command-line front end: banner, usage screen and help, what a run is, the option
// loop and validation.
//
// Everything is written to the given stream as whole lines; the program passes
// standard output.
#pragma once

#include <functional>
#include <ios>
#include <iosfwd>
#include <string>
#include <vector>

#include "frontend/exitstatus.h"
#include "frontend/longoptions.h"
#include "frontend/params.h"
#include "frontend/run.h"

namespace frontend {

// The settings as the option loop leaves them. Each starts at its marker for "not given
// or invalid" (-1, 255 for the address); Error records that a problem was reported.
struct TCommandLine {
  RunSettings Settings{params::kInvalid, params::kInvalid, params::kInvalid,
                       params::kInvalid, params::kInvalid, params::kInvalidAddr};
  std::string CmdFileName;
  TLongOptions Long;
  TRunKind Kind = TRunKind::Set;
  bool BaudrateGiven = false;  // some -b was given, valid or not
  bool Error = false;
};

void PrintBanner(std::ostream& out);
void PrintUsage(std::ostream& out);
// The usage screen, then what the command line can do beyond it (--help).
void PrintHelp(std::ostream& out);

// Writes "*** Error: " and the message as one line.
void PrintError(std::ostream& out, const std::string& message);

// The hook for a command file, whose format is not defined: reading one always fails.
bool ReadCommandFile();

// What a run is: by the long options, wherever they stand, the first of help, version,
// ports, scan and query that is given; else the usage screen when the command line holds
// nothing but long options that choose no kind (or nothing at all); else a set run.
TRunKind DecideRunKind(const std::vector<std::string>& args);

// Walks the arguments (without the program name) in order. Arguments that do not begin
// with "-" are skipped; an unknown option letter or long option is reported at once. Each
// parser sees the whole argument; a later option overwrites an earlier one. The long
// options and the run kind go into the result too.
TCommandLine ParseOptions(const std::vector<std::string>& args, std::ostream& out);

// Reports every failing check that applies to the command line's run kind, in a fixed
// order, then the abort line when any problem was reported (by the loop or here). True
// when the run may go ahead.
bool ValidateOptions(TCommandLine& command_line, std::ostream& out);

// A valid run of the given kind (set, query, scan or ports); its result is the status.
using RunFn = std::function<TExitStatus(TRunKind, const RunSettings&, std::ostream&)>;

// How a command line ended, and what the program does after it.
struct TRunOutcome {
  TExitStatus Status = TExitStatus::Ok;
  bool Batch = false;          // --batch
  bool WaitForReturn = false;  // the final wait for Return is due
  // The process's exit status: the outcome under --batch, else always 0.
  int ExitCode() const { return Batch ? static_cast<int>(Status) : 0; }
};

// One run up to the final wait: the banner, then the help text, the version line alone,
// the usage screen, or options, validation and, with valid options, `run` writing to
// `out`. Under --batch error boxes become lines on standard error from here on, for the
// rest of the process.
TRunOutcome RunCommandLine(const std::vector<std::string>& args, std::ostream& out,
                           const RunFn& run);

// Reads and discards one line; the end of input ends the wait at once. Nothing is kept:
// input without a line end (</dev/zero) ends the wait after kLongestAwaitedLine bytes,
// as much as a terminal holds in one line.
inline constexpr std::streamsize kLongestAwaitedLine = 4096;
void WaitForReturn(std::istream& in);

}  // namespace frontend
