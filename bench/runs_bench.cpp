// Whole runs: civset as a user runs it against civsim, timed from start to exit, with
// its CPU time and peak resident memory from the kernel (wait4), next to Hamlib's rigctl
// doing the same job against the same civsim.
//
// Prints one tab-separated row per figure: what, result, goal, "yes" or "NO".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/process.h"

namespace {

using namespace bench;

constexpr int kAnsweredRuns = 21;
constexpr int kSilentRuns = 9;
constexpr int kLineRate = 9600;
// The bytes on the line in a run: set-frequency (11) and its OK (6), set-mode (8) and
// its OK (6), at ten bits a byte.
constexpr double kLineTimeMs = (11 + 6 + 8 + 6) * 10 * 1000.0 / kLineRate;

// civset waits for Return after "Done.", which is where its peak memory is read.
Finished RunCivset(const std::string& line) {
  Child civset({CIVSET_PROGRAM, "-c:1", "-b:9600", "-f:14195", "-m:U", "-i:2", "-r:IC-756Pro"},
               {"COM1=" + line}, Input::kHeld);
  long peak_kb = -1;
  while (const auto text = civset.ReadLine(std::chrono::seconds(10))) {
    if (*text == "Done.") {
      peak_kb = civset.PeakRssKb();
      break;
    }
  }
  civset.CloseStdin();
  Finished run = civset.Wait();
  run.max_rss_kb = peak_kb;
  return run;
}

Finished RunRigctl(const std::string& line) {
  Child rigctl({"/usr/bin/rigctl", "-m", "3027", "-r", line, "-s", std::to_string(kLineRate), "F",
                "14195000", "M", "USB", "2400"},
               {});
  return rigctl.Wait();
}

bool Fails(const Finished& run, const char* who) {
  if (run.status == 0 && run.output.find("Error") == std::string::npos) return false;
  std::fprintf(stderr, "%s failed (status %d):\n%s\n", who, run.status, run.output.c_str());
  return true;
}

}  // namespace

int main() {
  auto answering = StartCivsim({"--pace", "--baud", std::to_string(kLineRate)});
  auto silent = StartCivsim({"--silent"});
  if (!answering || !silent) {
    std::fprintf(stderr, "civsim did not start\n");
    return 1;
  }

  std::vector<double> civset_ms, rigctl_ms;
  long max_rss_kb = 0;
  for (int i = 0; i < kAnsweredRuns; ++i) {
    const Finished civset = RunCivset(answering->path);
    const Finished rigctl = RunRigctl(answering->path);
    if (Fails(civset, "civset") || Fails(rigctl, "rigctl")) return 1;
    civset_ms.push_back(civset.wall_ms);
    rigctl_ms.push_back(rigctl.wall_ms);
    max_rss_kb = std::max(max_rss_kb, civset.max_rss_kb);
  }
  std::vector<double> silent_cpu_ms, silent_wall_ms;
  for (int i = 0; i < kSilentRuns; ++i) {
    const Finished civset = RunCivset(silent->path);
    if (civset.status != 0) return 1;
    silent_cpu_ms.push_back(civset.cpu_ms);
    silent_wall_ms.push_back(civset.wall_ms);
    max_rss_kb = std::max(max_rss_kb, civset.max_rss_kb);
  }

  const double civset_median = Median(civset_ms);
  const double rigctl_median = Median(rigctl_ms);
  const double line_goal = 1.3 * kLineTimeMs + 15;
  Row("civset run, paced 9600 Bd radio (median of " + std::to_string(kAnsweredRuns) + ")",
      Fixed(civset_median, "ms"),
      "<= " + Fixed(line_goal, "ms") + " (line time " + Fixed(kLineTimeMs, "ms") + ")",
      civset_median <= line_goal);
  Row("rigctl F 14195000 M USB 2400, same radio (median)", Fixed(rigctl_median, "ms"),
      "civset <= half: " + Fixed(rigctl_median / 2, "ms"), civset_median <= rigctl_median / 2);
  const double cpu = Median(silent_cpu_ms);
  const double worst_cpu = *std::max_element(silent_cpu_ms.begin(), silent_cpu_ms.end());
  Row("civset CPU time (user+sys), silent radio (median of " + std::to_string(kSilentRuns) + ")",
      Fixed(cpu, "ms") + " (worst " + Fixed(worst_cpu, "ms") + ") in a " +
          Fixed(Median(silent_wall_ms), "ms") + " run",
      "<= 10.0 ms", cpu <= 10);
  // 4 MB read as 4 000 000 bytes, the stricter of the two readings.
  Row("civset peak resident memory, VmHWM (largest of all runs)",
      std::to_string(max_rss_kb) + " KiB = " + Fixed(max_rss_kb * 1024 / 1e6, "MB"), "<= 4.0 MB",
      max_rss_kb > 0 && max_rss_kb * 1024 <= 4'000'000);

  answering->process->Stop();
  silent->process->Stop();
  answering->process->Wait();
  silent->process->Wait();
  return 0;
}
