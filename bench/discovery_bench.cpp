// Finding the radio: civset --scan against a paced civsim at each rate of the search,
// the search that finds nothing (also on a line full of FEh), and what -r:auto adds to a
// run.
//
// Prints one tab-separated row per figure: what, result, goal, "yes" or "NO"; the time of
// each rate on standard error.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/table.h"
#include "radiolink/Discovery.h"
#include "radiolink/SerIo.h"
#include "tests/kit/civset_run.h"
#include "tests/kit/civsim.h"
#include "tests/kit/process.h"
#include "tests/kit/pty_pair.h"

namespace {

using namespace bench;
using namespace testkit;

constexpr int kScansPerRate = 3;
constexpr int kRunsPerKind = 11;
constexpr double kScanGoalMs = 1500;
// A search on a line full of FEh, each of which may begin a frame: it ends in twice the
// time of the search on a silent line.
constexpr double kFloodedScanGoalMs = 3000;
// The flood's pace: a line at 115200 Bd that carries nothing else.
constexpr int kFloodBaud = 115200;
// The slowest rate from which on a search may meet the goal (see the README).
constexpr int kSlowestRateInGoal = 1200;
// FE FE 00 E0 19 00 FD, and the IC-7300's answer FE FE E0 94 19 00 94 FD.
constexpr int kProbeBytes = 7;
constexpr int kAnswerBytes = 8;

double LineTimeMs(int bytes, int baudrate) {
  return bytes * 10 * 1000.0 / baudrate;
}

ProcessResult RunCivset(std::vector<std::string> args) {
  args.push_back("--batch");
  ProcessOptions options;
  options.Args = std::move(args);
  options.Stderr = ErrorOutput::kShared;
  options.Timeout = std::chrono::seconds(30);
  return RunProcess(CivsetPath(), options);
}

bool Expect(const ProcessResult& run, int status, const std::string& line) {
  if (run.Status() == status && run.Stdout.find(line + "\n") != std::string::npos) return true;
  std::fprintf(stderr, "civset ended with %d, not %d with \"%s\":\n%s\n", run.Status(), status,
               line.c_str(), run.Stdout.c_str());
  return false;
}

// The median time of `runs` scans of the port of `radio`, each ending as expected.
std::optional<double> ScanMs(const RunningCivsim& radio, int runs, int status,
                             const std::string& line) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const ProcessResult scan = RunCivset({"--scan", "-c:" + radio.line_path});
    if (!Expect(scan, status, line)) return std::nullopt;
    ms.push_back(scan.WallMs);
  }
  return Median(ms);
}

struct Worst {
  double ms = 0;
  int baudrate = 0;
  void Take(double time, int rate) {
    if (time > ms) *this = {time, rate};
  }
};

bool ScanEachRate() {
  Worst all;
  Worst in_goal;
  for (const std::int32_t rate : radiolink::kScanRates) {
    RunningCivsim radio =
        StartCivsim({"--model", "IC-7300", "--pace", "--baud", std::to_string(rate)});
    const auto ms =
        ScanMs(radio, kScansPerRate, 0, "Found IC-7300 ($94) at " + std::to_string(rate) + " Bd");
    if (!ms) return false;
    std::fprintf(stderr, "--scan, radio at %6d Bd: %7.1f ms\n", rate, *ms);
    all.Take(*ms, rate);
    if (rate >= kSlowestRateInGoal) in_goal.Take(*ms, rate);
  }
  const std::string median = " (median of " + std::to_string(kScansPerRate) + " each)";
  Row("--scan, paced radio at each of the 15 rates: the slowest search" + median,
      Fixed(all.ms, "ms") + " at " + std::to_string(all.baudrate) + " Bd",
      "<= " + Fixed(kScanGoalMs, "ms"), all.ms <= kScanGoalMs);
  Row("--scan, the same for radios at " + std::to_string(kSlowestRateInGoal) + " Bd and faster",
      Fixed(in_goal.ms, "ms") + " at " + std::to_string(in_goal.baudrate) + " Bd",
      "<= " + Fixed(kScanGoalMs, "ms"), in_goal.ms <= kScanGoalMs);
  return true;
}

bool ScanForNoRadio() {
  RunningCivsim radio = StartCivsim({"--silent"});
  const auto ms = ScanMs(radio, kScansPerRate, 3, "No radio found on " + radio.line_path);
  if (!ms) return false;
  Row("--scan, no radio: both probes at all 15 rates (median of " + std::to_string(kScansPerRate) +
          ")",
      Fixed(*ms, "ms"), "<= " + Fixed(kScanGoalMs, "ms"), *ms <= kScanGoalMs);
  return true;
}

// FEh on the line at kFloodBaud until `stop`, whether a program reads the line or not:
// while none does and the line is full, the bytes wait.
void Flood(const PtyPair& line, const std::atomic<bool>& stop) {
  constexpr std::size_t kChunk = 64;
  const std::string chunk(kChunk, '\xFE');
  const auto chunk_time = std::chrono::microseconds(kChunk * 10 * 1'000'000 / kFloodBaud);
  ::fcntl(line.Master(), F_SETFL, ::fcntl(line.Master(), F_GETFL) | O_NONBLOCK);
  auto next = std::chrono::steady_clock::now();
  while (!stop) {
    pollfd writable{line.Master(), POLLOUT, 0};
    if (::poll(&writable, 1, 50) == 1) {
      [[maybe_unused]] const ssize_t sent = ::write(line.Master(), chunk.data(), chunk.size());
    }
    next += chunk_time;
    std::this_thread::sleep_until(next);
  }
}

bool ScanOnAFloodedLine() {
  const PtyPair line;
  std::atomic<bool> stop{false};
  std::thread flood([&] { Flood(line, stop); });
  std::vector<double> ms;
  for (int i = 0; i < kScansPerRate; ++i) {
    const ProcessResult scan = RunCivset({"--scan", "-c:" + line.DevicePath()});
    if (!Expect(scan, 3, "No radio found on " + line.DevicePath())) break;
    ms.push_back(scan.WallMs);
  }
  stop = true;
  flood.join();
  if (ms.size() != kScansPerRate) return false;
  Row("--scan, no radio, a line full of FEh at " + std::to_string(kFloodBaud) +
          " Bd: all 15 rates (median of " + std::to_string(kScansPerRate) + ")",
      Fixed(Median(ms), "ms"), "<= " + Fixed(kFloodedScanGoalMs, "ms"),
      Median(ms) <= kFloodedScanGoalMs);
  return true;
}

// A whole run with -r:auto next to the same run with the address given, at `rate`.
bool AutoAddressAt(int rate) {
  RunningCivsim radio =
      StartCivsim({"--model", "IC-7300", "--pace", "--baud", std::to_string(rate)});
  const std::vector<std::string> run = {"-c:" + radio.line_path, "-b:" + std::to_string(rate),
                                        "-f:14195", "-m:U", "-i:2"};
  std::vector<double> given_ms, auto_ms;
  for (int i = 0; i < kRunsPerKind; ++i) {
    std::vector<std::string> given = run;
    given.push_back("-r:IC-7300");
    std::vector<std::string> found = run;
    found.push_back("-r:auto");
    const ProcessResult with_address = RunCivset(given);
    const ProcessResult with_search = RunCivset(found);
    if (!Expect(with_address, 0, "Done.") || !Expect(with_search, 0, "Using adress: $94")) {
      return false;
    }
    given_ms.push_back(with_address.WallMs);
    auto_ms.push_back(with_search.WallMs);
  }
  const double added = Median(auto_ms) - Median(given_ms);
  const double probe = LineTimeMs(kProbeBytes, rate);
  const double answer_time = static_cast<double>(radiolink::kProbeAnswerTime.count());
  const double answer_line = LineTimeMs(kAnswerBytes, rate);
  const double goal = probe + answer_time + answer_line;
  Row("-r:auto at " + std::to_string(rate) + " Bd, added to the run with -r:IC-7300 (medians of " +
          std::to_string(kRunsPerKind) + ")",
      Fixed(added, "ms") + " (" + Fixed(Median(auto_ms), "ms") + " against " +
          Fixed(Median(given_ms), "ms") + ")",
      "<= " + Fixed(goal, "ms") + ": probe " + Fixed(probe, "ms") + ", answer " +
          Fixed(answer_time, "ms") + " + " + Fixed(answer_line, "ms"),
      added <= goal);
  return true;
}

}  // namespace

int main() {
  try {
    const bool measured = ScanEachRate() && ScanForNoRadio() && ScanOnAFloodedLine() &&
                          AutoAddressAt(9600) && AutoAddressAt(115200);
    return measured ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
