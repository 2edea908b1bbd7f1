// Whole runs: civset as a user runs it against civsim, timed from start to exit, with
// its CPU time from the kernel (wait4) and its peak resident memory (VmHWM, read while it
// waits for Return), next to Hamlib's rigctl doing the same job against the same civsim.
//
// Prints one tab-separated row per figure: what, result, goal, "yes" or "NO".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench/table.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/civsim.h"
#include "tests/kit/process.h"

namespace {

using namespace bench;
using namespace testkit;

constexpr int kAnsweredRuns = 21;
constexpr int kSilentRuns = 9;
constexpr int kLineRate = 9600;
// The bytes on the line in a run: set-frequency (11) and its OK (6), set-mode (8) and
// its OK (6), at ten bits a byte.
constexpr double kLineTimeMs = (11 + 6 + 8 + 6) * 10 * 1000.0 / kLineRate;

// A run and the peak resident memory of the program itself.
struct Run {
  ProcessResult result;
  long peak_kib = -1;
};

// civset waits for Return after "Done.", which is where its peak memory is read.
Run RunCivset(const std::string& line) {
  ProcessOptions options = CivsetOptions(TypicalArgs(), line);
  options.KeepStdinOpen = true;
  options.Stderr = ErrorOutput::kShared;
  Process civset(CivsetPath(), options);
  long peak_kib = -1;
  if (civset.WaitForLine("Done.", Within(std::chrono::seconds(10)))) {
    peak_kib = civset.PeakResidentKiB();
  }
  civset.CloseStdin();
  return {civset.Wait(Within(std::chrono::seconds(10))), peak_kib};
}

ProcessResult RunRigctl(const std::string& line) {
  ProcessOptions options;
  options.Args = {"-m", "3027",     "-r", line,  "-s",  std::to_string(kLineRate),
                  "F",  "14195000", "M",  "USB", "2400"};
  options.Stderr = ErrorOutput::kShared;
  return RunProcess("/usr/bin/rigctl", options);
}

bool Fails(const ProcessResult& run, const char* who) {
  if (run.Status() == 0 && run.Stdout.find("Error") == std::string::npos) return false;
  std::fprintf(stderr, "%s failed (status %d):\n%s\n", who, run.Status(), run.Stdout.c_str());
  return true;
}

int Measure() {
  RunningCivsim answering = StartCivsim({"--pace", "--baud", std::to_string(kLineRate)});
  RunningCivsim silent = StartCivsim({"--silent"});

  std::vector<double> civset_ms, rigctl_ms;
  long max_rss_kb = 0;
  for (int i = 0; i < kAnsweredRuns; ++i) {
    const Run civset = RunCivset(answering.line_path);
    const ProcessResult rigctl = RunRigctl(answering.line_path);
    if (Fails(civset.result, "civset") || Fails(rigctl, "rigctl")) return 1;
    civset_ms.push_back(civset.result.WallMs);
    rigctl_ms.push_back(rigctl.WallMs);
    max_rss_kb = std::max(max_rss_kb, civset.peak_kib);
  }
  std::vector<double> silent_cpu_ms, silent_wall_ms;
  for (int i = 0; i < kSilentRuns; ++i) {
    const Run civset = RunCivset(silent.line_path);
    if (civset.result.Status() != 0) return 1;
    silent_cpu_ms.push_back(civset.result.CpuMs);
    silent_wall_ms.push_back(civset.result.WallMs);
    max_rss_kb = std::max(max_rss_kb, civset.peak_kib);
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
