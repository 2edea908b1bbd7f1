// Running the built civset against civsim, for the end-to-end and fault tests: the
// typical command line, civsim's trace of the frames it received, and civset's output.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/kit/civsim.h"
#include "tests/kit/process.h"

namespace testkit {

// The civset program of this build.
std::string CivsetPath();

inline const std::string kFreqFrame = "FE FE 5C E0 05 00 50 19 14 00 FD";
inline const std::string kModeFrame = "FE FE 5C E0 06 01 02 FD";
inline const std::string kOpened = "Opening COM1 @9600 Bd... Ok\nUsing adress: $5C\n";
inline const std::string kTimeoutLine =
    "Error: Setting freq/mode data failed. Timeout! Rig not connected?\n";
inline const std::string kNgLine =
    "Error: Setting freq/mode data failed. Rig rejected the command (NG)!\n";
// The hints on standard error after a run that failed: a port that was not found, a radio
// that did not answer on COM1.
inline const std::string kPortsHint = "Hint: civset --ports lists the serial ports.\n";
inline const std::string kScanHint =
    "Hint: civset --scan -c:COM1 finds the radio's rate and address.\n";

// -c:1 -b:9600 -f:14195 -m:U -i:2 -r:IC-756Pro, then `extra`.
std::vector<std::string> TypicalArgs(std::initializer_list<const char*> extra = {});

// A frame civsim received: when (ms since civsim started) and what, as hex text.
struct TracedFrame {
  long Ms;
  std::string Hex;
};

// What civsim printed: the frames it received and its state lines ("frequency ...",
// "mode ...").
struct CivsimLog {
  std::vector<TracedFrame> Frames;
  std::vector<std::string> State;
  std::string Text;  // all of it
};

// Reads civsim's output: its trace of received frames and its state lines.
CivsimLog ParseCivsimLog(std::string text);

// Starts civsim with `args` and --trace (see StartCivsim()).
RunningCivsim StartTracedCivsim(std::vector<std::string> args);
// Stops civsim and reads all it printed.
CivsimLog StopAndCollect(RunningCivsim& civsim);

// civset with `args`, COM1 pointed at `com1`, standard input empty.
ProcessOptions CivsetOptions(const std::vector<std::string>& args, const std::string& com1);
ProcessResult RunCivset(const std::vector<std::string>& args, const std::string& com1);

struct Outcome {
  ProcessResult Civset;
  CivsimLog Civsim;
};

// Starts civsim with `civsim_args`, runs civset with `civset_args` against it, and
// collects both sides.
Outcome RunAgainstCivsim(std::vector<std::string> civsim_args,
                         const std::vector<std::string>& civset_args);

// `first`, then `more`: argument lists and frame lists put together.
std::vector<std::string> Plus(std::vector<std::string> first, const std::vector<std::string>& more);

// The frames civsim understood, as hex text, in order.
std::vector<std::string> FramesOf(const CivsimLog& log);
std::vector<std::string> FramesOf(const Outcome& outcome);

// civset's standard output without its banner line. Throws std::runtime_error when the
// output does not start with the banner.
std::string AfterBanner(const std::string& output);

// The receive events are printed as "In rxdata"; how replies are cut into events depends
// on timing, so comparisons leave them out and at most note whether there were any.
std::string WithoutReceiveEvents(const std::string& text, bool* saw_any = nullptr);

}  // namespace testkit
