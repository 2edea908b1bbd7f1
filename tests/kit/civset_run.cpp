/*
 * Builds civset command lines and environments, runs civset as a child process against a traced
 * civsim, and reads civsim's output. RunAgainstCivsim uses them in order: it starts civsim with
 * --trace, runs civset against civsim's line, then stops civsim and parses what it printed. The
 * remaining helpers join argument lists and strip civset's output of its banner and receive
 * events, so tests can compare it with fixed text.
 */
#include "tests/kit/civset_run.h"

#include <chrono>
#include <optional>
#include <stdexcept>

namespace testkit {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTypicalArgs[] = {"-c:1", "-b:9600", "-f:14195",
                                        "-m:U", "-i:2",    "-r:IC-756Pro"};

// "rx +1234 FE FE ..." -> {1234, "FE FE ..."}; "rx-junk" and other lines -> none.
std::optional<TracedFrame> ParseTrace(const std::string& line) {
  // For "rx +1234 FE FD" the space is at index 8, so the time is substr(4, 4) = "1234" and the hex
  // is "FE FD".
  if (!line.starts_with("rx +")) return std::nullopt;
  const auto space = line.find(' ', 4);
  if (space == std::string::npos) return std::nullopt;
  return TracedFrame{std::stol(line.substr(4, space - 4)), line.substr(space + 1)};
}

}  // namespace

std::string CivsetPath() {
  // The path comes from the CIVSET_PROGRAM macro given at compile time.
  return CIVSET_PROGRAM;
}

std::vector<std::string> TypicalArgs(std::initializer_list<const char*> extra) {
  std::vector<std::string> args(std::begin(kTypicalArgs), std::end(kTypicalArgs));
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

RunningCivsim StartTracedCivsim(std::vector<std::string> args) {
  // --trace makes civsim print the "rx +" lines that ParseTrace reads.
  args.push_back("--trace");
  return StartCivsim(args);
}

CivsimLog StopAndCollect(RunningCivsim& civsim) {
  return ParseCivsimLog(civsim.process->Stop().Stdout);
}

CivsimLog ParseCivsimLog(std::string text) {
  CivsimLog log;
  log.Text = std::move(text);
  for (const std::string& line : Lines(log.Text)) {
    if (auto frame = ParseTrace(line)) log.Frames.push_back(*frame);
    // Only lines that begin with these words count, and they are kept in the order printed.
    if (line.starts_with("frequency ") || line.starts_with("mode ")) log.State.push_back(line);
  }
  return log;
}

ProcessOptions CivsetOptions(const std::vector<std::string>& args, const std::string& com1) {
  ProcessOptions options;
  options.Args = args;
  // No settings file: a command line that leaves out a port, a rate or a radio would read
  // the one of whoever runs the tests.
  options.Env = {{"COM1", com1}, {"XDG_CONFIG_HOME", "/nonexistent/civset-tests"}};
  // Bounds a civset run that hangs.
  options.Timeout = 15s;
  return options;
}

ProcessResult RunCivset(const std::vector<std::string>& args, const std::string& com1) {
  return RunProcess(CivsetPath(), CivsetOptions(args, com1));
}

Outcome RunAgainstCivsim(std::vector<std::string> civsim_args,
                         const std::vector<std::string>& civset_args) {
  RunningCivsim civsim = StartTracedCivsim(std::move(civsim_args));
  Outcome outcome;
  outcome.Civset = RunCivset(civset_args, civsim.line_path);
  // civsim is stopped only after civset has returned, so the collected output covers the whole
  // run.
  outcome.Civsim = StopAndCollect(civsim);
  return outcome;
}

std::vector<std::string> Plus(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

std::vector<std::string> FramesOf(const CivsimLog& log) {
  std::vector<std::string> frames;
  for (const TracedFrame& frame : log.Frames) frames.push_back(frame.Hex);
  return frames;
}

std::vector<std::string> FramesOf(const Outcome& outcome) {
  return FramesOf(outcome.Civsim);
}

std::string AfterBanner(const std::string& output) {
  if (!output.starts_with("civset ")) {
    throw std::runtime_error("civset's output does not start with its banner:\n" + output);
  }
  const auto newline = output.find('\n');
  // A banner with no newline yields empty text. "civset x\nOk\n" gives "Ok\n".
  return newline == std::string::npos ? "" : output.substr(newline + 1);
}

// Each line is taken with its newline, so only an exact "In rxdata\n" line is dropped. "A\nIn
// rxdata\nB" gives "A\nB" with saw_any true. A final "In rxdata" without a newline is kept.
std::string WithoutReceiveEvents(const std::string& text, bool* saw_any) {
  std::string out;
  std::size_t start = 0;
  bool any = false;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? end : end - start + 1);
    start = end == std::string::npos ? text.size() : end + 1;
    if (line == "In rxdata\n") {
      any = true;
      continue;
    }
    out += line;
  }
  if (saw_any) *saw_any = any;
  return out;
}

}  // namespace testkit
