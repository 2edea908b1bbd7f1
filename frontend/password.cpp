/*
 * Looks up the network password from the environment, then from a given file, then from a silent
 * prompt, and returns either the value or a ready error line. The first source present decides: a
 * set variable wins over a file, and an unusable file is refused rather than falling through to
 * the prompt.
 */
#include "frontend/password.h"

#include <cstdlib>
#include <fstream>

#include "platform/win32.h"

namespace frontend {
namespace {

TPassword Refused(std::string error) {
  return {std::nullopt, std::move(error)};
}

TPassword FromFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Refused("Error: Cannot read the password file " + path + ".");
  if (platform::OthersMayAccess(path)) {
    return Refused("Error: The password file " + path +
                   " may be read by other users; allow its owner alone (chmod 600).");
  }
  std::string line;
  std::getline(file, line);
  // A file with CRLF line ends leaves a carriage return, which is not part of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return {line, {}};
}

}  // namespace

TPassword FindPassword(const std::optional<std::string>& file, const std::string& target) {
  if (const char* value = std::getenv(kPasswordVariable)) return {std::string(value), {}};
  if (file) return FromFile(*file);
  if (platform::StandardInputIsTerminal()) {
    if (auto typed = platform::ReadLineWithoutEcho("Password for " + target + ": ")) {
      return {std::move(typed), {}};
    }
    return Refused("Error: No password was typed for " + target + ".");
  }
  return Refused(std::string("Error: No password for ") + target + ": set " + kPasswordVariable +
                 " or give --password-file=PATH.");
}

}  // namespace frontend
