/*
 * Both --ports and --scan print that their option is not available and return InvalidCommandLine,
 * without reading the settings.
 */
#include "frontend/discovery.h"

#include <ostream>

namespace frontend {
namespace {

TExitStatus NotAvailable(const char* option, std::ostream& out) {
  out << "Error: " << option << " is not available in this version." << std::endl;
  return TExitStatus::InvalidCommandLine;
}

}  // namespace

TExitStatus RunPorts(const RunSettings& /*settings*/, std::ostream& out) {
  return NotAvailable("--ports", out);
}

TExitStatus RunScan(const RunSettings& /*settings*/, std::ostream& out) {
  return NotAvailable("--scan", out);
}

}  // namespace frontend
