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
#include "frontend/run_result.h"

namespace frontend {

// The settings as the option loop leaves them: each starts at its marker for "not given
// or invalid" (-1, 255 for the address) and holds what the last option of its letter
// gave, marker values of -i:none, -b:auto and -r:auto included. Error records that a
// problem was reported. Validation turns them into a TRunRequest.
struct TCommandLine {
  TLongOptions Long;  // read before the loop; it carries the run kind
  std::int32_t ComPort = params::kInvalid;
  std::optional<std::string> DevicePath;   // -c named a device by its path
  std::optional<net::TNetTarget> Network;  // -c named a radio across the network
  std::optional<TIcomTarget> Icom;         // -c named a radio across the network
  bool IcomInvalid = false;                // -c:icom:// with no address that works
  std::int32_t Baudrate = params::kInvalid;
  bool BaudrateGiven = false;  // some -b was given, valid or not
  std::int64_t FreqHz = params::kInvalid;
  std::int32_t Mode = params::kInvalid;
  bool DataMode = false;
  bool ModeByCode = false;  // -m:$hh
  std::int32_t Filter = params::kInvalid;
  std::int32_t Address = params::kInvalidAddr;
  const radiolink::TRigModel* Model = nullptr;
  std::string CmdFileName;
  // Whether some option of the letter was given, valid or not: a set run sets only what it
  // is given (-f alone, -m alone), and the settings file fills only what is left out.
  bool PortGiven = false;
  bool FreqGiven = false;
  bool ModeGiven = false;
  bool FilterGiven = false;
  bool RigGiven = false;
  std::string PortArg;  // the last -c as given ("-c:ttyUSB0"), for the hints
  std::string ModeArg;  // the last -m as given, for its warning
  bool Error = false;
  // The lines that reported a problem, as printed: --json shows them.
  std::vector<std::string> Problems;
  // The warnings of the loop and of validation, for standard error and --json: an
  // argument that is no option, a mode read by its first letter.
  std::vector<std::string> Warnings;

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
// already. Arguments that do not begin with "-" are skipped, each with a warning in
// Warnings ("Warning: 7030 is not an option and was ignored"), and so are the long options;
// an unknown option letter or long option is reported at once. Each parser sees the whole
// argument; a later option overwrites an earlier one. An option of a value-taking letter
// given bare (-c, -b, -f, -m, -i, -r, exactly two characters) takes the next argument
// as its value when that does not begin with "-": "-c /dev/ttyUSB0" is -c:/dev/ttyUSB0.
TCommandLine ParseOptions(const std::vector<std::string>& args, const TLongOptions& long_options,
                          std::ostream& out);

// Whether the run of the command line needs the settings file: a set run or a query
// without -c, -b or -r, a scan without -c; never under --no-config. A command line that
// gives everything its run needs never reads the file.
bool NeedsSettingsFile(const TCommandLine& command_line);

// Reads the settings file (--config, or the one of DefaultSettingsPath) and fills from it
// every one of -c, -b, -r and --lines that the command line leaves out (a scan takes only
// the port and the lines: without -b it tries every rate). A file with problems fills
// nothing: its problems are reported on `out` and the result is false.
bool ApplySettingsFile(TCommandLine& command_line, std::ostream& out);

// Reports every failing check that applies to the command line's run, in a fixed order,
// then the abort line when any problem was reported (by the loop or here). A set run
// checks what it sets: -f alone (without -m and -i) the frequency, -m without -f the mode
// (and -i when given), both or neither all. The request of the run when it may go ahead,
// none otherwise. Warnings (a mode read by its first letter; also recorded in Warnings)
// and the list of mode names after "Mode invalid!" go to `err`.
std::optional<TRunRequest> ValidateOptions(TCommandLine& command_line, std::ostream& out,
                                           std::ostream& err);

// A valid run (set, query, scan or ports), written to `output`, recorded in `result`; its
// return is the status.
using RunFn =
    std::function<TExitStatus(const TRunRequest&, const TRunOutput& output, TRunResult& result)>;

// How a command line ended, and what the program does after it.
struct TRunOutcome {
  TRunKind Kind = TRunKind::Usage;
  TExitStatus Status = TExitStatus::Ok;
  bool Batch = false;                  // --batch (or --json)
  bool WaitForReturn = false;          // the final wait for Return is due
  std::optional<TRunRequest> Request;  // what a valid command line asked for
  TRunResult Result;                   // what became of it
  // The process's exit status: the outcome under --batch, else always 0.
  int ExitCode() const { return Batch ? static_cast<int>(Status) : 0; }
};

// One run up to the final wait: the banner, then the help text, the version line alone,
// the usage screen, or options, the settings file where the command line needs it,
// validation and, with valid options, `run` writing to `out`; then a hint on `err` where
// the run failed. --quiet leaves out the banner, "In rxdata" and "Done."; --json writes
// nothing on `out` but the run's JSON object. Under --batch error boxes become lines on
// standard error from here on, for the rest of the process.
TRunOutcome RunCommandLine(const std::vector<std::string>& args, std::ostream& out,
                           std::ostream& err, const RunFn& run);

// Reads and discards one line; the end of input ends the wait at once. Nothing is kept:
// input without a line end (</dev/zero) ends the wait after kLongestAwaitedLine bytes,
// as much as a terminal holds in one line.
inline constexpr std::streamsize kLongestAwaitedLine = 4096;
void WaitForReturn(std::istream& in);

}  // namespace frontend
