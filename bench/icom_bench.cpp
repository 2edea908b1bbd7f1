// A set run across the network (-c:icom://) through wfserver, from start to exit, next to
// the same run on the pseudo-terminal of a civsim of its own: the session's way in and
// out (several round trips, and the frame that checks the CI-V stream) is what the
// network adds. Both radios are civsim as an IC-7300 at 19200 Bd.
//
// Prints one tab-separated row per figure: what, result, goal, "yes" or "NO".
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench/table.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/civsim.h"
#include "tests/kit/process.h"
#include "tests/kit/wfserver.h"

namespace {

using namespace bench;
using namespace testkit;

constexpr int kRuns = 9;
const std::vector<std::string> kSet = {"-f:14074",   "-m:USB",  "-i:1",
                                       "-r:IC-7300", "--batch", "--no-config"};

ProcessResult RunCivset(std::vector<std::string> args) {
  ProcessOptions options;
  options.Args = std::move(args);
  options.Args.insert(options.Args.end(), kSet.begin(), kSet.end());
  options.Env = {{"CIVSET_PASSWORD", "secret"}};
  options.Stderr = ErrorOutput::kShared;
  return RunProcess(CivsetPath(), options);
}

int Measure() {
  if (!HaveWfserver()) {
    std::fprintf(stderr, "wfserver is not installed (apt-get install wfview)\n");
    return 1;
  }
  RunningCivsim direct = StartCivsim({"--model", "IC-7300", "--baud", "19200"});
  RunningCivsim behind = StartCivsim({"--model", "IC-7300", "--baud", "19200"});
  RunningWfserver server(WfserverSettings{.RadioLine = behind.line_path});
  const std::string icom = "-c:icom://user@127.0.0.1:" + std::to_string(server.ControlPort());

  std::vector<double> pty_ms, icom_ms;
  for (int i = 0; i < kRuns; ++i) {
    const ProcessResult on_pty = RunCivset({"-c:" + direct.line_path, "-b:19200"});
    const ProcessResult across = RunCivset({icom});
    if (on_pty.Status() != 0 || across.Status() != 0) {
      std::fprintf(stderr, "a run failed:\n%s%s\n", on_pty.Stdout.c_str(), across.Stdout.c_str());
      return 1;
    }
    pty_ms.push_back(on_pty.WallMs);
    icom_ms.push_back(across.WallMs);
  }
  const double pty = Median(pty_ms);
  const double net = Median(icom_ms);
  Row("civset set run on the pty, IC-7300 at 19200 Bd (median of " + std::to_string(kRuns) + ")",
      Fixed(pty, "ms"), "(the reference)", true);
  Row("the same run through wfserver, -c:icom:// (median)",
      Fixed(net, "ms") + " (" + Signed(net - pty, "ms") + ")", "<= pty + 1000.0 ms",
      net <= pty + 1000);
  return 0;
}

}  // namespace

int main() {
  try {
    return Measure();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
