// What a run is, the option loop and the validation over arbitrary argument lists.
//
// Input: the arguments, one per line. The run kind, what the loop and validation print,
// and the settings they accept, must agree with each other, with the long options and
// with the value parsers.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/options.h"
#include "frontend/params.h"
#include "fuzz/Require.h"
#include "radiolink/Ascii.h"
#include "radiolink/Codec.h"

namespace {

using frontend::TCommandLine;
using fuzz::Require;

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

char Letter(const std::string& arg) {
  return civ::AsciiUpper(arg.size() > 1 ? arg[1] : '\0');
}

bool IsOption(const std::string& arg) {
  return !arg.empty() && arg.front() == '-';
}

// The long options, spelt out here apart from the option table: the switches that choose
// what a run is, by precedence, those that choose how it goes, and --lines.
using frontend::TRunKind;
constexpr std::array<std::pair<std::string_view, TRunKind>, 7> kKindSwitches = {{
    {"--help", TRunKind::Help},
    {"-h", TRunKind::Help},
    {"-?", TRunKind::Help},
    {"--version", TRunKind::Version},
    {"--ports", TRunKind::Ports},
    {"--scan", TRunKind::Scan},
    {"--query", TRunKind::Query},
}};
constexpr std::array<std::string_view, 11> kPlainSwitches = {
    "--batch",      "--verify", "--trace", "--lines=both", "--lines=dtr", "--lines=rts",
    "--lines=none", "--quiet",  "--json",  "--save",       "--no-config"};
constexpr std::string_view kConfigPrefix = "--config=";

bool Given(const std::vector<std::string>& args, std::string_view option) {
  return std::find(args.begin(), args.end(), option) != args.end();
}

bool IsPlainSwitch(const std::string& arg) {
  return std::find(kPlainSwitches.begin(), kPlainSwitches.end(), arg) != kPlainSwitches.end() ||
         (arg.starts_with(kConfigPrefix) && arg.size() > kConfigPrefix.size());
}

bool IsLongOption(const std::string& arg) {
  return IsPlainSwitch(arg) ||
         std::any_of(kKindSwitches.begin(), kKindSwitches.end(),
                     [&](const auto& kind_switch) { return arg == kind_switch.first; });
}

TRunKind ExpectedKind(const std::vector<std::string>& args) {
  for (const auto& [name, kind] : kKindSwitches) {
    if (Given(args, name)) return kind;
  }
  return std::all_of(args.begin(), args.end(), IsPlainSwitch) ? TRunKind::Usage : TRunKind::Set;
}

// The raised lines of the last --lines.
eRaisedLines ExpectedLines(const std::vector<std::string>& args) {
  constexpr std::array<std::pair<std::string_view, eRaisedLines>, 4> kLines = {
      {{"--lines=both", rlBoth},
       {"--lines=dtr", rlDTR},
       {"--lines=rts", rlRTS},
       {"--lines=none", rlNone}}};
  eRaisedLines lines = rlBoth;
  for (const std::string& arg : args) {
    for (const auto& [name, value] : kLines) {
      if (arg == name) lines = value;
    }
  }
  return lines;
}

// The arguments as the option loop reads them: a bare option of a value-taking letter
// ("-c") with the next argument as its value, when that does not begin with "-".
std::vector<std::string> Effective(const std::vector<std::string>& args) {
  std::vector<std::string> effective;
  for (std::size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    const bool bare = arg.size() == 2 && arg.front() == '-' &&
                      std::string_view("BCFIMR").find(Letter(arg)) != std::string_view::npos;
    if (bare && at + 1 < args.size() && !args[at + 1].starts_with('-')) {
      effective.push_back(arg + ":" + args[++at]);
    } else {
      effective.push_back(arg);
    }
  }
  return effective;
}

// What a set run sets, by the options given: -f alone (without -m and -i), -m without
// -f, or both.
bool FrequencyOnly(const std::vector<std::string>& args);
bool ModeOnly(const std::vector<std::string>& args);

// The radio link sends a value's low byte. -i:none sends no filter byte at all.
bool FilterSendsFramingByte(std::int32_t filter) {
  return filter != params::kNoFilter && civ::IsFramingByte(civ::LowByte(filter));
}

// What a validation row applies to: a mask of run kinds.
constexpr unsigned KindBit(TRunKind kind) {
  return 1u << static_cast<unsigned>(kind);
}
constexpr unsigned kSetRuns = KindBit(TRunKind::Set);
constexpr unsigned kRadioRuns = kSetRuns | KindBit(TRunKind::Query);
constexpr unsigned kPortRuns = kRadioRuns | KindBit(TRunKind::Scan);

// One validated setting: its option letter, where the loop keeps it, how the option's
// value is parsed, its invalid marker, the line that reports it, whether values other
// than the marker are refused too, and the run kinds that check it.
struct Setting {
  char letter;
  std::int32_t TCommandLine::*field;
  std::function<std::int32_t(const std::string&)> parse;
  std::int32_t marker;
  const char* error_line;
  bool (*also_refused)(std::int32_t) = nullptr;
  unsigned kinds = kSetRuns;

  bool Refuses(std::int32_t value) const {
    return value == marker || (also_refused != nullptr && also_refused(value));
  }
};

// The searching parsers report a failing engine on a stream; none fails with fixed patterns.
template <std::int32_t (*Parse)(const std::string&, std::ostream&)>
std::int32_t Quietly(const std::string& arg) {
  std::ostringstream errors;
  return Parse(arg, errors);
}
// A device by its path stands for a valid port.
std::int32_t ParsePort(const std::string& arg) {
  return params::ParseDevicePath(arg) ? params::kDevicePathPort
                                      : Quietly<params::ParseIntParam>(arg);
}

const std::array<Setting, 6>& Settings() {
  static const std::array<Setting, 6> settings = {{
      {'C', &TCommandLine::ComPort, ParsePort, params::kInvalid,
       "*** Error: Comport number invalid!", nullptr, kPortRuns},
      {'B', &TCommandLine::Baudrate, Quietly<params::ParseBaudrateParam>, params::kInvalid,
       "*** Error: Baudrate invalid!", nullptr, kPortRuns},
      {'F', &TCommandLine::FreqHz, Quietly<params::ParseFreqParam>, params::kInvalid,
       "*** Error: Frequency invalid!"},
      {'M', &TCommandLine::Mode, params::ParseModeParam, params::kInvalid,
       "*** Error: Mode invalid!"},
      {'I', &TCommandLine::Filter, Quietly<params::ParseFilterParam>, params::kInvalid,
       "*** Error: Filter invalid!", FilterSendsFramingByte},
      {'R', &TCommandLine::Address, params::ParseAddrParam, params::kInvalidAddr,
       "*** Error: Adress or Rig invalid!", nullptr, kRadioRuns},
  }};
  return settings;
}

// Whether a setting's row is checked in a run of `kind`: a scan takes every rate unless
// -b chooses one.
bool Checked(const Setting& setting, TRunKind kind, const std::vector<std::string>& args);

constexpr std::string_view kKnownLetters = "BCDFIMRW";
constexpr const char* kNoDataModeLine = "*** Error: Data mode not supported by this radio!";
constexpr const char* kAbortLine =
    "*** Error: Error with commands, aborting, no data written to radio.";

// The last option with `letter`, or null. A later option overwrites an earlier one.
const std::string* LastOption(const std::vector<std::string>& args, char letter) {
  const auto last = std::find_if(args.rbegin(), args.rend(), [&](const std::string& arg) {
    return IsOption(arg) && Letter(arg) == letter;
  });
  return last == args.rend() ? nullptr : &*last;
}

bool FrequencyOnly(const std::vector<std::string>& args) {
  return LastOption(args, 'F') != nullptr && LastOption(args, 'M') == nullptr &&
         LastOption(args, 'I') == nullptr;
}
bool ModeOnly(const std::vector<std::string>& args) {
  return LastOption(args, 'M') != nullptr && LastOption(args, 'F') == nullptr;
}

bool Checked(const Setting& setting, TRunKind kind, const std::vector<std::string>& args) {
  if ((setting.kinds & KindBit(kind)) == 0) return false;
  switch (setting.letter) {
    case 'B':
      return !(kind == TRunKind::Scan && LastOption(args, 'B') == nullptr);
    case 'F':
      return !ModeOnly(args);
    case 'M':
      return !FrequencyOnly(args);
    case 'I':
      return !FrequencyOnly(args) &&
             !(LastOption(args, 'M') != nullptr && LastOption(args, 'I') == nullptr);
    default:
      return true;
  }
}

void CheckSettings(const std::vector<std::string>& args, const TCommandLine& accepted) {
  for (const Setting& setting : Settings()) {
    const std::string* last = LastOption(args, setting.letter);
    const std::int32_t expected = last == nullptr ? setting.marker : setting.parse(*last);
    Require(accepted.*setting.field == expected, "each setting comes from its last option");
  }
  // The data mode comes with the mode, the model with the address.
  const std::string* mode = LastOption(args, 'M');
  Require(accepted.DataMode == (mode != nullptr && params::ParseModeChoice(*mode).Data),
          "the data mode comes from the last -m");
  const std::string* rig = LastOption(args, 'R');
  Require(accepted.Model == (rig == nullptr ? nullptr : params::ParseRigParam(*rig).Model),
          "the model comes from the last -r");
  const std::string* port = LastOption(args, 'C');
  const auto path = port == nullptr ? std::nullopt : params::ParseDevicePath(*port);
  Require(accepted.DevicePath == path, "the device path comes from the last -c");
  Require(params::kDevicePaths || !accepted.DevicePath,
          "only a system with device paths takes them");
  // The long options, wherever they stand.
  Require(accepted.Long.Verify == Given(args, "--verify") &&
              accepted.Long.Trace == Given(args, "--trace") &&
              accepted.Long.Batch == (Given(args, "--batch") || Given(args, "--json")),
          "--verify, --trace and --batch are switches; --json is --batch too");
  Require(accepted.Long.Lines == ExpectedLines(args), "the lines come from the last --lines");
}

// A data mode asked of a named model that has none.
bool NamedModelLacksDataMode(const TCommandLine& s) {
  return s.DataMode && s.Model != nullptr && s.Model->DataMode == civ::TDataModeForm::None;
}

// Whole lines; false when the text does not end with a line end.
bool WholeLines(const std::string& text, std::vector<std::string>& lines) {
  lines = SplitLines(text);
  const bool whole = lines.back().empty();
  lines.pop_back();
  return whole;
}

bool IsCommandFileLine(const std::string& line) {
  // The accent in "Can´t" is encoded as the console's code page says.
  return line.starts_with("*** Error: Can") && line.ends_with("t read command file!");
}

void CheckReport(const std::vector<std::string>& args, const TCommandLine& command_line, bool valid,
                 const std::string& output) {
  std::vector<std::string> lines;
  Require(WholeLines(output, lines), "the output consists of whole lines");

  // First the unknown options, in the order given...
  std::vector<std::string> expected;
  for (const std::string& arg : args) {
    if (IsOption(arg) && !IsLongOption(arg) &&
        (arg.starts_with("--") || kKnownLetters.find(Letter(arg)) == std::string_view::npos)) {
      expected.push_back("Unknown command: " + arg);
    }
  }
  // ...then the failed checks in their fixed order, then the abort line.
  if (!command_line.CmdFileName.empty()) {
    const std::size_t at = expected.size();
    Require(lines.size() > at && IsCommandFileLine(lines[at]),
            "an existing command file is reported first among the checks");
    expected.push_back(lines[at]);
  }
  const TCommandLine& s = command_line;
  for (const Setting& setting : Settings()) {
    if (Checked(setting, command_line.Long.Kind, args) && setting.Refuses(s.*setting.field)) {
      expected.push_back(setting.error_line);
    }
  }
  const TRunKind kind = command_line.Long.Kind;
  if (kind == TRunKind::Set && !FrequencyOnly(args) && NamedModelLacksDataMode(s)) {
    expected.push_back(kNoDataModeLine);
  }
  if (kind != TRunKind::Scan && Given(args, "--save")) {
    expected.push_back("*** Error: --save goes with --scan only!");
  }
  if (!expected.empty()) expected.push_back(kAbortLine);
  Require(lines == expected, "each problem is reported once, in the fixed order, then the abort");
  Require(valid == lines.empty(), "a run goes ahead exactly when nothing was reported");
}

// A value of the option loop as the run gets it: none for its marker and for `absent`
// (-i:none, -b:auto, -r:auto), else the byte or number sent.
std::optional<std::int32_t> Handed(std::int32_t value, std::int32_t marker, std::int32_t absent) {
  if (value == marker || value == absent) return std::nullopt;
  return value;
}

// What an accepted run may rely on, and that it gets what the option loop read: typed
// values, with none where the loop held a marker.
void CheckRequest(const TCommandLine& c, const frontend::TRunRequest& request) {
  const frontend::TRunSettings& s = request.Settings;
  Require(request.Kind == c.Long.Kind, "the request is of the command line's kind");
  Require(s.DataMode == c.DataMode && s.Model == c.Model && s.DevicePath == c.DevicePath,
          "the data mode, the model and the device path reach the run as read");
  Require(s.Lines == c.Long.Lines && s.Verify == c.Long.Verify && s.Trace == c.Long.Trace,
          "the long options reach the run as read");
  Require(s.Model == nullptr || s.Model->Address == s.Address, "a named model gives its address");
  if (request.Kind == TRunKind::Ports) return;
  Require(s.ComPort == c.ComPort && s.ComPort >= 0, "the run gets the port, not negative");
  Require(s.Baudrate == Handed(c.Baudrate, params::kInvalid, params::kAuto),
          "the run gets the rate, or finds it");
  Require(!s.Baudrate || *s.Baudrate >= 0, "an accepted rate is not negative");
  if (request.Kind == TRunKind::Scan) return;
  const auto address = Handed(c.Address, params::kInvalidAddr, params::kAuto);
  Require(s.Address == address, "the run gets the address, or finds it");
  Require(!s.Address || civ::IsRadioAddress(*s.Address), "an accepted address is a radio's");
  Require(s.Address || s.Model == nullptr, "an address the run finds comes with no model yet");
  if (request.Kind == TRunKind::Query) return;
  Require(s.FreqHz || s.Mode, "a set run sets the frequency, the mode or both");
  Require(!c.FreqGiven || !s.FreqHz || (*s.FreqHz == c.FreqHz && *s.FreqHz >= 0),
          "the run gets the frequency, not negative");
  Require(s.FreqHz.has_value() == (c.FreqGiven || !c.ModeGiven),
          "the frequency is set unless -m comes without -f");
  Require(s.Mode.has_value() == (c.ModeGiven || c.FilterGiven || !c.FreqGiven),
          "the mode is set unless -f comes without -m and -i");
  if (!s.Mode) return;
  Require(*s.Mode == c.Mode && !civ::IsFramingByte(*s.Mode), "the run gets the mode, 00h-FBh");
  Require(!s.DataMode || *s.Mode <= 6, "a data mode has a mode of old as its base");
  Require(s.Filter == civ::LowByte(Handed(c.Filter, params::kInvalid, params::kNoFilter)),
          "the run gets the filter's low byte, or none");
  Require(!s.Filter || !civ::IsFramingByte(*s.Filter),
          "an accepted filter sends no CI-V framing byte");
}

// The runs that are no runs: help, version and the usage screen never reach the run,
// print no error and end in their own way.
void CheckNoRun(const std::vector<std::string>& args, TRunKind kind) {
  std::ostringstream out;
  bool ran = false;
  const frontend::TRunOutcome outcome = frontend::RunCommandLine(
      args, out, out,
      [&](const frontend::TRunRequest&, const frontend::TRunOutput&, frontend::TRunResult&) {
        ran = true;
        return frontend::TExitStatus::Ok;
      });
  Require(!ran, "help, version and the usage screen reach no run");
  Require(out.str().find("*** Error") == std::string::npos &&
              out.str().find("Unknown command") == std::string::npos,
          "help, version and the usage screen report no problem");
  const bool usage = kind == TRunKind::Usage;
  Require(outcome.Status ==
              (usage ? frontend::TExitStatus::InvalidCommandLine : frontend::TExitStatus::Ok),
          "the usage screen ends as an invalid command line, help and version as done");
  Require(outcome.WaitForReturn == (usage && !Given(args, "--batch") && !Given(args, "--json") &&
                                    !Given(args, "--quiet")),
          "only the usage screen waits for Return, and not under --batch, --json or --quiet");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> given =
      SplitLines(std::string_view(reinterpret_cast<const char*>(data), size));
  // The program reads no settings file of whoever fuzzes it: the oracle here has none.
  std::vector<std::string> with_no_file = given;
  with_no_file.push_back("--no-config");
  const frontend::TLongOptions long_options = frontend::ReadLongOptions(with_no_file);
  const TRunKind kind = long_options.Kind;
  Require(kind == ExpectedKind(with_no_file), "the run kind follows the long options' precedence");
  if (kind == TRunKind::Usage || kind == TRunKind::Help || kind == TRunKind::Version) {
    CheckNoRun(with_no_file, kind);
    return 0;
  }
  std::ostringstream out;
  std::ostringstream warnings;
  TCommandLine command_line = frontend::ParseOptions(given, long_options, out);
  Require(command_line.Long == long_options, "the option loop keeps the long options");
  const TCommandLine parsed = command_line;
  const std::optional<frontend::TRunRequest> request =
      frontend::ValidateOptions(command_line, out, warnings);
  command_line.Error = parsed.Error;
  command_line.Problems = parsed.Problems;
  Require(command_line == parsed, "validation changes nothing but the error flag and the problems");
  // The oracle reads the arguments as the option loop does, a bare option with its value.
  const std::vector<std::string> args = Effective(given);

  CheckSettings(args, parsed);
  CheckReport(args, parsed, request.has_value(), out.str());
  if (request) CheckRequest(parsed, *request);
  return 0;
}
