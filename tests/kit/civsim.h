// civsim, the simulated radio of this build, started by a test or a benchmark.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/kit/process.h"

namespace testkit {

// The civsim program of this build.
std::string CivsimPath();

struct RunningCivsim {
  // Its standard input stays open and its complaints go to the test's standard error.
  std::unique_ptr<Process> process;
  std::string line_path;  // from its first line, "civsim: listening on PATH"
};

// Starts civsim with `args` and waits up to five seconds for its first line. Throws
// std::runtime_error when it does not start listening.
RunningCivsim StartCivsim(const std::vector<std::string>& args);

}  // namespace testkit
