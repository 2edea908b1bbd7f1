// civsim's command line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "radiolink/RigModels.h"
#include "tools/civsim/LineNoise.h"
#include "tools/civsim/Radio.h"

namespace civsim {

struct Options {
  // The radio modelled, and its address: the model's own unless --address gives another.
  const radiolink::TRigModel* model = radiolink::FindRigModel("IC-756Pro");
  std::uint8_t address = 0x5C;
  bool address_given = false;
  // Another radio on the same bus, at its model's address; it always answers normally.
  const radiolink::TRigModel* second_model = nullptr;
  std::string link;    // symlink to the line, none when empty
  std::string device;  // serve this device instead of a new pseudo-terminal
  int baud = 9600;     // the radio's rate: on a pty, a client at another rate is not understood
  // Where the radios start: --freq, inside the ranges of both; by default 7 MHz, or for a
  // radio that does not receive it the lowest frequency it does (StartingFrequency).
  std::int64_t frequency_hz = 7000000;
  bool frequency_given = false;
  std::int32_t detune_hz = 0;  // added to every frequency set
  Behaviour behaviour = Behaviour::Normal;
  bool echo = false;
  // Before each reply; with several, the n-th reply waits the n-th and every later one the
  // last (LatencyOfReply).
  std::vector<std::chrono::milliseconds> latency{std::chrono::milliseconds(0)};
  bool pace = false;
  std::optional<std::chrono::milliseconds> transceive;
  std::optional<int> hangup_after;  // frames
  int jam = 0;                      // frames to the radio answered with the jam code
  int jam_heard = 0;  // frames to the radio that collide but are heard, acted on and answered
  std::optional<MalformedReports> malformed;  // one read answered with broken reports
  bool leftover_ng = false;                   // an NG from an earlier exchange waits on the line
  bool noise = false;
  std::vector<JunkKind> junk;  // put before each reply, after the --noise burst
  std::optional<std::uint32_t> seed;
  bool trace = false;
  bool stdin_quit = false;
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line was fine
};

// Parses the arguments after the program name. Values follow their option as the next
// argument or after "=" ("--baud 9600", "--baud=9600").
ParsedOptions ParseOptions(std::span<const std::string> args);

// The wait before the reply with index `reply` (0 for the first).
std::chrono::milliseconds LatencyOfReply(const Options& options, std::size_t reply);

// The --help text: one line per option.
std::string HelpText();

// The --version line: "civsim 1.1.0 - a simulated Icom radio on a CI-V line".
std::string VersionLine();

}  // namespace civsim
