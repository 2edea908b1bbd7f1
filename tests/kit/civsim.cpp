#include "tests/kit/civsim.h"

#include <sys/resource.h>

#include <chrono>
#include <stdexcept>
#include <string_view>

namespace testkit {
namespace {

constexpr int kCivsimNice = -10;

}  // namespace

std::string CivsimPath() {
#ifdef CIVSIM_PROGRAM
  return CIVSIM_PROGRAM;
#else
  throw std::logic_error("this build has no civsim (CIVSET_BUILD_TOOLS=OFF)");
#endif
}

RunningCivsim StartCivsim(const std::vector<std::string>& args) {
  ProcessOptions options;
  options.Args = args;
  options.KeepStdinOpen = true;
  options.Stderr = ErrorOutput::kShared;
  RunningCivsim civsim{std::make_unique<Process>(CivsimPath(), options), {}};
  // A radio answers on hardware of its own, however busy the PC is; civsim stands in for
  // it, and a radio must begin to answer a probe within 40 ms. Where the test may, civsim
  // runs ahead of other work on the machine (failing that, as it is).
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(civsim.process->Pid()), kCivsimNice);
  constexpr std::string_view kListening = "civsim: listening on ";
  const auto first = civsim.process->NextLine(Within(std::chrono::seconds(5)));
  if (!first || !first->starts_with(kListening)) {
    throw std::runtime_error("civsim did not start: " + first.value_or("no output"));
  }
  civsim.line_path = first->substr(kListening.size());
  return civsim;
}

}  // namespace testkit
