// The option loop and the validation over arbitrary argument lists.
//
// Input: the arguments, one per line. What the loop and validation print, and the
// settings they accept, must agree with each other and with the value parsers.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/options.h"
#include "frontend/params.h"
#include "fuzz/Require.h"
#include "radiolink/Ascii.h"

namespace {

using frontend::RunSettings;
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

// The radio link sends a value's low byte; FCh-FFh would frame CI-V traffic.
bool SendsFramingByte(std::int32_t value) {
  return (value & 0xFF) >= 0xFC;
}

// -i:none sends no filter byte at all.
bool FilterSendsFramingByte(std::int32_t filter) {
  return filter != params::kNoFilter && SendsFramingByte(filter);
}

// One validated setting: its option letter, where the loop keeps it, how the option's
// value is parsed, its invalid marker, the line that reports it and whether values
// other than the marker are refused too.
struct Setting {
  char letter;
  std::int32_t RunSettings::*field;
  std::function<std::int32_t(const std::string&)> parse;
  std::int32_t marker;
  const char* error_line;
  bool (*also_refused)(std::int32_t) = nullptr;

  bool Refuses(std::int32_t value) const {
    return value == marker || (also_refused != nullptr && also_refused(value));
  }
};

// The searching parsers report a failing engine on a stream; none fails with fixed patterns.
std::int32_t ParseInt(const std::string& arg) {
  std::ostringstream errors;
  return params::ParseIntParam(arg, errors);
}
std::int32_t ParseFreq(const std::string& arg) {
  std::ostringstream errors;
  return params::ParseFreqParam(arg, errors);
}
std::int32_t ParseFilter(const std::string& arg) {
  std::ostringstream errors;
  return params::ParseFilterParam(arg, errors);
}

const std::array<Setting, 6>& Settings() {
  static const std::array<Setting, 6> settings = {{
      {'C', &RunSettings::ComPort, ParseInt, params::kInvalid,
       "*** Error: Comport number invalid!"},
      {'B', &RunSettings::Baudrate, ParseInt, params::kInvalid, "*** Error: Baudrate invalid!"},
      {'F', &RunSettings::FreqHz, ParseFreq, params::kInvalid, "*** Error: Frequency invalid!"},
      {'M', &RunSettings::Mode, params::ParseModeParam, params::kInvalid,
       "*** Error: Mode invalid!"},
      {'I', &RunSettings::Filter, ParseFilter, params::kInvalid, "*** Error: Filter invalid!",
       FilterSendsFramingByte},
      {'R', &RunSettings::Address, params::ParseAddrParam, params::kInvalidAddr,
       "*** Error: Adress or Rig invalid!"},
  }};
  return settings;
}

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

void CheckSettings(const std::vector<std::string>& args, const RunSettings& accepted) {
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
}

// A data mode asked of a named model that has none.
bool DataModeUnsupported(const RunSettings& s) {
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

void CheckReport(const std::vector<std::string>& args, const frontend::TCommandLine& command_line,
                 bool valid, const std::string& output) {
  std::vector<std::string> lines;
  Require(WholeLines(output, lines), "the output consists of whole lines");

  // First the unknown options, in the order given...
  std::vector<std::string> expected;
  for (const std::string& arg : args) {
    if (IsOption(arg) && kKnownLetters.find(Letter(arg)) == std::string_view::npos) {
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
  const RunSettings& s = command_line.Settings;
  for (const Setting& setting : Settings()) {
    if (setting.Refuses(s.*setting.field)) expected.push_back(setting.error_line);
  }
  if (DataModeUnsupported(s)) expected.push_back(kNoDataModeLine);
  if (!expected.empty()) expected.push_back(kAbortLine);
  Require(lines == expected, "each problem is reported once, in the fixed order, then the abort");
  Require(valid == lines.empty(), "a run goes ahead exactly when nothing was reported");
}

void CheckAcceptedRanges(const RunSettings& s) {
  Require(s.ComPort >= 0 && s.Baudrate >= 0 && s.FreqHz >= 0, "accepted numbers are not negative");
  Require(s.Filter >= 0 || s.Filter == params::kNoFilter, "an accepted filter is a number or none");
  Require(s.Mode >= 0 && s.Mode <= 0xFB, "an accepted mode is a code of 00h-FBh");
  Require(!s.DataMode || s.Mode <= 6, "a data mode has a mode of old as its base");
  Require(!FilterSendsFramingByte(s.Filter), "an accepted filter sends no CI-V framing byte");
  Require(s.Address >= 0x01 && s.Address <= 0xDF, "an accepted address is a radio address");
  Require(s.Model == nullptr || s.Model->Address == s.Address, "a named model gives its address");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> args =
      SplitLines(std::string_view(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  frontend::TCommandLine command_line = frontend::ParseOptions(args, out);
  const RunSettings parsed = command_line.Settings;
  const bool valid = frontend::ValidateOptions(command_line, out);
  Require(command_line.Settings == parsed, "validation does not change the settings");

  CheckSettings(args, parsed);
  CheckReport(args, command_line, valid, out.str());
  if (valid) CheckAcceptedRanges(parsed);
  return 0;
}
