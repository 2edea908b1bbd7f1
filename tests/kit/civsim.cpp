/*
 * Locates the civsim program and starts it with its standard input kept open and its errors on the
 * shared stream. It then waits up to five seconds for its first line and takes the line path after
 * "civsim: listening on ".
 */
#include "tests/kit/civsim.h"

#include <chrono>
#include <stdexcept>
#include <string_view>

namespace testkit {

std::string CivsimPath() {
#ifdef CIVSIM_PROGRAM
  return CIVSIM_PROGRAM;
#else
  // Any test that starts civsim in such a build fails with logic_error.
  throw std::logic_error("this build has no civsim (CIVSET_BUILD_TOOLS=OFF)");
#endif
}

RunningCivsim StartCivsim(const std::vector<std::string>& args) {
  ProcessOptions options;
  options.Args = args;
  options.KeepStdinOpen = true;
  options.Stderr = ErrorOutput::kShared;
  RunningCivsim civsim{std::make_unique<Process>(CivsimPath(), options), {}};
  constexpr std::string_view kListening = "civsim: listening on ";
  const auto first = civsim.process->NextLine(Within(std::chrono::seconds(5)));
  if (!first || !first->starts_with(kListening)) {
    throw std::runtime_error("civsim did not start: " + first.value_or("no output"));
  }
  civsim.line_path = first->substr(kListening.size());
  return civsim;
}

}  // namespace testkit
