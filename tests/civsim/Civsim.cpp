/*
 * Starts the built civsim for a test and makes scratch directories. StartCivsim puts the civsim
 * path before the given arguments and starts it through LiveProcess. It accepts the child only if
 * its first output line, read within five seconds, begins "civsim: listening on ", and it keeps
 * the rest of that line as line_path. TempDir makes a unique directory and removes it recursively
 * when destroyed.
 */
#include "tests/civsim/Civsim.h"

#include <stdlib.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace civsim::testkit {

std::string CivsimPath() {
  return CIVSIM_PATH;
}

std::optional<RunningCivsim> StartCivsim(const std::vector<std::string>& args, std::string& error) {
  std::vector<std::string> argv{CivsimPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  RunningCivsim civsim;
  civsim.process = LiveProcess::Start(argv, error);
  if (!civsim.process) return std::nullopt;
  constexpr std::string_view kListening = "civsim: listening on ";
  const auto first = civsim.process->NextLine(Within(std::chrono::seconds(5)));
  if (!first || !first->starts_with(kListening)) {
    error = "civsim did not start: " + first.value_or("no output");
    return std::nullopt;
  }
  civsim.line_path = first->substr(kListening.size());
  return civsim;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/civsim-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place; if it fails, path_ stays empty and the destructor
  // removes nothing.
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace civsim::testkit
