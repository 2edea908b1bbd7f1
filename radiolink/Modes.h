// The names of the CI-V mode codes, as civset reads them on its command line and civsim
// shows them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "radiolink/Ascii.h"
#include "radiolink/Codec.h"
#include "radiolink/Notation.h"

namespace radiolink {

// A mode by name: the code of the mode frame, and whether the radio's data mode goes on
// after it (USB-D is USB from the computer's audio).
struct TModeName {
  std::string_view Name;
  std::uint8_t Code;
  bool Data;
};

inline constexpr std::array<TModeName, 14> ModeNames = {{
    {"LSB", kModeLsb, false},
    {"USB", kModeUsb, false},
    {"AM", kModeAm, false},
    {"CW", kModeCw, false},
    {"RTTY", kModeRtty, false},
    {"FM", kModeFm, false},
    {"WFM", kModeWfm, false},
    {"CW-R", kModeCwR, false},
    {"RTTY-R", kModeRttyR, false},
    {"DV", kModeDv, false},
    {"LSB-D", kModeLsb, true},
    {"USB-D", kModeUsb, true},
    {"AM-D", kModeAm, true},
    {"FM-D", kModeFm, true},
}};

// The mode whose whole name equals `name` but for the case of ASCII letters, or null.
constexpr const TModeName* FindModeName(std::string_view name) {
  for (const TModeName& mode : ModeNames) {
    if (EqualIgnoringAsciiCase(mode.Name, name)) return &mode;
  }
  return nullptr;
}

// Hamlib's names (rigctl's) of modes that are named otherwise here: its packet modes are
// the data modes.
struct TModeAlias {
  std::string_view Alias;
  std::string_view Name;  // in ModeNames
};
inline constexpr std::array<TModeAlias, 4> HamlibModeAliases = {{
    {"PKTLSB", "LSB-D"},
    {"PKTUSB", "USB-D"},
    {"PKTAM", "AM-D"},
    {"PKTFM", "FM-D"},
}};

// The mode of a name of ModeNames or of HamlibModeAliases, ASCII case ignored, or null.
constexpr const TModeName* FindModeByAnyName(std::string_view name) {
  if (const TModeName* mode = FindModeName(name)) return mode;
  for (const TModeAlias& alias : HamlibModeAliases) {
    if (EqualIgnoringAsciiCase(alias.Alias, name)) return FindModeName(alias.Name);
  }
  return nullptr;
}

// Every name of ModeNames, in its order, one space between two.
inline std::string ModeNameList() {
  std::string list;
  for (const TModeName& mode : ModeNames) {
    if (!list.empty()) list += ' ';
    list += mode.Name;
  }
  return list;
}

// The name of a mode code without data mode ("USB"), or empty for a code without one.
constexpr std::string_view ModeCodeName(std::uint8_t code) {
  for (const TModeName& mode : ModeNames) {
    if (mode.Code == code && !mode.Data) return mode.Name;
  }
  return {};
}

// Whether the mode of `code` has a data variant (LSB, USB, AM, FM: LSB-D ...): a radio
// with data modes may be in it with its data mode on.
constexpr bool HasDataVariant(std::uint8_t code) {
  for (const TModeName& mode : ModeNames) {
    if (mode.Code == code && mode.Data) return true;
  }
  return false;
}

// A mode as civset shows it: its name ("USB"), with "-D" when the data mode is on
// ("USB-D"); a code without a name as "$" and two hex digits ("$12").
inline std::string ModeText(std::uint8_t code, bool data) {
  const std::string_view name = ModeCodeName(code);
  std::string text = name.empty() ? DollarHex(code) : std::string(name);
  if (data) text += "-D";
  return text;
}

}  // namespace radiolink
