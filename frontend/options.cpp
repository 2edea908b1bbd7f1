#include "frontend/options.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/hints.h"
#include "frontend/json_report.h"
#include "frontend/settings_file.h"
#include "platform/runtime/vcl.h"
#include "radiolink/Ascii.h"
#include "radiolink/Codec.h"
#include "radiolink/Modes.h"
#include "radiolink/Notation.h"
#include "rigctld/Protocol.h"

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
    "-c:n             any port number, also above 9 (-c:12, -c:COM12)",
    "-d:file          command files are not supported yet: a file that exists",
    "                 fails the run",
    "Hit Return       not with --batch, --quiet or --json, nor after --help",
    "                 and --version",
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
    "                 e.g. IC-7300, IC-705, IC-9700 (all: radio-models.md)",
    "-f:14.074M       a unit after the number: Hz, k or kHz, M or MHz, G or GHz",
    "-m:PKTUSB        Hamlib's names too: PKTLSB PKTUSB PKTAM PKTFM",
    "-f or -m alone   set only the frequency, or only the mode (-i optional)",
    "-c VALUE         the value as the next argument, for -c -b -f -m -i -r;",
    "                 -h and -? show this text",
    "--quiet          no banner, no \"In rxdata\", no \"Done.\", no wait for Return",
    "--json           one JSON object on standard output (implies --batch)",
    "--config=FILE    the settings file (default ~/.config/civset/civset.conf,",
    "                 on Windows %APPDATA%\\civset\\civset.conf): port, rate, rig",
    "                 and lines as key = value; they fill -c, -b, -r and --lines",
    "                 where the command line leaves them out",
    "--no-config      read no settings file",
    "--save           with --scan: write the port, rate and radio found to it",
    "-c:icom://[USER@]HOST[:PORT]  a radio across the network through Icom's own",
    "                 protocol (IC-705 by WLAN, IC-7610, IC-9700 by LAN; port",
    "                 50001 by default). Tested against wfserver (wfview) only,",
    "                 not yet against a radio. -b does not apply.",
    "--user=NAME      the icom:// user name where the address has none",
    "--password-file=PATH  the icom:// password: the file's first line (its",
    "                 owner alone may read the file); else the environment",
    "                 variable CIVSET_PASSWORD; else a prompt at a terminal",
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
    "7 --scan --save: the radio found was not saved",
    "8 icom://: the radio refused the user name or password",
};

// What a validation row applies to: a mask of run kinds.
constexpr unsigned KindBit(TRunKind kind) {
  return 1u << static_cast<unsigned>(kind);
}
constexpr unsigned kSet = KindBit(TRunKind::Set);
constexpr unsigned kQuery = KindBit(TRunKind::Query);
constexpr unsigned kScan = KindBit(TRunKind::Scan);
constexpr unsigned kPorts = KindBit(TRunKind::Ports);

// A stream that takes everything and keeps nothing: what --quiet and --json leave out.
class TNullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};
class TNullStream : private TNullBuffer, public std::ostream {
 public:
  TNullStream() : std::ostream(this) {}
};

char OptionLetter(const std::string& arg) {
  return radiolink::AsciiUpper(arg.size() > 1 ? arg[1] : '\0');
}

bool CommandFileUnreadable(const TCommandLine& c) {
  return !c.CmdFileName.empty() && !ReadCommandFile();
}

bool PortInvalid(const TCommandLine& c) {
  return c.ComPort == params::kInvalid;
}

// What -c names across the network, by its scheme (net/Target.h).
bool ThroughRigctld(const TCommandLine& c) {
  return c.Network && c.Network->Kind() == net::TTargetKind::Rigctld;
}
// A line whose far end owns the rate (raw TCP) or no line at all (rigctld): -b is optional.
bool RateOptional(const TCommandLine& c) {
  return c.Network && !c.Network->Scheme->SetsRate;
}
// A line that tells its rate once open (icom://): the rate is the radio's own setting.
bool LineTellsRate(const TCommandLine& c) {
  return c.Network && c.Network->Scheme->TellsRate;
}
// A target that takes a user (icom://), and with it --user and --password-file.
bool TakesUser(const TCommandLine& c) {
  return c.Network && c.Network->Scheme->TakesUser;
}

// A scan takes every rate unless -b chooses one; a target without a rate of ours takes -b
// only where given.
bool BaudrateInvalid(const TCommandLine& c) {
  if (LineTellsRate(c)) return false;  // the radio's own setting
  const bool required = (c.Long.Kind != TRunKind::Scan && !RateOptional(c)) || c.BaudrateGiven;
  return required && c.Baudrate == params::kInvalid;
}

// What a set run sets: the frequency alone (-f without -m and -i), the mode alone (-m
// without -f), or both; a command line with neither -f nor -m is checked as one that
// sets both, as it always was.
bool SetsFrequencyOnly(const TCommandLine& c) {
  return c.FreqGiven && !c.ModeGiven && !c.FilterGiven;
}
bool SetsModeOnly(const TCommandLine& c) {
  return c.ModeGiven && !c.FreqGiven;
}

bool FrequencyInvalid(const TCommandLine& c) {
  return !SetsModeOnly(c) && c.FreqHz == params::kInvalid;
}

bool ModeInvalid(const TCommandLine& c) {
  return !SetsFrequencyOnly(c) && c.Mode == params::kInvalid;
}

// -i:none sends no filter byte, and so does a mode without -i; any other filter goes as
// its low byte, which must not be one of the bytes that frame CI-V traffic.
bool FilterInvalid(const TCommandLine& c) {
  if (SetsFrequencyOnly(c) || (c.ModeGiven && !c.FilterGiven)) return false;
  if (c.Filter == params::kNoFilter) return false;
  return c.Filter == params::kInvalid || radiolink::IsFramingByte(radiolink::LowByte(c.Filter));
}

// rigctld knows its radio: -r there only lets the model's facts be checked.
bool AddressInvalid(const TCommandLine& c) {
  if (ThroughRigctld(c) && !c.RigGiven) return false;
  return c.Address == params::kInvalidAddr;
}

// rigctld sets modes by its names: a mode code ($hh) it has no name for cannot go.
bool ModeNotThroughRigctld(const TCommandLine& c) {
  if (!ThroughRigctld(c) || SetsFrequencyOnly(c) || c.Mode == params::kInvalid) return false;
  return !rigctld::TokenFor(radiolink::LowByte(c.Mode), c.DataMode).has_value();
}

// rigctld reaches its one radio at the rate it set up itself: nothing to search.
bool SearchThroughRigctld(const TCommandLine& c) {
  return ThroughRigctld(c) && (c.Long.Kind == TRunKind::Scan || c.Baudrate == params::kAuto ||
                               c.Address == params::kAuto);
}

bool DataModeRefused(const TCommandLine& c) {
  return !SetsFrequencyOnly(c) && DataModeUnsupported(c.DataMode, c.Model);
}

// icom:// is the one scheme with a form of its own (net::TScheme::Form).
bool IcomAddressInvalid(const TCommandLine& c) {
  return c.InvalidScheme != nullptr;
}

bool BaudrateAcrossNetwork(const TCommandLine& c) {
  return LineTellsRate(c) && c.BaudrateGiven;
}

bool NetworkOptionsWithoutIcom(const TCommandLine& c) {
  return !TakesUser(c) && (c.Long.User || c.Long.PasswordFile);
}

bool SaveWithoutScan(const TCommandLine& c) {
  return c.Long.Save;
}

// Why the radio of the command line cannot take its frequency in its CI-V frames (more
// than four bytes carry for the IC-735, ...); none where it can, or where the frequency or
// the radio is not known yet (-r:auto: the run checks it once it has found the radio).
std::optional<std::string> FrequencyNotCarriedBy(const TCommandLine& c) {
  if (SetsModeOnly(c) || c.FreqHz == params::kInvalid) return std::nullopt;
  if (c.Address == params::kInvalidAddr || c.Address == params::kAuto) return std::nullopt;
  return FrequencyNotCarried(c.FreqHz, radiolink::LowByte(c.Address));
}
bool FrequencyNotCarriedByRadio(const TCommandLine& c) {
  return FrequencyNotCarriedBy(c).has_value();
}

// One validation row: its message, when it fails, and the run kinds it applies to. A row
// whose message depends on the command line has it from Describe.
struct TCheck {
  std::string Message;
  bool (*Failed)(const TCommandLine&);
  unsigned Kinds;
  std::optional<std::string> (*Describe)(const TCommandLine&) = nullptr;
};

// The rows in the order they are reported.
const std::vector<TCheck>& Checks() {
  static const std::vector<TCheck> checks = {
      {std::string("Can") + std::string(kAcuteAccent) + "t read command file!",
       CommandFileUnreadable, kSet | kQuery | kScan | kPorts},
      {"Comport number invalid!", PortInvalid, kSet | kQuery | kScan},
      {"Network address invalid! Use -c:icom://[USER@]HOST[:PORT]", IcomAddressInvalid,
       kSet | kQuery | kScan},
      {"-b does not apply to icom://: the rate is the radio's own setting!", BaudrateAcrossNetwork,
       kSet | kQuery | kScan},
      {"--user and --password-file go with -c:icom:// only!", NetworkOptionsWithoutIcom,
       kSet | kQuery | kScan},
      {"Baudrate invalid!", BaudrateInvalid, kSet | kQuery | kScan},
      {"Frequency invalid!", FrequencyInvalid, kSet},
      {"Mode invalid!", ModeInvalid, kSet},
      {"Filter invalid!", FilterInvalid, kSet},
      {"Adress or Rig invalid!", AddressInvalid, kSet | kQuery},
      {"Frequency too high for this radio!", FrequencyNotCarriedByRadio, kSet,
       FrequencyNotCarriedBy},
      {"Data mode not supported by this radio!", DataModeRefused, kSet},
      {"Mode not available through rigctld!", ModeNotThroughRigctld, kSet},
      {"--scan, -b:auto and -r:auto do not apply to rigctld!", SearchThroughRigctld,
       kSet | kQuery | kScan},
      {"--save goes with --scan only!", SaveWithoutScan, kSet | kQuery | kPorts},
  };
  return checks;
}

// "Mode names: LSB USB ... FM-D, or $hh.": what -m takes by name.
std::string ModeNamesLine() {
  return "Mode names: " + radiolink::ModeNameList() + ", or $hh.";
}

// What validation says on `err` besides its rows: after "Mode invalid!" the names -m
// takes; for a value read by its first letter alone, what it was read as.
void WarnAboutMode(TCommandLine& c, bool mode_invalid, std::ostream& err) {
  if (c.Long.Kind != TRunKind::Set || !c.ModeGiven || SetsFrequencyOnly(c)) return;
  if (mode_invalid) {
    err << ModeNamesLine() << std::endl;
    return;
  }
  const params::TModeChoice mode = params::ParseModeChoice(c.ModeArg);
  if (!mode.ByFirstLetter) return;
  const std::string warning = "Warning: " + c.ModeArg + " is read as " +
                              std::string(radiolink::ModeCodeName(radiolink::LowByte(mode.Code))) +
                              " (first letter). " + ModeNamesLine();
  err << warning << std::endl;
  c.Warnings.push_back(warning);
}

// "Warning: 7030 is not an option and was ignored": an argument without its "-", which
// was always skipped in silence. Control bytes are shown escaped, an empty one as "".
std::string IgnoredArgumentWarning(const std::string& arg) {
  const std::string shown = arg.empty() ? "\"\"" : radiolink::EscapeControlBytes(arg);
  return "Warning: " + shown + " is not an option and was ignored";
}

// Prints a problem's line and records it.
void Report(TCommandLine& c, std::ostream& out, const std::string& line) {
  out << line << '\n';
  c.Problems.push_back(line);
  c.Error = true;
}

// The port of -c: a device by its path, or a port number.
void ParsePort(const std::string& arg, TCommandLine& c, std::ostream& out) {
  params::TPortChoice port = params::ParsePortParam(arg, out);
  c.ComPort = port.Number;
  c.DevicePath = std::move(port.DevicePath);
  c.Network = std::move(port.Network);
  c.InvalidScheme = port.InvalidScheme;
  c.PortGiven = true;
  c.PortArg = arg;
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
      c.FreqHz = params::ParseFreqParam(arg);
      c.FreqGiven = true;
      return true;
    case 'I':
      c.Filter = params::ParseFilterParam(arg, out);
      c.FilterGiven = true;
      return true;
    case 'M': {
      const params::TModeChoice mode = params::ParseModeChoice(arg);
      c.Mode = mode.Code;
      c.DataMode = mode.Data;
      c.ModeByCode = mode.ByCode;
      c.ModeGiven = true;
      c.ModeArg = arg;
      return true;
    }
    case 'R': {
      const params::TRigChoice rig = params::ParseRigParam(arg);
      c.Address = rig.Address;
      c.Model = rig.Model;
      c.RigGiven = true;
      return true;
    }
    case 'W':
      return true;  // accepted for compatibility; it has no effect
    default:
      return false;
  }
}

// The letters whose bare option ("-c") takes the next argument as its value. Not -d: a
// bare -d has always been accepted, and its next argument ignored.
constexpr std::string_view kSpacedValueLetters = "BCFIMR";

// "-c" followed by "/dev/ttyUSB0" as "-c:/dev/ttyUSB0"; none when `arg` is no bare
// option of a value-taking letter or the next argument is an option.
std::optional<std::string> JoinedWithNext(const std::vector<std::string>& args, std::size_t at) {
  const std::string& arg = args[at];
  if (arg.size() != 2 || arg.front() != '-' || at + 1 >= args.size()) return std::nullopt;
  if (kSpacedValueLetters.find(OptionLetter(arg)) == std::string_view::npos) return std::nullopt;
  const std::string& next = args[at + 1];
  if (next.starts_with('-')) return std::nullopt;
  return arg + ":" + next;
}

// `value`, or none when it is one of the loop's `markers`.
template <typename T>
std::optional<T> Unmarked(T value, std::initializer_list<std::int32_t> markers) {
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
  s.Network = c.Network;
  s.Baudrate = Unmarked(c.Baudrate, {kInvalid, params::kAuto});
  s.FreqHz = Unmarked(c.FreqHz, {kInvalid}).value_or(0);
  s.Mode = radiolink::LowByte(Unmarked(c.Mode, {kInvalid}).value_or(0));
  s.Filter = radiolink::LowByte(Unmarked(c.Filter, {kInvalid, params::kNoFilter}));
  s.Address = radiolink::LowByte(Unmarked(c.Address, {params::kInvalidAddr, params::kAuto}));
  s.DataMode = c.DataMode;
  s.ModeByCode = c.ModeByCode;
  s.Model = c.Model;
  s.Lines = c.Long.Lines;
  s.Verify = c.Long.Verify;
  s.Trace = c.Long.Trace;
  if (SetsModeOnly(c)) s.FreqHz.reset();
  if (SetsFrequencyOnly(c)) {
    s.Mode.reset();
    s.DataMode = false;
  }
  if (TakesUser(c)) {
    if (s.Network->User.empty() && c.Long.User) s.Network->User = *c.Long.User;
    s.PasswordFile = c.Long.PasswordFile;
  }
  if (LineTellsRate(c)) s.Baudrate = 0;  // the radio's own: the line tells it once open
  s.Save = c.Long.Save;
  if (c.Long.Save) s.SavePath = c.Long.ConfigPath ? c.Long.ConfigPath : DefaultSettingsPath();
  return s;
}

// A settings file's value as the option it stands for: "-c:" and the value.
std::string AsOption(const char* prefix, const std::optional<TFileSetting>& setting) {
  return prefix + setting->Value;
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

namespace {

// The first line of the usage screen that says what is missing, as the error of a usage
// screen under --json.
constexpr const char* kUsageProblem =
    "This tool requires command line parameters or a command file.";

// The part of RunCommandLine that depends on the run's kind.
// `out` is the program's output, which the help text always goes to.
void RunKind(const std::vector<std::string>& args, const TLongOptions& long_options,
             std::ostream& out, const TRunOutput& output, const RunFn& run, TRunOutcome& outcome) {
  TRunResult& result = outcome.Result;
  const TRunKind kind = long_options.Kind;
  if (kind == TRunKind::Help) {
    // The help ignores everything else on the command line.
    PrintBanner(out);
    PrintHelp(out);
    return;
  }
  if (kind == TRunKind::Version) {
    PrintBanner(output.Out);
    return;
  }
  PrintBanner(output.Routine);
  outcome.WaitForReturn = !outcome.Batch && !long_options.Quiet;
  if (kind == TRunKind::Usage) {
    PrintUsage(output.Out);
    result.Status = TExitStatus::InvalidCommandLine;
    result.Errors.push_back(kUsageProblem);
    return;
  }
  TCommandLine command_line = ParseOptions(args, long_options, output.Out);
  for (const std::string& warning : command_line.Warnings) output.Err << warning << std::endl;
  std::optional<TRunRequest> request;
  if (!NeedsSettingsFile(command_line) || ApplySettingsFile(command_line, output.Out)) {
    request = ValidateOptions(command_line, output.Out, output.Err);
  } else {
    Report(command_line, output.Out,
           "*** Error: Error with commands, aborting, no data written to radio.");
  }
  result.Errors = command_line.Problems;
  result.Warnings = command_line.Warnings;
  if (!request) {
    result.Status = TExitStatus::InvalidCommandLine;
  } else {
    outcome.Request = request;
    output.Out.flush();
    result.Status = run(*request, output, result);
  }
  result.Hint = HintFor(command_line, request, result);
}

}  // namespace

TCommandLine ParseOptions(const std::vector<std::string>& args, const TLongOptions& long_options,
                          std::ostream& out) {
  TCommandLine command_line;
  command_line.Long = long_options;
  for (std::size_t at = 0; at < args.size(); ++at) {
    std::string arg = args[at];
    if (arg.empty() || arg.front() != '-') {
      command_line.Warnings.push_back(IgnoredArgumentWarning(arg));
      continue;
    }
    if (IsLongOption(arg)) continue;
    if (auto joined = JoinedWithNext(args, at)) {
      arg = std::move(*joined);
      ++at;
    }
    // Any other argument beginning with "--" is no option of old either.
    if (!arg.starts_with("--") && ParseShortOption(arg, command_line, out)) continue;
    Report(command_line, out, "Unknown command: " + arg);
  }
  return command_line;
}

bool NeedsSettingsFile(const TCommandLine& c) {
  if (c.Long.NoConfig) return false;
  switch (c.Long.Kind) {
    case TRunKind::Set:
    case TRunKind::Query:
      return !c.PortGiven || !c.BaudrateGiven || !c.RigGiven;
    case TRunKind::Scan:
      return !c.PortGiven;
    case TRunKind::Usage:
    case TRunKind::Help:
    case TRunKind::Version:
    case TRunKind::Ports:
      break;
  }
  return false;
}

bool ApplySettingsFile(TCommandLine& c, std::ostream& out) {
  const std::optional<std::string> path =
      c.Long.ConfigPath ? c.Long.ConfigPath : DefaultSettingsPath();
  if (!path) return true;
  const TSettingsRead read = ReadSettingsFile(*path, c.Long.ConfigPath.has_value());
  for (const std::string& problem : read.Problems) Report(c, out, "*** Error: " + problem);
  if (!read.Problems.empty()) return false;
  const TSettings& file = read.Settings;
  std::ostringstream ignored;  // the searching parsers' engine never fails on these
  if (file.Port && !c.PortGiven) ParsePort(AsOption("-c:", file.Port), c, ignored);
  const bool scan = c.Long.Kind == TRunKind::Scan;
  if (file.Rate && !c.BaudrateGiven && !scan && !LineTellsRate(c)) {
    c.Baudrate = params::ParseBaudrateParam(AsOption("-b:", file.Rate), ignored);
    c.BaudrateGiven = true;
  }
  if (file.Rig && !c.RigGiven && !scan) {
    const params::TRigChoice rig = params::ParseRigParam(AsOption("-r:", file.Rig));
    c.Address = rig.Address;
    c.Model = rig.Model;
    c.RigGiven = true;
  }
  if (file.Lines && !c.Long.LinesGiven) {
    c.Long.Lines = params::ParseLinesValue(file.Lines->Value).value_or(serial::rlBoth);
    c.Long.LinesGiven = true;
  }
  return true;
}

std::optional<TRunRequest> ValidateOptions(TCommandLine& command_line, std::ostream& out,
                                           std::ostream& err) {
  const unsigned kind = KindBit(command_line.Long.Kind);
  for (const TCheck& check : Checks()) {
    if ((check.Kinds & kind) == 0) continue;
    const bool failed = check.Failed(command_line);
    if (check.Failed == ModeInvalid) WarnAboutMode(command_line, failed, err);
    if (!failed) continue;
    const auto described = check.Describe != nullptr ? check.Describe(command_line) : std::nullopt;
    Report(command_line, out, "*** Error: " + described.value_or(check.Message));
  }
  if (command_line.Error) {
    Report(command_line, out,
           "*** Error: Error with commands, aborting, no data written to radio.");
    return std::nullopt;
  }
  return TRunRequest{command_line.Long.Kind, SettingsOf(command_line)};
}

TRunOutcome RunCommandLine(const std::vector<std::string>& args, std::ostream& out,
                           std::ostream& err, const RunFn& run) {
  TRunOutcome outcome;
  const TLongOptions long_options = ReadLongOptions(args);
  outcome.Kind = long_options.Kind;
  outcome.Batch = long_options.Batch;
  // Nobody may be there to close a box: scripts and schedulers must not be held up.
  if (outcome.Batch) vcl::SetErrorBoxMode(vcl::TErrorBoxMode::Line);
  TNullStream nowhere;
  const bool json = long_options.Json;
  std::ostream& shown = json ? nowhere : out;
  std::ostream& routine = json || long_options.Quiet ? nowhere : out;
  const TRunOutput output{shown, routine, err};
  RunKind(args, long_options, out, output, run, outcome);
  outcome.Status = outcome.Result.Status;
  if (json && outcome.Kind != TRunKind::Help) {
    out << JsonReport(outcome.Kind, outcome.Request, outcome.Result, CIVSET_VERSION) << '\n';
  } else if (outcome.Result.Hint && !long_options.Quiet) {
    err << "Hint: " << *outcome.Result.Hint << std::endl;
  }
  return outcome;
}

void WaitForReturn(std::istream& in) {
  in.ignore(kLongestAwaitedLine, '\n');
}

}  // namespace frontend
