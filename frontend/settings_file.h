// The settings file: the port, the rate, the radio and the lines a user gives once
// instead of on every run, as plain "key = value" lines ("#" starts a comment):
//
//   # my IC-7300
//   port = /dev/ttyUSB0
//   rate = 115200
//   rig = IC-7300
//   lines = none
//
// Each value is read as the option it stands for reads it (-c, -b, -r, --lines). A
// value fills only an option the command line leaves out; the command line decides when
// the file is read at all (options.h). Reading checks the whole file: a file with any
// problem gives none of its values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace frontend {

// One value of the file and the line it stands on.
struct TFileSetting {
  std::string Value;
  int Line = 0;
};

// The keys of the file, in the order --scan --save writes them.
inline constexpr std::string_view kPortKey = "port";
inline constexpr std::string_view kRateKey = "rate";
inline constexpr std::string_view kRigKey = "rig";
inline constexpr std::string_view kLinesKey = "lines";

struct TSettings {
  std::optional<TFileSetting> Port;   // as -c:VALUE
  std::optional<TFileSetting> Rate;   // as -b:VALUE
  std::optional<TFileSetting> Rig;    // as -r:VALUE
  std::optional<TFileSetting> Lines;  // as --lines=VALUE
};

// What is wrong with a line of the file (0: the file as a whole).
struct TSettingsProblem {
  int Line = 0;
  std::string What;
};

// Reads the text of a settings file into `settings`; every problem, in the order of the
// lines. Line ends may be LF or CR LF, and a UTF-8 byte order mark may begin the text.
std::vector<TSettingsProblem> ParseSettings(std::string_view text, TSettings& settings);

// A file read: its settings, or the lines that report its problems ("Settings file PATH,
// line 3: unknown key \"prot\"").
struct TSettingsRead {
  TSettings Settings;
  std::vector<std::string> Problems;
};

// Reads the file at `path`. A file that does not exist gives no settings and no problem
// unless `must_exist` (a file the user named). Only a regular file of at most
// kLargestSettingsFile bytes is read.
inline constexpr std::size_t kLargestSettingsFile = 64 * 1024;
TSettingsRead ReadSettingsFile(const std::string& path, bool must_exist);

// Where the file is: $XDG_CONFIG_HOME/civset/civset.conf, else
// $HOME/.config/civset/civset.conf; on Windows %APPDATA%\civset\civset.conf. None when
// the variables it needs are not set (or not absolute).
std::optional<std::string> DefaultSettingsPath();

// Writes `values` (key, value) into the file at `path`, its folder made where missing:
// the line of each key given is replaced (the first; later ones dropped), keys the file
// lacks are added at its end, every other line stays as it was. The file is replaced
// whole, never left half-written. The reason it failed, or none.
std::optional<std::string> SaveSettings(
    const std::string& path, const std::vector<std::pair<std::string_view, std::string>>& values);

}  // namespace frontend
