// civset: sets frequency, mode and filter of an Icom radio through its CI-V line.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "frontend/options.h"
#include "frontend/run.h"
#include "platform/runtime/vcl.h"
#include "platform/win32.h"

int main(int argc, char* argv[]) {
  // Before anything opens a file. Where a closed stream cannot be opened, a port opened
  // later could take its place and receive the program's output: nothing is opened then,
  // and the run ends as one whose port could not be opened.
  if (!platform::OpenClosedStandardStreams()) {
    return static_cast<int>(frontend::TExitStatus::PortNotOpened);
  }
  // Before anything else starts a thread: see WatchStopRequests.
  const auto stop_watch = platform::WatchStopRequests();
  // A program may be started with no arguments at all, not even its own name.
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  const frontend::TRunOutcome outcome =
      frontend::RunCommandLine(args, std::cout, vcl::StandardErrorLines(), frontend::Run);
  std::cout.flush();
  // Under --batch standard input is never read: a script's input may never end.
  if (outcome.WaitForReturn) frontend::WaitForReturn(std::cin);
  return outcome.ExitCode();  // 0 unless --batch asked for the outcome
}
