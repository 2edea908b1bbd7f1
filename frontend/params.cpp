#include "frontend/params.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <limits>
#include <ostream>
#include <regex>
#include <system_error>

#include "radiolink/Ascii.h"
#include "radiolink/Codec.h"
#include "radiolink/Modes.h"
#include "radiolink/Notation.h"

namespace params {

namespace {

constexpr std::int64_t kMaxValue = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kFractionDigits = 3;  // decimals of a kHz: .1 = 100 Hz, .234 = 234 Hz
constexpr std::size_t kMinAddrTextLength = 3;
// -m:$hh: exactly two hex digits; the bytes that frame CI-V traffic are no mode codes.
constexpr std::size_t kHexModeLength = 3;
constexpr std::string_view kNoFilterValue = "none";
constexpr std::string_view kAutoValue = "auto";

// Digits of the trailing number; the leftmost match is the longest run at the end.
const char* const kTrailingNumberPattern = R"(\d+$)";
// Digits, any one character (the decimal point where it is one), up to three digits, at
// the end. The leftmost match is the longest suffix of that shape.
const char* const kFrequencyPattern = R"(\d+?.\d{0,3}$)";
// What a frequency without a point gets before the search.
constexpr std::string_view kNoDecimals = ".000";

std::string_view TextAfterFirstColon(std::string_view text) {
  const auto colon = text.find(':');
  return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

// The text after the first colon, or none without a colon.
std::optional<std::string_view> ValueOfColonForm(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return text.substr(colon + 1);
}

// "$hh" to its mode code (-1 for FCh-FFh); none for any other text.
std::optional<std::int32_t> HexModeCode(std::string_view value) {
  if (value.size() != kHexModeLength || value.front() != '$') return std::nullopt;
  const auto code = radiolink::ConvertNumber(value);
  if (!code) return std::nullopt;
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
  const std::string padded = text + ' ';
  const auto colon = padded.find(':');
  if (colon == std::string::npos) return kInvalid;
  const char letter = radiolink::AsciiUpper(padded[colon + 1]);
  for (const TModeLetter& mode : kModeLetters) {
    if (mode.Letter == letter) return mode.Code;
  }
  return kInvalid;
}

// Anything but a directory counts as an existing file.
bool FileExists(const std::string& name) {
  std::error_code error;
  const auto status = std::filesystem::status(name, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// The kHz head times 1000 plus the fraction scaled to Hz; -1 when either part does not
// convert or the sum does not fit.
std::int32_t KhzToHz(std::string_view head, std::string fraction) {
  const auto khz = radiolink::ConvertNumber(head);
  if (!khz) return kInvalid;
  fraction.resize(kFractionDigits, '0');
  const auto hz_part = radiolink::ConvertNumber(fraction);
  if (!hz_part) return kInvalid;
  const std::int64_t hz = std::int64_t{*khz} * radiolink::kHzPerKhz + *hz_part;
  return hz > kMaxValue ? kInvalid : static_cast<std::int32_t>(hz);
}

// A frequency unit: how many Hz it stands for, and how many decimals give 1 Hz.
struct TFreqUnit {
  std::string_view Name;
  std::int64_t Hz;
  std::size_t Decimals;
};
constexpr std::array<TFreqUnit, 7> kFreqUnits = {{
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

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "14.074M": the number before the unit, read in the unit's decimals; -1 for anything else.
std::int32_t FreqWithUnit(std::string_view value) {
  const auto unit_at =
      value.find_last_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  const std::string_view number =
      value.substr(0, unit_at == std::string_view::npos ? 0 : unit_at + 1);
  const std::string_view unit_name = value.substr(number.size());
  const auto unit = std::find_if(kFreqUnits.begin(), kFreqUnits.end(), [&](const TFreqUnit& u) {
    return radiolink::EqualIgnoringAsciiCase(u.Name, unit_name);
  });
  if (unit == kFreqUnits.end()) return kInvalid;
  const auto point = number.find('.');
  const std::string_view whole = number.substr(0, point);
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view{} : number.substr(point + 1);
  // Eleven digits already pass 2147483647 Hz in any unit.
  constexpr std::size_t kMostDigits = 10;
  if (whole.empty() || whole.size() > kMostDigits || !AllDigits(whole) || !AllDigits(decimals)) {
    return kInvalid;
  }
  if (point != std::string_view::npos && unit->Decimals == 0) return kInvalid;
  if (decimals.size() > unit->Decimals) return kInvalid;
  std::int64_t hz = std::stoll(std::string(whole)) * unit->Hz;
  std::int64_t place = unit->Hz;
  for (const char digit : decimals) {
    place /= 10;
    hz += (digit - '0') * place;
  }
  return hz > kMaxValue ? kInvalid : static_cast<std::int32_t>(hz);
}

// The value after the colon is `word`, ASCII case ignored.
bool ValueIs(const std::string& text, std::string_view word) {
  const auto value = ValueOfColonForm(text);
  return value && radiolink::EqualIgnoringAsciiCase(*value, word);
}

}  // namespace

TRegexSearch SearchIgnoringCase(const std::string& pattern, const std::string& text,
                                std::size_t max_length) {
  TRegexSearch result;
  if (text.size() > max_length) return result;
  try {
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
  const auto search = SearchIgnoringCase(kTrailingNumberPattern, text);
  if (search.Failed) {
    out << "*** Error in RegEx!" << search.ErrorNumber << '\n' << search.ErrorText << '\n';
    return kInvalid;
  }
  if (!search.Match) return kInvalid;
  return radiolink::ConvertNumber(*search.Match).value_or(kInvalid);
}

std::int32_t ParseFreqParam(const std::string& text, std::ostream& out) {
  // The length limit is the argument's as given, not counting the point and decimals
  // added here.
  if (text.size() > kMaxSearchLength) return kInvalid;
  // No kHz value ends in a letter: such a value has a unit.
  if (const auto value = ValueOfColonForm(text);
      value && !value->empty() && IsAsciiLetter(value->back())) {
    return FreqWithUnit(*value);
  }
  std::string subject = text;
  if (subject.find('.') == std::string::npos) subject += kNoDecimals;
  const auto search =
      SearchIgnoringCase(kFrequencyPattern, subject, kMaxSearchLength + kNoDecimals.size());
  if (search.Failed) {
    out << "*** Error in RegEx!\n";
    return kInvalid;
  }
  // A match whose one free character is not the point is not a frequency.
  if (!search.Match || search.Match->find('.') == std::string::npos) return kInvalid;
  std::string fraction = *search.Match;
  std::string head;
  SplitAt(fraction, ".", head);
  return KhzToHz(head, fraction);
}

TModeChoice ParseModeChoice(const std::string& text) {
  const auto value = ValueOfColonForm(text);
  if (value) {
    if (const radiolink::TModeName* named = radiolink::FindModeByAnyName(*value)) {
      return {named->Code, named->Data};
    }
    if (const auto code = HexModeCode(*value)) return {.Code = *code, .ByCode = true};
  }
  const std::int32_t code = ModeLetterCode(text);
  return {.Code = code, .ByFirstLetter = code != kInvalid && value && value->size() > 1};
}

std::int32_t ParseModeParam(const std::string& text) {
  return ParseModeChoice(text).Code;
}

std::int32_t ParseFilterParam(const std::string& text, std::ostream& out) {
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
  if (value.size() < kMinAddrTextLength) return {};
  if (value.front() != '$') {
    const radiolink::TRigModel* model = radiolink::FindRigModel(value);
    // The row "Unknown" carries the invalid address: it names no radio.
    if (model == nullptr || model->Address == kInvalidAddr) return {};
    return {model->Address, model};
  }
  const auto address = radiolink::ConvertNumber(value);
  if (!address || *address < radiolink::kFirstRadioAddr || *address > radiolink::kLastRadioAddr)
    return {};
  return {*address, nullptr};
}

std::int32_t ParseAddrParam(const std::string& text) {
  return ParseRigParam(text).Address;
}

std::optional<std::string> ParseDevicePath(const std::string& text) {
  const auto value = ValueOfColonForm(text);
  if (!kDevicePaths || !value || !value->starts_with('/')) return std::nullopt;
  return std::string(*value);
}

TPortChoice ParsePortParam(const std::string& text, std::ostream& out) {
  if (const auto value = ValueOfColonForm(text); value && net::LooksLikeNetTarget(*value)) {
    if (auto target = net::ParseNetTarget(*value)) {
      return {kDevicePathPort, std::nullopt, std::move(target), nullptr};
    }
    const net::TScheme* scheme = net::SchemeOf(*value);
    if (scheme != nullptr && !scheme->Form.empty()) {
      return {kDevicePathPort, std::nullopt, std::nullopt, scheme};
    }
    return {kInvalid, std::nullopt, std::nullopt, nullptr};
  }
  if (auto path = ParseDevicePath(text)) {
    return {kDevicePathPort, std::move(path), std::nullopt, nullptr};
  }
  return {ParseIntParam(text, out), std::nullopt, std::nullopt, nullptr};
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
    if (value == lines.Name) return lines.Lines;
  }
  return std::nullopt;
}

std::string_view LinesName(serial::eRaisedLines lines) {
  for (const TLinesValue& value : kLinesValues) {
    if (value.Lines == lines) return value.Name;
  }
  return {};
}

std::string ValueAfterColon(const std::string& text, bool must_exist) {
  std::string value(TextAfterFirstColon(text));
  if (must_exist && !value.empty() && !FileExists(value)) value.clear();
  return value;
}

void SplitAt(std::string& text, std::string_view delimiter, std::string& head) {
  const auto at = text.find(delimiter);
  if (at == std::string::npos) {
    head = std::move(text);
    text.clear();
    return;
  }
  head = text.substr(0, at);
  text.erase(0, at + delimiter.size());
}

}  // namespace params
