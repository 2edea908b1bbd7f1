#include "frontend/options.h"

#include <cstdint>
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

bool FilterInvalid(std::int32_t filter) {
  if (filter == params::kNoFilter) return false;
  return filter == params::kInvalid || civ::IsFramingByte(civ::LowByte(filter));
}

bool CommandFileUnreadable(const TCommandLine& c) {
  return !c.CmdFileName.empty() && !ReadCommandFile();
}

bool PortInvalid(const TCommandLine& c) {
  return c.Settings.ComPort == params::kInvalid && c.Settings.DevicePath.empty();
}

// A scan takes every rate unless -b chooses one.
bool BaudrateInvalid(const TCommandLine& c) {
  const bool required = c.Kind != TRunKind::Scan || c.BaudrateGiven;
  return required && c.Settings.Baudrate == params::kInvalid;
}

bool FrequencyInvalid(const TCommandLine& c) {
  return c.Settings.FreqHz == params::kInvalid;
}

bool ModeInvalid(const TCommandLine& c) {
  return c.Settings.Mode == params::kInvalid;
}

bool FilterSettingInvalid(const TCommandLine& c) {
  return FilterInvalid(c.Settings.Filter);
}

bool AddressInvalid(const TCommandLine& c) {
  return c.Settings.Address == params::kInvalidAddr;
}

bool DataModeRefused(const TCommandLine& c) {
  return DataModeUnsupported(c.Settings);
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
      {"Filter invalid!", FilterSettingInvalid, kSet},
      {"Adress or Rig invalid!", AddressInvalid, kSet | kQuery},
      {"Data mode not supported by this radio!", DataModeRefused, kSet},
  };
  return checks;
}

// The run kind by the long options alone.
TRunKind KindOf(const TLongOptions& options) {
  if (options.Help) return TRunKind::Help;
  if (options.Version) return TRunKind::Version;
  if (options.Ports) return TRunKind::Ports;
  if (options.Scan) return TRunKind::Scan;
  if (options.Query) return TRunKind::Query;
  return TRunKind::Set;
}

// The port of -c: a device by its path, or a port number.
void ParsePort(const std::string& arg, RunSettings& settings, std::ostream& out) {
  if (const auto path = params::ParseDevicePath(arg)) {
    settings.DevicePath = *path;
    settings.ComPort = params::kDevicePathPort;
    return;
  }
  settings.DevicePath.clear();
  settings.ComPort = params::ParseIntParam(arg, out);
}

// One option of old, by its letter; false for a letter that names none.
bool ParseShortOption(const std::string& arg, TCommandLine& command_line, std::ostream& out) {
  RunSettings& settings = command_line.Settings;
  switch (OptionLetter(arg)) {
    case 'B':
      settings.Baudrate = params::ParseBaudrateParam(arg, out);
      command_line.BaudrateGiven = true;
      return true;
    case 'C':
      ParsePort(arg, settings, out);
      return true;
    case 'D':
      command_line.CmdFileName = params::ValueAfterColon(arg, true);
      return true;
    case 'F':
      settings.FreqHz = params::ParseFreqParam(arg, out);
      return true;
    case 'I':
      settings.Filter = params::ParseFilterParam(arg, out);
      return true;
    case 'M': {
      const params::TModeChoice mode = params::ParseModeChoice(arg);
      settings.Mode = mode.Code;
      settings.DataMode = mode.Data;
      return true;
    }
    case 'R': {
      const params::TRigChoice rig = params::ParseRigParam(arg);
      settings.Address = rig.Address;
      settings.Model = rig.Model;
      return true;
    }
    case 'W':
      return true;  // accepted for compatibility; it has no effect
    default:
      return false;
  }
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

TRunKind DecideRunKind(const std::vector<std::string>& args) {
  TLongOptions options;
  bool only_plain_switches = true;
  for (const std::string& arg : args) {
    if (ApplyLongOption(arg, options) != TLongArgument::ChoosesNoKind) only_plain_switches = false;
  }
  const TRunKind kind = KindOf(options);
  if (kind == TRunKind::Set && only_plain_switches) return TRunKind::Usage;
  return kind;
}

TCommandLine ParseOptions(const std::vector<std::string>& args, std::ostream& out) {
  TCommandLine command_line;
  command_line.Kind = DecideRunKind(args);
  for (const std::string& arg : args) {
    if (arg.empty() || arg.front() != '-') continue;
    const TLongArgument long_option = ApplyLongOption(arg, command_line.Long);
    if (long_option == TLongArgument::ChoosesKind || long_option == TLongArgument::ChoosesNoKind) {
      continue;
    }
    if (long_option == TLongArgument::NotLong && ParseShortOption(arg, command_line, out)) continue;
    out << "Unknown command: " << arg << '\n';
    command_line.Error = true;
  }
  RunSettings& settings = command_line.Settings;
  settings.Lines = command_line.Long.Lines;
  settings.Verify = command_line.Long.Verify;
  settings.Trace = command_line.Long.Trace;
  return command_line;
}

bool ValidateOptions(TCommandLine& command_line, std::ostream& out) {
  const unsigned kind = KindBit(command_line.Kind);
  for (const TCheck& check : Checks()) {
    if ((check.Kinds & kind) == 0 || !check.Failed(command_line)) continue;
    PrintError(out, check.Message);
    command_line.Error = true;
  }
  if (command_line.Error) {
    PrintError(out, "Error with commands, aborting, no data written to radio.");
  }
  return !command_line.Error;
}

TRunOutcome RunCommandLine(const std::vector<std::string>& args, std::ostream& out,
                           const RunFn& run) {
  TRunOutcome outcome;
  TLongOptions options;
  for (const std::string& arg : args) ApplyLongOption(arg, options);
  outcome.Batch = options.Batch;
  // Nobody may be there to close a box: scripts and schedulers must not be held up.
  if (outcome.Batch) vcl::SetErrorBoxMode(vcl::TErrorBoxMode::Line);
  PrintBanner(out);
  const TRunKind kind = DecideRunKind(args);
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
  TCommandLine command_line = ParseOptions(args, out);
  if (!ValidateOptions(command_line, out)) {
    outcome.Status = TExitStatus::InvalidCommandLine;
    return outcome;
  }
  out.flush();
  outcome.Status = run(command_line.Kind, command_line.Settings, out);
  return outcome;
}

void WaitForReturn(std::istream& in) {
  in.ignore(kLongestAwaitedLine, '\n');
}

}  // namespace frontend
