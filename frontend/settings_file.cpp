/*
 * Reads and writes the settings file, made of "key = value" lines for port, rate, rig and lines,
 * where # starts a comment. ParseSettings checks each line with the same parsers the options use
 * and keeps each accepted value as text with its line number. ReadSettingsFile checks the file's
 * existence, kind and size before parsing, and hands on the settings only when no line had a
 * problem. DefaultSettingsPath places the file from the environment. SaveSettings rewrites a file
 * while keeping its other lines, writing a ".new" file beside it and renaming that over the old
 * one.
 */
#include "frontend/settings_file.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "frontend/params.h"

namespace frontend {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kFileFolder = "civset";
constexpr const char* kFileName = "civset.conf";

// Strips spaces and tabs at both ends; "  rate \t" gives "rate", and an all-blank text gives
// empty.
std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Whether `value` is one the option of `key` takes, read as that option reads it.
bool ValueValid(std::string_view key, const std::string& value) {
  // Whatever the option parsers print goes into this stream and is dropped, so checking a file's
  // value prints nothing.
  std::ostringstream ignored;
  if (key == kPortKey)
    return params::ParsePortParam("-c:" + value, ignored).Number != params::kInvalid;
  if (key == kRateKey)
    return params::ParseBaudrateParam("-b:" + value, ignored) != params::kInvalid;
  if (key == kRigKey) return params::ParseRigParam("-r:" + value).Address != params::kInvalidAddr;
  // Any other key is treated as lines; ParseSettings calls this only after FieldOf has accepted
  // the key.
  return params::ParseLinesValue(value).has_value();
}

// What a value of `key` must be, for the report of one that is not.
const char* ValueWanted(std::string_view key) {
  if (key == kPortKey) return "a port as -c takes it";
  if (key == kRateKey) return "a baud rate or auto";
  if (key == kRigKey) return "a radio as -r takes it: a model name, $ and the address, or auto";
  return "both, dtr, rts or none";
}

// A pointer to the member lets ParseSettings handle all four keys along one path; an unknown key
// gives null.
std::optional<TFileSetting> TSettings::*FieldOf(std::string_view key) {
  if (key == kPortKey) return &TSettings::Port;
  if (key == kRateKey) return &TSettings::Rate;
  if (key == kRigKey) return &TSettings::Rig;
  if (key == kLinesKey) return &TSettings::Lines;
  return nullptr;
}

// The lines of `text` without their line ends (LF or CR LF).
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  // The loop stops once the text is empty, so a final line end adds no empty line; "a\r\nb\n"
  // gives "a" and "b", and an empty text gives no lines.
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The key of a setting's line ("rate = 9600  # fast" gives "rate"), or empty.
std::string_view KeyOfLine(std::string_view line) {
  // The comment is cut off first, so "# rate = 1" gives no key.
  const std::string_view content = Trimmed(line.substr(0, line.find('#')));
  const auto equals = content.find('=');
  if (equals == std::string_view::npos) return {};
  return Trimmed(content.substr(0, equals));
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  (quoted += text) += '"';
  return quoted;
}

}  // namespace

std::vector<TSettingsProblem> ParseSettings(std::string_view text, TSettings& settings) {
  std::vector<TSettingsProblem> problems;
  // Removing the byte order mark keeps the first line's key from starting with those bytes.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  int number = 0;
  for (const std::string_view line : LinesOf(text)) {
    // Blank and comment lines are counted too, so each reported number is the line in the file.
    ++number;
    const std::string_view content = Trimmed(line.substr(0, line.find('#')));
    if (content.empty()) continue;
    const auto equals = content.find('=');
    if (equals == std::string_view::npos) {
      problems.push_back({number, std::string("not a setting (key = value): ") + Quoted(content)});
      continue;
    }
    const std::string_view key = Trimmed(content.substr(0, equals));
    const std::string value(Trimmed(content.substr(equals + 1)));
    const auto field = FieldOf(key);
    if (field == nullptr) {
      problems.push_back({number, std::string("unknown key ") + Quoted(key) +
                                      " (the keys are port, rate, rig, lines)"});
      continue;
    }
    // The first occurrence wins. A repeat is reported with the line of the first and never
    // replaces it, even when its value is valid.
    if (const auto& earlier = settings.*field) {
      problems.push_back({number, std::string(key) + " is set again (first on line " +
                                      std::to_string(earlier->Line) + ")"});
      continue;
    }
    // A problem skips only its own line, so one read reports every bad line of the file.
    if (!ValueValid(key, value)) {
      problems.push_back(
          {number, std::string(key) + " = " + Quoted(value) + " is not " + ValueWanted(key)});
      continue;
    }
    settings.*field = TFileSetting{value, number};
  }
  return problems;
}

TSettingsRead ReadSettingsFile(const std::string& path, bool must_exist) {
  TSettingsRead read;
  const std::string where = "Settings file " + path;
  const auto fail = [&](const std::string& why) {
    read.Problems.push_back(where + ": " + why);
    return read;
  };
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) {
    if (must_exist) return fail("there is no such file");
    return read;
  }
  if (!fs::is_regular_file(status)) return fail("it is not a file");
  const auto size = fs::file_size(path, error);
  if (error) return fail("it cannot be read: " + error.message());
  // The size is capped before the whole file is read into memory.
  if (size > kLargestSettingsFile) {
    return fail(std::string("it is larger than ") + std::to_string(kLargestSettingsFile) +
                " bytes");
  }
  std::ifstream file(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(file), {});
  // Reading to the end sets eof; a failure without eof means the read broke off.
  if (!file && !file.eof()) return fail("it cannot be read");
  TSettings settings;
  for (const TSettingsProblem& problem : ParseSettings(text, settings)) {
    read.Problems.push_back(where + ", line " + std::to_string(problem.Line) + ": " + problem.What);
  }
  // Settings are assigned only when no problem was found, so a file with one bad line gives no
  // settings at all.
  if (read.Problems.empty()) read.Settings = settings;
  return read;
}

std::optional<std::string> DefaultSettingsPath() {
  const auto folder_of = [](const char* variable) -> std::optional<fs::path> {
    const char* value = std::getenv(variable);
    // Unset, empty or relative variables are skipped. Example: with no XDG_CONFIG_HOME and
    // HOME=/home/u, the path is /home/u/.config/civset/civset.conf.
    if (value == nullptr || *value == '\0' || !fs::path(value).is_absolute()) return std::nullopt;
    return fs::path(value);
  };
#if defined(_WIN32)
  const auto base = folder_of("APPDATA");
#else
  auto base = folder_of("XDG_CONFIG_HOME");
  if (!base) {
    if (const auto home = folder_of("HOME")) base = *home / ".config";
  }
#endif
  if (!base) return std::nullopt;
  return (*base / kFileFolder / kFileName).string();
}

std::optional<std::string> SaveSettings(
    const std::string& path, const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string old_text;
  // A file that cannot be opened starts from a single header comment line.
  if (std::ifstream old(path, std::ios::binary); old) {
    old_text.assign(std::istreambuf_iterator<char>(old), {});
  } else {
    old_text = "# civset's settings (see \"civset --help\"); --scan --save writes here.\n";
  }
  std::vector<bool> written(values.size(), false);
  std::string text;
  // Comment and blank lines have an empty key, which never matches, so they are kept. Example: old
  // lines "rate = 9600" and "rate = 4800" with rate 19200 become a single "rate = 19200", because
  // the later line is dropped. Kept lines end in LF, and a replaced line loses its trailing
  // comment.
  for (const std::string_view line : LinesOf(old_text)) {
    const std::string_view key = KeyOfLine(line);
    const auto given = std::find_if(values.begin(), values.end(), [&](const auto& value) {
      return !key.empty() && value.first == key;
    });
    if (given == values.end()) {
      (text += line) += '\n';
      continue;
    }
    const auto index = static_cast<std::size_t>(given - values.begin());
    if (!written[index]) text += std::string(given->first) + " = " + given->second + '\n';
    written[index] = true;
  }
  // Keys the old file lacked are appended in the order they were given.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!written[i]) text += std::string(values[i].first) + " = " + values[i].second + '\n';
  }

  std::error_code error;
  const fs::path file(path);
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), error);
  if (error) return error.message();
  // Writing to a separate file, then renaming it, leaves the old file as it was when writing
  // fails.
  const fs::path next = file.string() + ".new";
  {
    std::ofstream out(next, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    // The stream is flushed before the check, so errors from the final write show in its state.
    if (!out) return "it cannot be written";
  }
  fs::rename(next, file, error);
  if (error) {
    fs::remove(next, error);
    return "it cannot be replaced";
  }
  return std::nullopt;
}

}  // namespace frontend
