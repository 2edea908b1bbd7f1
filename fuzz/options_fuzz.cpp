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
#include <optional>
#include <regex>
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
#include "radiolink/Notation.h"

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
  return radiolink::AsciiUpper(arg.size() > 1 ? arg[1] : '\0');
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
// The options of a radio across the network through Icom's protocol, each with a value.
constexpr std::array<std::string_view, 2> kIcomOptionPrefixes = {"--user=", "--password-file="};

bool HasValueAfter(const std::string& arg, std::string_view prefix) {
  return arg.starts_with(prefix) && arg.size() > prefix.size();
}

bool Given(const std::vector<std::string>& args, std::string_view option) {
  return std::find(args.begin(), args.end(), option) != args.end();
}

bool IsPlainSwitch(const std::string& arg) {
  return std::find(kPlainSwitches.begin(), kPlainSwitches.end(), arg) != kPlainSwitches.end() ||
         HasValueAfter(arg, kConfigPrefix) ||
         std::any_of(kIcomOptionPrefixes.begin(), kIcomOptionPrefixes.end(),
                     [&](std::string_view prefix) { return HasValueAfter(arg, prefix); });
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
serial::eRaisedLines ExpectedLines(const std::vector<std::string>& args) {
  constexpr std::array<std::pair<std::string_view, serial::eRaisedLines>, 4> kLines = {
      {{"--lines=both", serial::rlBoth},
       {"--lines=dtr", serial::rlDTR},
       {"--lines=rts", serial::rlRTS},
       {"--lines=none", serial::rlNone}}};
  serial::eRaisedLines lines = serial::rlBoth;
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

// What a -c value names. Right after the colon, "icom://" (any case) is a radio through
// Icom's own protocol; any other value with "://" is a radio across the network by its
// scheme, where a scheme other than tcp, rfc2217 and rigctld (any case) is no address;
// anything else is a port, by its path or its number.
enum class TargetForm { Port, Tcp, Rfc2217, Rigctld, OtherScheme, Icom };

struct SchemeRule {
  std::string_view name;
  TargetForm form;
  std::optional<std::uint16_t> default_port;  // none: the address must give the port
};
constexpr std::array<SchemeRule, 3> kSchemeRules = {{
    {"tcp", TargetForm::Tcp, std::nullopt},
    {"rfc2217", TargetForm::Rfc2217, std::nullopt},
    {"rigctld", TargetForm::Rigctld, std::uint16_t{4532}},
}};

// HOST[:PORT] of the network forms: HOST a name of letters, digits, "-", "." and "_", or
// an IPv6 address in brackets (those characters, ":" and "%", with at least one ":");
// PORT 1 to 65535 in at most five digits, or the scheme's default where it has one.
std::optional<net::THostPort> NetworkAddress(const std::string& text,
                                             std::optional<std::uint16_t> default_port) {
  static const std::regex kAddress(
      R"((?:([A-Za-z0-9._-]*)|\[([A-Za-z0-9._%-]*:[A-Za-z0-9._%:-]*)\]))"
      R"((:([0-9]{1,5}))?)");
  std::smatch match;
  if (!std::regex_match(text, match, kAddress)) return std::nullopt;
  const std::string host = match[1].matched ? match[1].str() : match[2].str();
  std::optional<int> port = default_port;
  if (match[3].matched) port = std::stoi(match[4].str());
  if (host.empty() || !port || *port < 1 || *port > 65535) return std::nullopt;
  return net::THostPort{host, static_cast<std::uint16_t>(*port)};
}

struct Target {
  TargetForm form = TargetForm::Port;
  std::optional<net::THostPort> address;  // of a network form, when it is one
  std::string text;                       // the value after the colon
};

Target ReadTarget(const std::string& arg) {
  Target target;
  const std::size_t colon = arg.find(':');
  if (colon == std::string::npos) return target;
  target.text = arg.substr(colon + 1);
  constexpr std::string_view kIcom = "icom://";
  if (radiolink::EqualIgnoringAsciiCase(std::string_view(target.text).substr(0, kIcom.size()),
                                        kIcom)) {
    target.form = TargetForm::Icom;
    return target;
  }
  const std::size_t separator = target.text.find("://");
  if (separator == std::string::npos) return target;
  target.form = TargetForm::OtherScheme;
  for (const SchemeRule& rule : kSchemeRules) {
    if (!radiolink::EqualIgnoringAsciiCase(std::string_view(target.text).substr(0, separator),
                                           rule.name)) {
      continue;
    }
    target.form = rule.form;
    target.address = NetworkAddress(target.text.substr(separator + 3), rule.default_port);
  }
  return target;
}

bool SameScheme(net::TTargetKind kind, TargetForm form) {
  switch (kind) {
    case net::TTargetKind::Tcp:
      return form == TargetForm::Tcp;
    case net::TTargetKind::Rfc2217:
      return form == TargetForm::Rfc2217;
    case net::TTargetKind::Rigctld:
      return form == TargetForm::Rigctld;
  }
  return false;
}

bool IsNetworkForm(TargetForm form) {
  return form == TargetForm::Tcp || form == TargetForm::Rfc2217 || form == TargetForm::Rigctld;
}

// The icom:// address of a -c value, read by the front end's own parser: the rows below
// depend only on whether it is one.
std::optional<frontend::TIcomTarget> IcomAddress(const std::string& arg) {
  bool invalid = false;
  return params::ParseIcomTarget(arg, invalid);
}

// What a set run sets, by the options given: -f alone (without -m and -i), -m without
// -f, or both.
bool FrequencyOnly(const std::vector<std::string>& args);
bool ModeOnly(const std::vector<std::string>& args);

// The radio link sends a value's low byte. -i:none sends no filter byte at all.
bool FilterSendsFramingByte(std::int64_t filter) {
  return filter != params::kNoFilter &&
         radiolink::IsFramingByte(static_cast<std::uint8_t>(filter & 0xFF));
}

// The frequency of -f as it is typed, read apart from the front end's parser: the value
// after the first colon (after "-f" without one), of at most 256 characters in all; digits,
// optionally a point and decimals, then a unit or none (kHz). The digits and the decimals,
// padded to the unit's places, are the Hz; at most twelve digits of them, as the widest
// CI-V form carries.
std::int64_t ExpectedFrequency(const std::string& arg) {
  constexpr std::size_t kLongestArgument = 256;
  constexpr std::size_t kMostDigits = 12;
  if (arg.size() > kLongestArgument) return params::kInvalid;
  const std::size_t colon = arg.find(':');
  const std::string value = colon == std::string::npos
                                ? arg.substr(std::min<std::size_t>(2, arg.size()))
                                : arg.substr(colon + 1);
  static const std::regex kTyped(R"(([0-9]+)(\.([0-9]*))?(hz|k|khz|m|mhz|g|ghz)?)",
                                 std::regex::ECMAScript | std::regex::icase);
  std::smatch match;
  if (!std::regex_match(value, match, kTyped)) return params::kInvalid;
  const char unit = match[4].matched ? radiolink::AsciiUpper(match[4].str().front()) : 'K';
  const std::size_t places = unit == 'H' ? 0 : unit == 'K' ? 3 : unit == 'M' ? 6 : 9;
  const std::string decimals = match[3].str();
  if ((match[2].matched && places == 0) || decimals.size() > places) return params::kInvalid;
  std::string digits = match[1].str() + decimals + std::string(places - decimals.size(), '0');
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.size() > kMostDigits) return params::kInvalid;
  return digits.empty() ? 0 : std::stoll(digits);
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
  std::int64_t (*field)(const TCommandLine&);
  std::function<std::int64_t(const std::string&)> parse;
  std::int64_t marker;
  const char* error_line;
  bool (*also_refused)(std::int64_t) = nullptr;
  unsigned kinds = kSetRuns;

  bool Refuses(std::int64_t value) const {
    return value == marker || (also_refused != nullptr && also_refused(value));
  }
};

// The searching parsers report a failing engine on a stream; none fails with fixed patterns.
template <std::int32_t (*Parse)(const std::string&, std::ostream&)>
std::int32_t Quietly(const std::string& arg) {
  std::ostringstream errors;
  return Parse(arg, errors);
}
// A device by its path, a radio across the network and an icom:// value, address or not,
// stand for a valid port; a network form that is no address for none.
std::int32_t ParsePort(const std::string& arg) {
  const Target target = ReadTarget(arg);
  switch (target.form) {
    case TargetForm::Icom:
      return params::kDevicePathPort;
    case TargetForm::Tcp:
    case TargetForm::Rfc2217:
    case TargetForm::Rigctld:
      return target.address ? params::kDevicePathPort : params::kInvalid;
    case TargetForm::OtherScheme:
      return params::kInvalid;
    case TargetForm::Port:
      break;
  }
  return params::ParseDevicePath(arg) ? params::kDevicePathPort
                                      : Quietly<params::ParseIntParam>(arg);
}

const std::array<Setting, 6>& Settings() {
  static const std::array<Setting, 6> settings = {{
      {'C', [](const TCommandLine& c) -> std::int64_t { return c.ComPort; }, ParsePort,
       params::kInvalid, "*** Error: Comport number invalid!", nullptr, kPortRuns},
      {'B', [](const TCommandLine& c) -> std::int64_t { return c.Baudrate; },
       Quietly<params::ParseBaudrateParam>, params::kInvalid, "*** Error: Baudrate invalid!",
       nullptr, kPortRuns},
      {'F', [](const TCommandLine& c) { return c.FreqHz; }, ExpectedFrequency, params::kInvalid,
       "*** Error: Frequency invalid!"},
      {'M', [](const TCommandLine& c) -> std::int64_t { return c.Mode; }, params::ParseModeParam,
       params::kInvalid, "*** Error: Mode invalid!"},
      {'I', [](const TCommandLine& c) -> std::int64_t { return c.Filter; },
       Quietly<params::ParseFilterParam>, params::kInvalid, "*** Error: Filter invalid!",
       FilterSendsFramingByte},
      {'R', [](const TCommandLine& c) -> std::int64_t { return c.Address; }, params::ParseAddrParam,
       params::kInvalidAddr, "*** Error: Adress or Rig invalid!", nullptr, kRadioRuns},
  }};
  return settings;
}

// Whether a setting's row is checked in a run of `kind`: a scan takes every rate unless
// -b chooses one.
bool Checked(const Setting& setting, TRunKind kind, const std::vector<std::string>& args);

constexpr std::string_view kKnownLetters = "BCDFIMRW";
constexpr const char* kNoDataModeLine = "*** Error: Data mode not supported by this radio!";
constexpr const char* kIcomAddressLine =
    "*** Error: Network address invalid! Use -c:icom://[USER@]HOST[:PORT]";
constexpr const char* kIcomRateLine =
    "*** Error: -b does not apply to icom://: the rate is the radio's own setting!";
constexpr const char* kIcomOptionsLine =
    "*** Error: --user and --password-file go with -c:icom:// only!";
constexpr const char* kRigctldModeLine = "*** Error: Mode not available through rigctld!";
constexpr const char* kRigctldSearchLine =
    "*** Error: --scan, -b:auto and -r:auto do not apply to rigctld!";
constexpr const char* kAbortLine =
    "*** Error: Error with commands, aborting, no data written to radio.";

// The last option with `letter`, or null. A later option overwrites an earlier one.
const std::string* LastOption(const std::vector<std::string>& args, char letter) {
  const auto last = std::find_if(args.rbegin(), args.rend(), [&](const std::string& arg) {
    return IsOption(arg) && Letter(arg) == letter;
  });
  return last == args.rend() ? nullptr : &*last;
}

// What the last -c names; a port where no -c is given.
Target LastTarget(const std::vector<std::string>& args) {
  const std::string* port = LastOption(args, 'C');
  return port == nullptr ? Target{} : ReadTarget(*port);
}
bool ThroughIcom(const std::vector<std::string>& args) {
  const std::string* port = LastOption(args, 'C');
  return port != nullptr && ReadTarget(*port).form == TargetForm::Icom &&
         IcomAddress(*port).has_value();
}
bool ThroughRigctld(const std::vector<std::string>& args) {
  const Target target = LastTarget(args);
  return target.form == TargetForm::Rigctld && target.address;
}
// Raw TCP, whose far end owns the rate, and rigctld, which has no line of ours: -b is
// needed only where given.
bool RateOptional(const std::vector<std::string>& args) {
  const Target target = LastTarget(args);
  return (target.form == TargetForm::Tcp || target.form == TargetForm::Rigctld) && target.address;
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
      if (ThroughIcom(args)) return false;  // the radio's own setting
      return LastOption(args, 'B') != nullptr || (kind != TRunKind::Scan && !RateOptional(args));
    case 'F':
      return !ModeOnly(args);
    case 'M':
      return !FrequencyOnly(args);
    case 'I':
      return !FrequencyOnly(args) &&
             !(LastOption(args, 'M') != nullptr && LastOption(args, 'I') == nullptr);
    case 'R':
      // rigctld knows its radio: a model named there only lets its facts be checked.
      return !(ThroughRigctld(args) && LastOption(args, 'R') == nullptr);
    default:
      return true;
  }
}

void CheckSettings(const std::vector<std::string>& args, const TCommandLine& accepted) {
  for (const Setting& setting : Settings()) {
    const std::string* last = LastOption(args, setting.letter);
    const std::int64_t expected = last == nullptr ? setting.marker : setting.parse(*last);
    Require(setting.field(accepted) == expected, "each setting comes from its last option");
  }
  // The data mode comes with the mode, the model with the address.
  const std::string* mode = LastOption(args, 'M');
  Require(accepted.DataMode == (mode != nullptr && params::ParseModeChoice(*mode).Data),
          "the data mode comes from the last -m");
  const std::string* rig = LastOption(args, 'R');
  Require(accepted.Model == (rig == nullptr ? nullptr : params::ParseRigParam(*rig).Model),
          "the model comes from the last -r");
  const std::string* port = LastOption(args, 'C');
  const Target target = LastTarget(args);
  const auto path = port == nullptr || target.form != TargetForm::Port
                        ? std::nullopt
                        : params::ParseDevicePath(*port);
  Require(accepted.DevicePath == path, "the device path comes from the last -c");
  Require(accepted.Network.has_value() == (IsNetworkForm(target.form) && target.address),
          "a radio across the network comes from the last -c, when its address is one");
  if (accepted.Network) {
    const bool as_read = SameScheme(accepted.Network->Kind(), target.form) &&
                         accepted.Network->Address == *target.address &&
                         accepted.Network->Text == target.text;
    Require(as_read, "the network form has the scheme, host, port and text of the last -c");
  }
  const bool icom = target.form == TargetForm::Icom;
  Require(accepted.Icom == (icom ? IcomAddress(*port) : std::nullopt) &&
              accepted.IcomInvalid == (icom && !accepted.Icom),
          "an icom:// address comes from the last -c, or is marked as none");
  Require(params::kDevicePaths || !accepted.DevicePath,
          "only a system with device paths takes them");
  // The long options, wherever they stand.
  Require(accepted.Long.Verify == Given(args, "--verify") &&
              accepted.Long.Trace == Given(args, "--trace") &&
              accepted.Long.Batch == (Given(args, "--batch") || Given(args, "--json")),
          "--verify, --trace and --batch are switches; --json is --batch too");
  Require(accepted.Long.Lines == ExpectedLines(args), "the lines come from the last --lines");
}

// Every argument without its "-" is ignored with a warning, in order; a bare option's
// value is none of them.
void CheckIgnoredArguments(const std::vector<std::string>& args, const TCommandLine& accepted) {
  std::vector<std::string> expected;
  for (const std::string& arg : args) {
    if (IsOption(arg)) continue;
    const std::string shown = arg.empty() ? "\"\"" : radiolink::EscapeControlBytes(arg);
    expected.push_back("Warning: " + shown + " is not an option and was ignored");
  }
  Require(accepted.Warnings == expected, "each argument that is no option gets its warning");
}

// The modes rigctld has a name for: LSB, USB, AM, CW, RTTY, FM, WFM, CW-R and RTTY-R
// (00h-08h) and DV (17h); as data modes LSB, USB, AM and FM.
bool RigctldNamesMode(std::int32_t mode, bool data) {
  if (data) return mode == 0x00 || mode == 0x01 || mode == 0x02 || mode == 0x05;
  return (mode >= 0x00 && mode <= 0x08) || mode == 0x17;
}

bool IcomOptionGiven(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& arg) {
    return std::any_of(kIcomOptionPrefixes.begin(), kIcomOptionPrefixes.end(),
                       [&](std::string_view prefix) { return HasValueAfter(arg, prefix); });
  });
}

// The rows of a radio across the network that stand between the port's and the rate's:
// an icom:// value that is no address, -b with icom://, the icom:// options without it.
// Each applies to the runs that use a port.
void ExpectIcomRows(const std::vector<std::string>& args, TRunKind kind,
                    std::vector<std::string>& expected) {
  if ((kPortRuns & KindBit(kind)) == 0) return;
  const Target target = LastTarget(args);
  const bool icom = ThroughIcom(args);
  if (target.form == TargetForm::Icom && !icom) expected.push_back(kIcomAddressLine);
  if (icom && LastOption(args, 'B') != nullptr) expected.push_back(kIcomRateLine);
  if (!icom && IcomOptionGiven(args)) expected.push_back(kIcomOptionsLine);
}

// The rows of rigctld after the data mode's: a mode it has no name for (set runs that set
// the mode), and the searches, which it does not need (runs that use a port).
void ExpectRigctldRows(const std::vector<std::string>& args, const TCommandLine& s, TRunKind kind,
                       std::vector<std::string>& expected) {
  if (!ThroughRigctld(args)) return;
  if (kind == TRunKind::Set && !FrequencyOnly(args) && s.Mode != params::kInvalid &&
      !RigctldNamesMode(radiolink::LowByte(s.Mode), s.DataMode)) {
    expected.push_back(kRigctldModeLine);
  }
  const bool searches =
      kind == TRunKind::Scan || s.Baudrate == params::kAuto || s.Address == params::kAuto;
  if ((kPortRuns & KindBit(kind)) != 0 && searches) expected.push_back(kRigctldSearchLine);
}

// The line for a frequency of a set run that the radio's CI-V frames cannot carry, where
// the radio's address is known: more than eight digits at 04h (the IC-735), ten
// elsewhere, but for the IC-905 (ACh), whose twelve are all that -f takes.
std::optional<std::string> FrequencyTooHigh(const std::vector<std::string>& args,
                                            const TCommandLine& s, TRunKind kind) {
  if (kind != TRunKind::Set || ModeOnly(args) || s.FreqHz == params::kInvalid) return {};
  if (s.Address == params::kInvalidAddr || s.Address == params::kAuto) return {};
  const std::int64_t highest = s.Address == 0x04 ? 99'999'999 : 9'999'999'999;
  if (s.Address == 0xAC || s.FreqHz <= highest) return {};
  return "*** Error: Frequency too high for this radio! Its CI-V frames carry at most " +
         radiolink::KhzText(highest) + " kHz.";
}

// A data mode asked of a named model that has none.
bool NamedModelLacksDataMode(const TCommandLine& s) {
  return s.DataMode && s.Model != nullptr && s.Model->DataMode == radiolink::TDataModeForm::None;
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
  const TRunKind kind = command_line.Long.Kind;
  for (const Setting& setting : Settings()) {
    if (setting.letter == 'B') ExpectIcomRows(args, kind, expected);
    if (Checked(setting, kind, args) && setting.Refuses(setting.field(s))) {
      expected.push_back(setting.error_line);
    }
  }
  if (const auto too_high = FrequencyTooHigh(args, s, kind)) expected.push_back(*too_high);
  if (kind == TRunKind::Set && !FrequencyOnly(args) && NamedModelLacksDataMode(s)) {
    expected.push_back(kNoDataModeLine);
  }
  ExpectRigctldRows(args, s, kind, expected);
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
  Require(s.DataMode == c.DataMode && s.Model == c.Model && s.DevicePath == c.DevicePath &&
              s.Network == c.Network,
          "the data mode, the model, the device path and the network form reach the run as read");
  Require(s.Icom.has_value() == c.Icom.has_value(), "an icom:// address reaches the run");
  if (s.Icom) {
    const std::string user = c.Icom->User.empty() && c.Long.User ? *c.Long.User : c.Icom->User;
    Require(s.Icom->Host == c.Icom->Host && s.Icom->Port == c.Icom->Port && s.Icom->User == user,
            "the icom:// address reaches the run, with --user where the address names nobody");
    Require(s.PasswordFile == c.Long.PasswordFile, "--password-file reaches an icom:// run");
  }
  Require(s.Lines == c.Long.Lines && s.Verify == c.Long.Verify && s.Trace == c.Long.Trace,
          "the long options reach the run as read");
  Require(s.Model == nullptr || s.Model->Address == s.Address, "a named model gives its address");
  if (request.Kind == TRunKind::Ports) return;
  Require(s.ComPort == c.ComPort && s.ComPort >= 0, "the run gets the port, not negative");
  if (s.Icom) {
    Require(!c.BaudrateGiven && s.Baudrate == 0, "icom://: the line tells the rate once open");
  } else {
    Require(s.Baudrate == Handed(c.Baudrate, params::kInvalid, params::kAuto),
            "the run gets the rate, or finds it");
  }
  const bool rigctld = s.Network && s.Network->Kind() == net::TTargetKind::Rigctld;
  Require(!rigctld || (request.Kind != TRunKind::Scan && c.Baudrate != params::kAuto &&
                       c.Address != params::kAuto),
          "a run through rigctld searches for nothing");
  Require(!s.Baudrate || *s.Baudrate >= 0, "an accepted rate is not negative");
  if (request.Kind == TRunKind::Scan) return;
  const auto address = Handed(c.Address, params::kInvalidAddr, params::kAuto);
  Require(s.Address == address, "the run gets the address, or finds it");
  Require(!s.Address || radiolink::IsRadioAddress(*s.Address), "an accepted address is a radio's");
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
  Require(*s.Mode == c.Mode && !radiolink::IsFramingByte(*s.Mode),
          "the run gets the mode, 00h-FBh");
  Require(!rigctld || RigctldNamesMode(*s.Mode, s.DataMode),
          "a run through rigctld sets only modes that rigctld has a name for");
  Require(!s.DataMode || *s.Mode <= 6, "a data mode has a mode of old as its base");
  Require(s.Filter == radiolink::LowByte(Handed(c.Filter, params::kInvalid, params::kNoFilter)),
          "the run gets the filter's low byte, or none");
  Require(!s.Filter || !radiolink::IsFramingByte(*s.Filter),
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
  Require(
      command_line.Warnings.size() >= parsed.Warnings.size() &&
          std::equal(parsed.Warnings.begin(), parsed.Warnings.end(), command_line.Warnings.begin()),
      "validation keeps the warnings of the loop");
  command_line.Error = parsed.Error;
  command_line.Problems = parsed.Problems;
  command_line.Warnings = parsed.Warnings;
  Require(command_line == parsed,
          "validation changes nothing but the error flag, the problems and the warnings");
  // The oracle reads the arguments as the option loop does, a bare option with its value.
  const std::vector<std::string> args = Effective(given);

  CheckSettings(args, parsed);
  CheckIgnoredArguments(args, parsed);
  CheckReport(args, parsed, request.has_value(), out.str());
  if (request) CheckRequest(parsed, *request);
  return 0;
}
