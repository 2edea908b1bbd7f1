#include "frontend/params.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <regex>
#include <system_error>

#include "radiolink/Ascii.h"
#include "radiolink/Codec.h"
#include "radiolink/Modes.h"
#include "radiolink/Notation.h"

namespace params {

namespace {

// ParseRigParam rejects a value shorter than this before any lookup, so "$5" or a two-letter name
// gives the invalid address.
constexpr std::size_t kMinAddrTextLength = 3;
// -m:$hh: exactly two hex digits; the bytes that frame CI-V traffic are no mode codes.
constexpr std::size_t kHexModeLength = 3;
constexpr std::string_view kNoFilterValue = "none";
constexpr std::string_view kAutoValue = "auto";

// Digits of the trailing number; the leftmost match is the longest run at the end.
const char* const kTrailingNumberPattern = R"(\d+$)";

// Unlike ValueOfColonForm, a text without a colon is returned whole: "-r:$5E" gives "$5E",
// "IC7300" stays "IC7300".
std::string_view TextAfterFirstColon(std::string_view text) {
  const auto colon = text.find(':');
  return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

// The text after the first colon, or none without a colon.
std::optional<std::string_view> ValueOfColonForm(std::string_view text) {
  // An empty value ("-m:") is kept apart from a missing colon, so callers can tell the two cases
  // apart.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return text.substr(colon + 1);
}

// "$hh" to its mode code (-1 for FCh-FFh); none for any other text.
std::optional<std::int32_t> HexModeCode(std::string_view value) {
  if (value.size() != kHexModeLength || value.front() != '$') return std::nullopt;
  const auto code = radiolink::ConvertNumber(value);
  if (!code) return std::nullopt;
  // A framing byte gives kInvalid as a value, not none, so ParseModeChoice returns it as a by-code
  // choice instead of falling through to the mode letter.
  return radiolink::IsFramingByte(radiolink::LowByte(*code)) ? kInvalid : *code;
}

// The mode letters of old and their codes.
struct TModeLetter {
  char Letter;
  std::uint8_t Code;
};
constexpr std::array<TModeLetter, 7> kModeLetters = {{
    {'L', radiolink::kModeLsb},
    {'U', radiolink::kModeUsb},
    {'A', radiolink::kModeAm},
    {'C', radiolink::kModeCw},
    {'R', radiolink::kModeRtty},
    {'F', radiolink::kModeFm},
    {'W', radiolink::kModeWfm},
}};

// The one letter right after the first colon.
std::int32_t ModeLetterCode(const std::string& text) {
  // The added blank gives a colon at the very end a character to read; the blank matches no
  // letter, so "-m:" gives kInvalid.
  const std::string padded = text + ' ';
  const auto colon = padded.find(':');
  if (colon == std::string::npos) return kInvalid;
  // Only this one character counts, so "-m:usbd" reads as 'U'.
  const char letter = radiolink::AsciiUpper(padded[colon + 1]);
  for (const TModeLetter& mode : kModeLetters) {
    if (mode.Letter == letter) return mode.Code;
  }
  return kInvalid;
}

// Anything but a directory counts as an existing file.
bool FileExists(const std::string& name) {
  // The error_code overload turns a missing or unreadable path into false instead of an exception.
  std::error_code error;
  const auto status = std::filesystem::status(name, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// A frequency unit: how many Hz it stands for, and how many decimals give 1 Hz. A number
// without a unit is in kHz.
struct TFreqUnit {
  std::string_view Name;
  std::int64_t Hz;
  std::size_t Decimals;
};
// Names are compared ignoring ASCII case, so "m" is MHz and "hz" is Hz. The empty name makes a
// bare number kHz.
constexpr std::array<TFreqUnit, 8> kFreqUnits = {{
    {"", 1000, 3},
    {"Hz", 1, 0},
    {"k", 1000, 3},
    {"kHz", 1000, 3},
    {"M", 1000000, 6},
    {"MHz", 1000000, 6},
    {"G", 1000000000, 9},
    {"GHz", 1000000000, 9},
}};

bool IsAsciiLetter(char c) {
  return radiolink::AsciiUpper(c) >= 'A' && radiolink::AsciiUpper(c) <= 'Z';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), IsDigit);
}

// The value of -f: the text after the first colon, or after the option's two characters
// ("-f14195", which was always read so).
std::string_view FreqValue(std::string_view text) {
  if (const auto value = ValueOfColonForm(text)) return *value;
  // The min keeps substr in range for a text shorter than two characters.
  return text.substr(std::min<std::size_t>(text.size(), 2));
}

// "14.074M", "14195.5": digits, optionally a point and up to as many decimals as the unit
// has, then the unit (none: kHz), to Hz; -1 for any other text and for a value above
// kMaxFreqHz.
std::int64_t FreqAsTyped(std::string_view value) {
  std::size_t unit_at = value.size();
  while (unit_at > 0 && IsAsciiLetter(value[unit_at - 1])) --unit_at;
  const std::string_view number = value.substr(0, unit_at);
  const std::string_view unit_name = value.substr(unit_at);
  const auto unit = std::find_if(kFreqUnits.begin(), kFreqUnits.end(), [&](const TFreqUnit& u) {
    return radiolink::EqualIgnoringAsciiCase(u.Name, unit_name);
  });
  if (unit == kFreqUnits.end()) return kInvalid;
  const auto point = number.find('.');
  const std::string_view whole = number.substr(0, point);
  // Without a point, the whole number part is the integer and there are no decimals. "14195." has
  // empty decimals and reads as 14195.000 kHz.
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view{} : number.substr(point + 1);
  // A second point, a comma, a sign, a blank or an exponent is no digit.
  if (whole.empty() || !AllDigits(whole) || !AllDigits(decimals)) return kInvalid;
  // A point is refused for Hz even with no decimals after it.
  if (point != std::string_view::npos && unit->Decimals == 0) return kInvalid;
  // Seven decimals with M ("14.0740001M") would be finer than 1 Hz.
  if (decimals.size() > unit->Decimals) return kInvalid;
  std::int64_t hz = 0;
  for (const char digit : whole) {
    hz = hz * 10 + (digit - '0');
    // Keeping hz at or below kMaxFreqHz / unit->Hz means neither hz * 10 on the next digit nor the
    // multiplication below can overflow int64.
    if (hz > kMaxFreqHz / unit->Hz) return kInvalid;  // leading zeros cost nothing
  }
  hz *= unit->Hz;
  // Each decimal takes a place ten times smaller. For "14.074M": 14 * 1000000, then places 100000,
  // 10000 and 1000 add 0 + 70000 + 4000, giving 14074000. The decimal-count check above keeps
  // place at least 1.
  std::int64_t place = unit->Hz;
  for (const char digit : decimals) {
    place /= 10;
    hz += (digit - '0') * place;
  }
  // The decimals can still lift a whole part at the limit above kMaxFreqHz.
  return hz > kMaxFreqHz ? kInvalid : hz;
}

// The value after the colon is `word`, ASCII case ignored.
bool ValueIs(const std::string& text, std::string_view word) {
  // Without a colon there is no value to compare, so "-bauto" is not "auto".
  const auto value = ValueOfColonForm(text);
  return value && radiolink::EqualIgnoringAsciiCase(*value, word);
}

}  // namespace

TRegexSearch SearchIgnoringCase(const std::string& pattern, const std::string& text,
                                std::size_t max_length) {
  TRegexSearch result;
  // A text that is too long returns no match, with Failed left false.
  if (text.size() > max_length) return result;
  try {
    // The engine is built on every call. A malformed pattern, or a search that the library aborts,
    // throws regex_error and is reported in the result.
    const std::regex engine(pattern, std::regex::ECMAScript | std::regex::icase);
    std::smatch match;
    if (std::regex_search(text, match, engine)) result.Match = match.str(0);
  } catch (const std::regex_error& error) {
    result.Failed = true;
    result.ErrorNumber = static_cast<int>(error.code());
    result.ErrorText = error.what();
  }
  return result;
}

std::int32_t ParseIntParam(const std::string& text, std::ostream& out) {
  // The pattern takes the digits at the end: "-c:COM12" gives "12", while "-b:9600x" finds nothing
  // and gives kInvalid.
  const auto search = SearchIgnoringCase(kTrailingNumberPattern, text);
  if (search.Failed) {
    out << "*** Error in RegEx!" << search.ErrorNumber << '\n' << search.ErrorText << '\n';
    return kInvalid;
  }
  if (!search.Match) return kInvalid;
  return radiolink::ConvertNumber(*search.Match).value_or(kInvalid);
}

std::int64_t ParseFreqParam(const std::string& text) {
  // No regex runs here, but the length limit is applied the same way as in the searching parsers.
  if (text.size() > kMaxSearchLength) return kInvalid;
  return FreqAsTyped(FreqValue(text));
}

TModeChoice ParseModeChoice(const std::string& text) {
  const auto value = ValueOfColonForm(text);
  if (value) {
    // Precedence: a full mode name first, then "$hh", then the first letter. So a name that begins
    // with a mode letter is read as the name.
    if (const radiolink::TModeName* named = radiolink::FindModeByAnyName(*value)) {
      return {named->Code, named->Data};
    }
    if (const auto code = HexModeCode(*value)) return {.Code = *code, .ByCode = true};
  }
  const std::int32_t code = ModeLetterCode(text);
  // ByFirstLetter only flags a successful letter reading of a value with more than one character,
  // such as "-m:Ux".
  return {.Code = code, .ByFirstLetter = code != kInvalid && value && value->size() > 1};
}

std::int32_t ParseModeParam(const std::string& text) {
  return ParseModeChoice(text).Code;
}

std::int32_t ParseFilterParam(const std::string& text, std::ostream& out) {
  // The word is tested first, so "none" never reaches the number search.
  if (ValueIs(text, kNoFilterValue)) return kNoFilter;
  return ParseIntParam(text, out);
}

std::int32_t ParseBaudrateParam(const std::string& text, std::ostream& out) {
  if (ValueIs(text, kAutoValue)) return kAuto;
  return ParseIntParam(text, out);
}

TRigChoice ParseRigParam(const std::string& text) {
  if (ValueIs(text, kAutoValue)) return {kAuto, nullptr};
  const std::string_view value = TextAfterFirstColon(text);
  // The default-constructed choice carries kInvalidAddr and no model.
  if (value.size() < kMinAddrTextLength) return {};
  if (value.front() != '$') {
    const radiolink::TRigModel* model = radiolink::FindRigModel(value);
    // The row "Unknown" carries the invalid address: it names no radio.
    if (model == nullptr || model->Address == kInvalidAddr) return {};
    return {model->Address, model};
  }
  const auto address = radiolink::ConvertNumber(value);
  // The address must lie within kFirstRadioAddr to kLastRadioAddr inclusive.
  if (!address || *address < radiolink::kFirstRadioAddr || *address > radiolink::kLastRadioAddr)
    return {};
  return {*address, nullptr};
}

std::int32_t ParseAddrParam(const std::string& text) {
  return ParseRigParam(text).Address;
}

std::optional<std::string> ParseDevicePath(const std::string& text) {
  const auto value = ValueOfColonForm(text);
  // Where kDevicePaths is false this always gives none, so a path falls through to the port-number
  // reading.
  if (!kDevicePaths || !value || !value->starts_with('/')) return std::nullopt;
  return std::string(*value);
}

std::optional<frontend::TIcomTarget> ParseIcomTarget(const std::string& text, bool& invalid) {
  invalid = false;
  constexpr std::string_view kScheme = "icom://";
  const auto value = ValueOfColonForm(text);
  if (!value || value->size() < kScheme.size() ||
      !radiolink::EqualIgnoringAsciiCase(value->substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  std::string_view rest = value->substr(kScheme.size());
  frontend::TIcomTarget target;
  // Once the scheme is seen, every early return below leaves invalid set. Only success clears it
  // again.
  invalid = true;
  // The last '@' splits the user from the host. Any earlier '@', or a ':' (a password), stays in
  // the user part and rejects the value.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
    target.User = std::string(rest.substr(0, at));
    rest.remove_prefix(at + 1);
    if (target.User.empty() || target.User.find_first_of(":@") != std::string::npos) {
      return std::nullopt;
    }
  }
  std::string_view port;
  // Brackets hold an IPv6 host. After ']' there must be nothing or ':' with a port: "[::1]:" and
  // "[::1]x" are refused.
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    target.Host = std::string(rest.substr(1, close - 1));
    rest.remove_prefix(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
    if (!rest.empty()) port = rest.substr(1);
    if (!rest.empty() && port.empty()) return std::nullopt;
  } else {
    // The first colon splits host and port, so "a:b:c" gets port "b:c" and fails the digit test.
    const auto colon = rest.find(':');
    target.Host = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
  }
  const bool host_ok =
      !target.Host.empty() && std::all_of(target.Host.begin(), target.Host.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' ||
               ch == ':' || ch == '_';
      });
  if (!host_ok) return std::nullopt;
  if (!port.empty()) {
    // Five digits at most keeps stoi in range. Leading zeros are accepted ("00080" is port 80),
    // and 0 is refused.
    if (port.size() > 5 || !AllDigits(port)) return std::nullopt;
    const int number = std::stoi(std::string(port));
    if (number < 1 || number > 65535) return std::nullopt;
    target.Port = static_cast<std::uint16_t>(number);
  }
  invalid = false;
  return target;
}

TPortChoice ParsePortParam(const std::string& text, std::ostream& out) {
  bool icom_invalid = false;
  if (auto icom = ParseIcomTarget(text, icom_invalid)) {
    return {kDevicePathPort, std::nullopt, std::nullopt, std::move(icom), false};
  }
  if (icom_invalid) return {kDevicePathPort, std::nullopt, std::nullopt, std::nullopt, true};
  if (const auto value = ValueOfColonForm(text); value && net::LooksLikeNetTarget(*value)) {
    auto target = net::ParseNetTarget(*value);
    if (!target) return {kInvalid, std::nullopt, std::nullopt, std::nullopt, false};
    return {kDevicePathPort, std::nullopt, std::move(target), std::nullopt, false};
  }
  if (auto path = ParseDevicePath(text)) {
    return {kDevicePathPort, std::move(path), std::nullopt, std::nullopt, false};
  }
  return {ParseIntParam(text, out), std::nullopt, std::nullopt, std::nullopt, false};
}

std::optional<std::string> DevicePathMeant(const std::string& text) {
  const auto value = ValueOfColonForm(text);
  if (!kDevicePaths || !value || value->empty() || net::LooksLikeNetTarget(*value) ||
      !IsAsciiLetter(value->front()) || !std::isdigit(static_cast<unsigned char>(value->back()))) {
    return std::nullopt;
  }
  constexpr std::string_view kCom = "COM";
  const bool com_form = value->size() > kCom.size() &&
                        radiolink::EqualIgnoringAsciiCase(value->substr(0, kCom.size()), kCom) &&
                        AllDigits(value->substr(kCom.size()));
  if (com_form) return std::nullopt;
  return std::string("/dev/") + std::string(*value);
}

namespace {
struct TLinesValue {
  std::string_view Name;
  serial::eRaisedLines Lines;
};
constexpr std::array<TLinesValue, 4> kLinesValues = {{
    {"both", serial::rlBoth},
    {"dtr", serial::rlDTR},
    {"rts", serial::rlRTS},
    {"none", serial::rlNone},
}};
}  // namespace

std::optional<serial::eRaisedLines> ParseLinesValue(std::string_view value) {
  for (const TLinesValue& lines : kLinesValues) {
    // The match is exact and case-sensitive, unlike the colon words above.
    if (value == lines.Name) return lines.Lines;
  }
  return std::nullopt;
}

std::string_view LinesName(serial::eRaisedLines lines) {
  for (const TLinesValue& value : kLinesValues) {
    if (value.Lines == lines) return value.Name;
  }
  // A value missing from kLinesValues gives an empty name.
  return {};
}

std::string ValueAfterColon(const std::string& text, bool must_exist) {
  std::string value(TextAfterFirstColon(text));
  // An empty value is returned as it is, even when must_exist is set.
  if (must_exist && !value.empty() && !FileExists(value)) value.clear();
  return value;
}

void SplitAt(std::string& text, std::string_view delimiter, std::string& head) {
  const auto at = text.find(delimiter);
  if (at == std::string::npos) {
    // The moved-from string is in an unspecified state, so it is cleared explicitly. For "a,b"
    // with ",", head gets "a" and text keeps "b".
    head = std::move(text);
    text.clear();
    return;
  }
  head = text.substr(0, at);
  text.erase(0, at + delimiter.size());
}

}  // namespace params
