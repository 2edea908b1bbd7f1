// Parsers for the values of command-line options.
//
// Each parser takes the whole argument, option prefix included ("-f:14195"), and returns
// the value or the invalid marker the validation tests for: -1, or 255 for an address.
// The markers go no further than validation (options.h), which hands the run typed values
// (run_request.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/run_request.h"
#include "net/Target.h"
#include "radiolink/RigModels.h"
#include "serial/RaisedLines.h"

namespace params {

inline constexpr std::int32_t kInvalid = -1;
// 255, which is also what the model lookup gives for a name it does not know.
inline constexpr std::int32_t kInvalidAddr = radiolink::kNoRigAddress;
// The filter of -i:none: the mode frame goes without a filter byte.
inline constexpr std::int32_t kNoFilter = -2;
// The baud rate of -b:auto and the address of -r:auto: the run finds them by probing.
inline constexpr std::int32_t kAuto = -3;

// Whether -c may name a device by its path: on POSIX systems, where serial devices are
// files such as /dev/ttyUSB0 (the build says so).
#if !defined(CIVSET_DEVICE_PATHS)
#error "CIVSET_DEVICE_PATHS must say whether -c takes device paths (1) or not (0)"
#endif
inline constexpr bool kDevicePaths = CIVSET_DEVICE_PATHS != 0;
// The port number of a run whose -c named a device by its path.
inline constexpr std::int32_t kDevicePathPort = 0;

// A regular-expression search as the searching parser runs it: ECMAScript, letters
// matched without regard to case, leftmost match. A failing engine (a malformed
// pattern) is reported here instead of being thrown. A text longer than `max_length`
// never matches: the engine recurses once per character and would overflow the stack on
// a long command-line argument.
inline constexpr std::size_t kMaxSearchLength = 256;
struct TRegexSearch {
  std::optional<std::string> Match;
  bool Failed = false;
  int ErrorNumber = 0;
  std::string ErrorText;
};
TRegexSearch SearchIgnoringCase(const std::string& pattern, const std::string& text,
                                std::size_t max_length = kMaxSearchLength);

// The searching parser (the trailing number) writes its "*** Error in RegEx!" lines to
// `out` when the engine fails. Arguments longer than kMaxSearchLength characters are
// invalid.

// The number formed by the trailing decimal digits, or -1.
std::int32_t ParseIntParam(const std::string& text, std::ostream& out);
// The most Hz -f takes: what twelve BCD digits carry, the widest form a radio takes.
inline constexpr std::int64_t kMaxFreqHz = 999'999'999'999;
// The value of -f (after the colon; after "-f" without one) as it is typed, to Hz, or -1:
// a decimal number in kHz, optionally a point and up to three decimals of a kHz (.1 =
// 100 Hz, .05 = 50 Hz; a point without decimals reads as .000): -f:14195, -f:1835.234.
// Or a number with a unit, ASCII case ignored, with decimals down to 1 Hz (Hz none, k/kHz
// up to 3, M/MHz up to 6, G/GHz up to 9): -f:14.074M, -f:10.3681G, -f:14074000Hz.
// Anything else is invalid: a comma or a second point, a sign, an exponent, blanks, a
// hex prefix, more decimals, no digits before the point, and values above kMaxFreqHz.
// Arguments longer than kMaxSearchLength characters are invalid too.
std::int64_t ParseFreqParam(const std::string& text);
// A mode as -m gives it: the code of the mode frame (or -1), whether the radio's data
// mode goes on after it, whether it was given by its code ("$hh"), and whether a value of
// more than one character was read by its first letter alone (-m:usbd is USB), which the
// user may not have meant.
struct TModeChoice {
  std::int32_t Code = kInvalid;
  bool Data = false;
  bool ByCode = false;
  bool ByFirstLetter = false;
};
// After the colon: a mode name (radiolink::ModeNames, or Hamlib's name of one of them,
// radiolink::HamlibModeAliases; whole, ASCII case ignored), "$hh" (any code 00h-FBh; FCh-FFh
// are invalid), else the mode letter right after the colon (L U A C R F W) to 0-6, or -1.
TModeChoice ParseModeChoice(const std::string& text);
// The code of ParseModeChoice.
std::int32_t ParseModeParam(const std::string& text);
// "none" after the colon (ASCII case ignored) gives kNoFilter; anything else is read as
// ParseIntParam reads it.
std::int32_t ParseFilterParam(const std::string& text, std::ostream& out);
// "auto" after the colon (ASCII case ignored) gives kAuto; anything else is read as
// ParseIntParam reads it.
std::int32_t ParseBaudrateParam(const std::string& text, std::ostream& out);
// A radio as -r gives it: its address (or 255), and its model when it was named.
struct TRigChoice {
  std::int32_t Address = kInvalidAddr;
  const radiolink::TRigModel* Model = nullptr;
};
// "$hh" (01h-DFh, no model) or a model name to a radio, or address 255 and no model;
// "auto" (ASCII case ignored) gives address kAuto and no model.
TRigChoice ParseRigParam(const std::string& text);
// The address of ParseRigParam.
std::int32_t ParseAddrParam(const std::string& text);
// The device -c names by its path where kDevicePaths: the text after the first colon when
// it begins with "/" (-c:/dev/ttyUSB0). None otherwise, and the port number is read as
// ParseIntParam reads it.
std::optional<std::string> ParseDevicePath(const std::string& text);
// A port as -c gives it: a device by its path, or a COM port number (-1 when invalid; the
// number kDevicePathPort with a path). Each form of -c is one branch of ParsePortParam, so
// that a new form (a network address) comes in as one more.
// A value with "://" names a radio across the network (net/Target.h): the port number is
// then kDevicePathPort, or -1 when the address is not one of the network forms.
struct TPortChoice {
  std::int32_t Number = kInvalid;
  std::optional<std::string> DevicePath;
  std::optional<net::TNetTarget> Network;
  std::optional<frontend::TIcomTarget> Icom;  // -c:icom://...: Number is kDevicePathPort
  bool IcomInvalid = false;                   // an icom:// value that is no address
};
// A radio across the network, -c:icom://[USER@]HOST[:PORT] (the scheme in any case; an
// IPv6 host in brackets; the port 1 to 65535, 50001 when none is given). None for a value
// without the scheme; `invalid` set for one with it that is no such address, and for a
// password in it (USER:PASSWORD@), which never goes on the command line.
std::optional<frontend::TIcomTarget> ParseIcomTarget(const std::string& text, bool& invalid);
TPortChoice ParsePortParam(const std::string& text, std::ostream& out);
// Whether a -c value looks like a device named without its folder ("-c:ttyUSB0", which
// reads as port 0): where kDevicePaths, a value that begins with a letter, ends with a
// digit and is neither "COMn" nor a network address. Such a value, with "/dev/" before it,
// is returned; none otherwise.
std::optional<std::string> DevicePathMeant(const std::string& text);
// The lines a value of --lines (or of "lines" in the settings file) names: both, dtr, rts
// or none, spelt so; none for anything else.
std::optional<serial::eRaisedLines> ParseLinesValue(std::string_view value);
// The name of `lines` as ParseLinesValue reads it.
std::string_view LinesName(serial::eRaisedLines lines);

// The text after the first colon (all of it without one); emptied when `must_exist` is
// set and no file of that name exists.
std::string ValueAfterColon(const std::string& text, bool must_exist);
// Cuts `text` at the first `delimiter`: `head` gets the part before it, `text` keeps the
// part after it; without a delimiter `head` gets all of `text` and `text` becomes empty.
void SplitAt(std::string& text, std::string_view delimiter, std::string& head);

}  // namespace params
