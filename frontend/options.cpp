#include "frontend/options.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <istream>
#include <ostream>
#include <string_view>
#include <vector>

#include "platform/runtime/vcl.h"
#include "radiolink/Ascii.h"
#include "radiolink/Codec.h"

namespace frontend {

namespace {

// How the console text is encoded decides the bytes of the acute accent (U+00B4) in
// "Can´t": one byte in the Windows ANSI code page, two in UTF-8.
#if !defined(CIVSET_TEXT_CODEPAGE)
#error "CIVSET_TEXT_CODEPAGE must name the code page of the console text"
#elif CIVSET_TEXT_CODEPAGE == 1252
constexpr std::string_view kAcuteAccent = "\xB4";
#elif CIVSET_TEXT_CODEPAGE == 65001
constexpr std::string_view kAcuteAccent = "\xC2\xB4";
#else
#error "CIVSET_TEXT_CODEPAGE must be 1252 (Windows ANSI) or 65001 (UTF-8)"
#endif

constexpr const char* kUsageLines[] = {
    "Tool to set frequency and mode of any Icom radio from command line",
    "Written for radio amateurs by the civset authors",
    "",
    "This tool requires command line parameters or a command file.",
    "Possible parameters:",
    "-c:n   where n is the number of the COM Port to use (1 to 9)",
    "-b:n   where n is the baudrate to use, e.g. 9600, 19200 etc.",
    "-f:f   where f is the frequency in kHz to set, e.g. 14195 145525.1 1835.234",
    "-m:m   where m is the mode: U=USB, L=LSB, F=FM, A=AM, C=CW, R=RTTY, W=WFM",
    "-i:i   where i is the filter: 3=Narrow 2=Normal 1=Wide",
    "-r:r   where r is either the rig model (IC-756Pro, IC-735 etc.) or the adress",
    "       in hex, e.g. $56, $04, $60 etc. For valid model names and adr. see doc.",
    "",
    " Hit Return to exit",
};

// What --help shows beyond the usage screen: everything the command line can do today.
constexpr const char* kHelpLines[] = {
    "",
    "Since version 1.0:",
    "Long options, anywhere on the command line:",
    "--batch          for scripts: never wait for Return, show errors as lines on",
    "                 standard error, and tell the outcome by the exit status",
    "--lines=L        the lines raised while the port is open: both (the default),",
    "                 dtr, rts or none (for radios that key up on DTR or RTS)",
    "--verify         read frequency, mode and filter back after setting them",
    "--query          read and show the radio's settings, set nothing;",
    "                 needs -c, -b and -r only",
    "--trace          show every byte sent and received on standard error",
    "--ports          list the serial ports and whether each can be opened",
    "--scan           find the radios on the port of -c, at every baud rate or",
    "                 at the one of -b",
    "--help           this text;  --version  the version line",
    "-c:/dev/ttyUSB0  on Linux, the radio's device by its path, e.g.",
    "                 -c:/dev/serial/by-id/...; on Windows -c:12 or -c:COM12",
    "-m:m             also a mode name: LSB USB AM CW RTTY FM WFM CW-R RTTY-R DV,",
    "                 a data mode (audio from the computer): LSB-D USB-D AM-D FM-D,",
    "                 or any mode code in hex: $00 to $FB, e.g. $12",
    "-i:none          send no filter: the radio takes its default filter",
    "-b:auto          find the baud rate at which the radio answers",
    "-r:auto          find the radio's address; -r also knows today's radios,",
    "                 e.g. IC-7300, IC-705, IC-9700 (see the README)",
    "First run: \"civset --ports\" lists the ports, then \"civset --scan -c:...\" finds",
    "the radio, its address and its baud rate on one of them.",
    "Exit statuses, with --batch only (otherwise always 0):",
    "0 done: the radio acknowledged every setting, answered the query, or was",
    "  found by --scan; --ports listed the ports",
    "1 the command line is invalid (the usage screen included)",
    "2 the port could not be opened",
    "3 the radio did not answer; no radio was found (--scan, -b:auto, -r:auto),",
    "  or more than one answered -r:auto",
    "4 the radio rejected a setting (NG)",
    "5 --verify: the radio reports other settings",
    "6 the CI-V bus stayed busy",
};

// What a validation row applies to: a mask of run kinds.
constexpr unsigned KindBit(TRunKind kind) {
  return 1u << static_cast<unsigned>(kind);
}
constexpr unsigned kSet = KindBit(TRunKind::Set);
constexpr unsigned kQuery = KindBit(TRunKind::Query);
constexpr unsigned kScan = KindBit(TRunKind::Scan);
constexpr unsigned kPorts = KindBit(TRunKind::Ports);

char OptionLetter(const std::string& arg) {
  return civ::AsciiUpper(arg.size() > 1 ? arg[1] : '\0');
}

bool CommandFileUnreadable(const TCommandLine& c) {
  return !c.CmdFileName.empty() && !ReadCommandFile();
}

bool PortInvalid(const TCommandLine& c) {
  return c.ComPort == params::kInvalid;
}

// A scan takes every rate unless -b chooses one.
bool BaudrateInvalid(const TCommandLine& c) {
  const bool required = c.Long.Kind != TRunKind::Scan || c.BaudrateGiven;
  return required && c.Baudrate == params::kInvalid;
}

bool FrequencyInvalid(const TCommandLine& c) {
  return c.FreqHz == params::kInvalid;
}

bool ModeInvalid(const TCommandLine& c) {
  return c.Mode == params::kInvalid;
}

// -i:none sends no filter byte; any other filter goes as its low byte, which must not be
// one of the bytes that frame CI-V traffic.
bool FilterInvalid(const TCommandLine& c) {
  if (c.Filter == params::kNoFilter) return false;
  return c.Filter == params::kInvalid || civ::IsFramingByte(civ::LowByte(c.Filter));
}

bool AddressInvalid(const TCommandLine& c) {
  return c.Address == params::kInvalidAddr;
}

bool DataModeRefused(const TCommandLine& c) {
  return DataModeUnsupported(c.DataMode, c.Model);
}

// One validation row: its message, when it fails, and the run kinds it applies to.
struct TCheck {
  std::string Message;
  bool (*Failed)(const TCommandLine&);
  unsigned Kinds;
};

// The rows in the order they are reported.
const std::vector<TCheck>& Checks() {
  static const std::vector<TCheck> checks = {
      {std::string("Can") + std::string(kAcuteAccent) + "t read command file!",
       CommandFileUnreadable, kSet | kQuery | kScan | kPorts},
      {"Comport number invalid!", PortInvalid, kSet | kQuery | kScan},
      {"Baudrate invalid!", BaudrateInvalid, kSet | kQuery | kScan},
      {"Frequency invalid!", FrequencyInvalid, kSet},
      {"Mode invalid!", ModeInvalid, kSet},
      {"Filter invalid!", FilterInvalid, kSet},
      {"Adress or Rig invalid!", AddressInvalid, kSet | kQuery},
      {"Data mode not supported by this radio!", DataModeRefused, kSet},
  };
  return checks;
}

// The port of -c: a device by its path, or a port number.
void ParsePort(const std::string& arg, TCommandLine& c, std::ostream& out) {
  c.DevicePath = params::ParseDevicePath(arg);
  c.ComPort = c.DevicePath ? params::kDevicePathPort : params::ParseIntParam(arg, out);
}

// One option of old, by its letter; false for a letter that names none.
bool ParseShortOption(const std::string& arg, TCommandLine& c, std::ostream& out) {
  switch (OptionLetter(arg)) {
    case 'B':
      c.Baudrate = params::ParseBaudrateParam(arg, out);
      c.BaudrateGiven = true;
      return true;
    case 'C':
      ParsePort(arg, c, out);
      return true;
    case 'D':
      c.CmdFileName = params::ValueAfterColon(arg, true);
      return true;
    case 'F':
      c.FreqHz = params::ParseFreqParam(arg, out);
      return true;
    case 'I':
      c.Filter = params::ParseFilterParam(arg, out);
      return true;
    case 'M': {
      const params::TModeChoice mode = params::ParseModeChoice(arg);
      c.Mode = mode.Code;
      c.DataMode = mode.Data;
      c.ModeByCode = mode.ByCode;
      return true;
    }
    case 'R': {
      const params::TRigChoice rig = params::ParseRigParam(arg);
      c.Address = rig.Address;
      c.Model = rig.Model;
      return true;
    }
    case 'W':
      return true;  // accepted for compatibility; it has no effect
    default:
      return false;
  }
}

// `value`, or none when it is one of the loop's `markers`.
std::optional<std::int32_t> Unmarked(std::int32_t value,
                                     std::initializer_list<std::int32_t> markers) {
  if (std::find(markers.begin(), markers.end(), value) != markers.end()) return std::nullopt;
  return value;
}

// The typed values of a command line that passed validation: the markers end here. A
// value that the run's kind does not check is taken at its default when it is not valid.
TRunSettings SettingsOf(const TCommandLine& c) {
  using params::kInvalid;
  TRunSettings s;
  s.ComPort = Unmarked(c.ComPort, {kInvalid}).value_or(0);
  s.DevicePath = c.DevicePath;
  s.Baudrate = Unmarked(c.Baudrate, {kInvalid, params::kAuto});
  s.FreqHz = Unmarked(c.FreqHz, {kInvalid}).value_or(0);
  s.Mode = civ::LowByte(Unmarked(c.Mode, {kInvalid}).value_or(0));
  s.Filter = civ::LowByte(Unmarked(c.Filter, {kInvalid, params::kNoFilter}));
  s.Address = civ::LowByte(Unmarked(c.Address, {params::kInvalidAddr, params::kAuto}));
  s.DataMode = c.DataMode;
  s.ModeByCode = c.ModeByCode;
  s.Model = c.Model;
  s.Lines = c.Long.Lines;
  s.Verify = c.Long.Verify;
  s.Trace = c.Long.Trace;
  return s;
}

}  // namespace

void PrintBanner(std::ostream& out) {
  out << "civset " << CIVSET_VERSION << " - sets frequency, mode and filter of Icom radios via CI-V"
      << '\n';
}

void PrintUsage(std::ostream& out) {
  for (const char* line : kUsageLines) out << line << '\n';
}

void PrintHelp(std::ostream& out) {
  PrintUsage(out);
  for (const char* line : kHelpLines) out << line << '\n';
}

void PrintError(std::ostream& out, const std::string& message) {
  out << "*** Error: " << message << '\n';
}

bool ReadCommandFile() {
  return false;
}

TCommandLine ParseOptions(const std::vector<std::string>& args, const TLongOptions& long_options,
                          std::ostream& out) {
  TCommandLine command_line;
  command_line.Long = long_options;
  for (const std::string& arg : args) {
    if (arg.empty() || arg.front() != '-' || IsLongOption(arg)) continue;
    // Any other argument beginning with "--" is no option of old either.
    if (!arg.starts_with("--") && ParseShortOption(arg, command_line, out)) continue;
    out << "Unknown command: " << arg << '\n';
    command_line.Error = true;
  }
  return command_line;
}

std::optional<TRunRequest> ValidateOptions(TCommandLine& command_line, std::ostream& out) {
  const unsigned kind = KindBit(command_line.Long.Kind);
  for (const TCheck& check : Checks()) {
    if ((check.Kinds & kind) == 0 || !check.Failed(command_line)) continue;
    PrintError(out, check.Message);
    command_line.Error = true;
  }
  if (command_line.Error) {
    PrintError(out, "Error with commands, aborting, no data written to radio.");
    return std::nullopt;
  }
  return TRunRequest{command_line.Long.Kind, SettingsOf(command_line)};
}

TRunOutcome RunCommandLine(const std::vector<std::string>& args, std::ostream& out,
                           const RunFn& run) {
  TRunOutcome outcome;
  const TLongOptions long_options = ReadLongOptions(args);
  outcome.Batch = long_options.Batch;
  // Nobody may be there to close a box: scripts and schedulers must not be held up.
  if (outcome.Batch) vcl::SetErrorBoxMode(vcl::TErrorBoxMode::Line);
  PrintBanner(out);
  const TRunKind kind = long_options.Kind;
  if (kind == TRunKind::Help) {
    PrintHelp(out);
    return outcome;
  }
  if (kind == TRunKind::Version) return outcome;
  outcome.WaitForReturn = !outcome.Batch;
  if (kind == TRunKind::Usage) {
    PrintUsage(out);
    outcome.Status = TExitStatus::InvalidCommandLine;
    return outcome;
  }
  TCommandLine command_line = ParseOptions(args, long_options, out);
  const std::optional<TRunRequest> request = ValidateOptions(command_line, out);
  if (!request) {
    outcome.Status = TExitStatus::InvalidCommandLine;
    return outcome;
  }
  out.flush();
  outcome.Status = run(*request, out);
  return outcome;
}

void WaitForReturn(std::istream& in) {
  in.ignore(kLongestAwaitedLine, '\n');
}

}  // namespace frontend
