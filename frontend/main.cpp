// civset: sets frequency, mode and filter of an Icom radio through its CI-V line.
#include <iostream>
#include <string>
#include <vector>

#include "frontend/options.h"
#include "frontend/run.h"

int main(int argc, char* argv[]) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  frontend::RunCommandLine(args, std::cout, frontend::RunSequence);
  std::cout.flush();
  frontend::WaitForReturn(std::cin);
  return 0;  // every run ends with status 0, whatever it reported
}
