// The command-line front end: banner, usage screen and help, what a run is, the option
// loop and validation.
//
// Everything is written to the given stream as whole lines; the program passes
// standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <ios>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "frontend/exitstatus.h"
#include "frontend/longoptions.h"
#include "frontend/params.h"
#include "frontend/run_request.h"

namespace frontend {

// The settings as the option loop leaves them: each starts at its marker for "not given
// or invalid" (-1, 255 for the address) and holds what the last option of its letter
// gave, marker values of -i:none, -b:auto and -r:auto included. Error records that a
// problem was reported. Validation turns them into a TRunRequest.
struct TCommandLine {
  TLongOptions Long;  // read before the loop; it carries the run kind
  std::int32_t ComPort = params::kInvalid;
  std::optional<std::string> DevicePath;  // -c named a device by its path
  std::int32_t Baudrate = params::kInvalid;
  bool BaudrateGiven = false;  // some -b was given, valid or not
  std::int32_t FreqHz = params::kInvalid;
  std::int32_t Mode = params::kInvalid;
  bool DataMode = false;
  bool ModeByCode = false;  // -m:$hh
  std::int32_t Filter = params::kInvalid;
  std::int32_t Address = params::kInvalidAddr;
  const civ::TRigModel* Model = nullptr;
  std::string CmdFileName;
  bool Error = false;

  bool operator==(const TCommandLine&) const = default;
};

void PrintBanner(std::ostream& out);
void PrintUsage(std::ostream& out);
// The usage screen, then what the command line can do beyond it (--help).
void PrintHelp(std::ostream& out);

// Writes "*** Error: " and the message as one line.
void PrintError(std::ostream& out, const std::string& message);

// The hook for a command file, whose format is not defined: reading one always fails.
bool ReadCommandFile();

// Walks the arguments (without the program name) in order, `long_options` read from them
// already. Arguments that do not begin with "-" are skipped, and so are the long options;
// an unknown option letter or long option is reported at once. Each parser sees the whole
// argument; a later option overwrites an earlier one.
TCommandLine ParseOptions(const std::vector<std::string>& args, const TLongOptions& long_options,
                          std::ostream& out);

// Reports every failing check that applies to the command line's run kind, in a fixed
// order, then the abort line when any problem was reported (by the loop or here). The
// request of the run when it may go ahead, none otherwise.
std::optional<TRunRequest> ValidateOptions(TCommandLine& command_line, std::ostream& out);

// A valid run (set, query, scan or ports); its result is the status.
using RunFn = std::function<TExitStatus(const TRunRequest&, std::ostream&)>;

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
