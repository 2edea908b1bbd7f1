// civsim: a simulated Icom radio on a CI-V line, for testing controllers without a radio.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tools/civsim/Line.h"
#include "tools/civsim/Options.h"
#include "tools/civsim/Simulator.h"

namespace {

// Every setup failure after option parsing goes through here, so all of them share the "civsim: "
// prefix and the kExitLineLost exit code.
int Fail(const std::string& message) {
  std::cerr << "civsim: " << message << std::endl;
  return civsim::kExitLineLost;
}

}  // namespace

int main(int argc, char** argv) {
  // Taken before parsing, so the start time handed to the Simulator also covers option parsing and
  // line setup.
  const auto start = civsim::Simulator::Clock::now();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const civsim::ParsedOptions parsed = civsim::ParseOptions(args);
  if (!parsed.error.empty()) {
    std::cerr << "civsim: " << parsed.error << "\nTry civsim --help." << std::endl;
    return civsim::kExitUsage;
  }
  const civsim::Options& options = parsed.options;
  // Help is checked before version, so a command line with both prints only the help; neither case
  // opens a line.
  if (options.help) {
    std::cout << civsim::HelpText() << std::flush;
    return civsim::kExitOk;
  }
  if (options.version) {
    std::cout << civsim::VersionLine() << std::endl;
    return civsim::kExitOk;
  }

  std::string error;
  platform::posix::UniqueFd stop_signals = civsim::BlockStopSignals(error);
  if (!stop_signals) return Fail(error);
  // An empty device means a pseudo-terminal is opened instead.
  std::optional<civsim::Line> line = options.device.empty()
                                         ? civsim::OpenPseudoTerminal(options.baud, error)
                                         : civsim::OpenDevice(options.device, options.baud, error);
  if (!line) return Fail(error);
  // The link is held in main's scope, so it lives as long as Run.
  std::optional<civsim::Symlink> link;
  if (!options.link.empty()) {
    link = civsim::Symlink::Create(options.link, line->path, error);
    if (!link) return Fail(error);
  }
  // Copied here because *line is moved into the simulator on the next line.
  const std::string path = line->path;
  civsim::Simulator simulator(options, std::move(*line), std::move(stop_signals), std::cout, start);
  std::cout << "civsim: listening on " << path << std::endl;
  return simulator.Run();
}
