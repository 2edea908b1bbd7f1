/*
 * Parses civsim's command line into Options. ParseOptions looks up each argument in kOptionSpecs
 * and lets the row's apply function check the value and store it. It stops at the first error
 * text, and at the end Combine checks the rules that involve more than one option. The same table
 * also produces HelpText, so a new option needs only a row in the table and a field in Options.
 * Every parser returns an empty string on success and an error text otherwise.
 */
#include "tools/civsim/Options.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "radiolink/Codec.h"
#include "radiolink/Notation.h"
#include "radiolink/RigModels.h"

namespace civsim {
namespace {

// The upper bound for options that have no limit of their own.
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

// A number (decimal, or hexadecimal after "$") within [min, max], or an error text.
std::string ParseNumber(std::string_view option, std::string_view text, std::int32_t min,
                        std::int32_t max, std::int32_t& value) {
  const auto number = radiolink::ConvertNumber(text);
  if (!number || *number < min || *number > max) {
    return std::string(option) + " wants a number from " + std::to_string(min) + " to " +
           std::to_string(max) + ", not \"" + std::string(text) + "\"";
  }
  // Written only on success; on an error `value` keeps what it held.
  value = *number;
  return {};
}

// A frequency in Hz: decimal digits, up to the most that a radio's frequency data carry.
std::string ParseFrequency(std::string_view option, std::string_view text, std::int64_t& value) {
  // The largest frequency the widest frequency-data form can carry.
  const std::int64_t highest = radiolink::HighestFrequency(radiolink::TFreqForm::SixAbove5850MHz);
  std::int64_t hz = 0;
  bool valid = !text.empty();
  for (const char c : text) {
    // Digits stop being added once hz has passed highest, so a long run of digits cannot grow hz
    // any further. A sign, a space or an empty text makes the value invalid.
    valid = valid && c >= '0' && c <= '9' && hz <= highest;
    if (valid) hz = hz * 10 + (c - '0');
  }
  // This also catches the last digit that pushed hz past highest, which the loop no longer checks.
  // For example, "7000000" is accepted as 7000000 Hz.
  if (!valid || hz > highest) {
    return std::string(option) + " wants a frequency in Hz from 0 to " + std::to_string(highest) +
           ", not \"" + std::string(text) + "\"";
  }
  value = hz;
  return {};
}

std::string ParseAddress(std::string_view text, Options& options) {
  const auto number = radiolink::ConvertNumber(text);
  if (!number || *number < radiolink::kFirstRadioAddr || *number > radiolink::kLastRadioAddr) {
    return "--address wants a radio address from $01 to $DF, not \"" + std::string(text) + "\"";
  }
  options.address = static_cast<std::uint8_t>(*number);
  // Marks the address as given, so Combine does not replace it with the model's own address.
  options.address_given = true;
  return {};
}

// One instance is made for each Options field that holds a model, so --model and --second-model
// share this code.
template <const radiolink::TRigModel* Options::*Field>
std::string ParseModel(std::string_view text, Options& options) {
  const radiolink::TRigModel* model = radiolink::FindRigModel(text);
  // A model that is found but has kNoRigAddress is refused like an unknown name.
  if (model == nullptr || model->Address == radiolink::kNoRigAddress) {
    return "unknown model \"" + std::string(text) + "\"";
  }
  options.*Field = model;
  return {};
}

std::string ParseMilliseconds(std::string_view option, std::string_view text, std::int32_t min,
                              std::chrono::milliseconds& value) {
  std::int32_t ms = 0;
  std::string error = ParseNumber(option, text, min, kMaxInt, ms);
  // Set even on an error, which is then 0 ms. ParseOptions stops at the error, so this value is
  // never used.
  value = std::chrono::milliseconds(ms);
  return error;
}

// "450" or "700,150": the wait before each reply, or before the first, the second...
std::string ParseLatency(std::string_view text, Options& options) {
  // Cleared first, so a repeated --latency replaces the earlier list instead of extending it.
  options.latency.clear();
  while (true) {
    const auto comma = text.find(',');
    std::chrono::milliseconds wait{};
    // For example, "700,150" gives the pieces "700" and "150", which become 700 ms and 150 ms.
    std::string error = ParseMilliseconds("--latency", text.substr(0, comma), 0, wait);
    if (!error.empty()) return error;
    options.latency.push_back(wait);
    if (comma == std::string_view::npos) return {};
    text.remove_prefix(comma + 1);
  }
}

// "storm,long,foreign": the kinds in the order given.
std::string ParseJunk(std::string_view text, Options& options) {
  constexpr std::pair<std::string_view, JunkKind> kKinds[] = {
      {"storm", JunkKind::Storm}, {"long", JunkKind::Long}, {"foreign", JunkKind::Foreign}};
  // A repeated --junk replaces the earlier list. Repeated names within one list are kept, so
  // "storm,storm" puts two storms before each reply.
  options.junk.clear();
  while (true) {
    const auto comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                    [&](const auto& entry) { return entry.first == name; });
    if (kind == std::end(kKinds)) {
      return "--junk wants storm, long or foreign, comma-separated, not \"" + std::string(name) +
             "\"";
    }
    options.junk.push_back(kind->second);
    if (comma == std::string_view::npos) return {};
    text.remove_prefix(comma + 1);
  }
}

// "READ:KIND", e.g. "mode:short".
std::string ParseMalformed(std::string_view text, Options& options) {
  constexpr std::pair<std::string_view, ReportRead> kReads[] = {
      {"frequency", ReportRead::Frequency},
      {"mode", ReportRead::Mode},
      {"data", ReportRead::DataMode}};
  constexpr std::pair<std::string_view, ReportDamage> kDamages[] = {
      {"short", ReportDamage::Short},
      {"long", ReportDamage::Long},
      {"digit", ReportDamage::Digit},
      {"sub", ReportDamage::SubCommand}};
  const auto colon = text.find(':');
  const std::string_view read = text.substr(0, colon);
  // Without a colon, the kind is empty and matches no entry, so the error below is returned.
  const std::string_view damage =
      colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  const auto* r = std::find_if(std::begin(kReads), std::end(kReads),
                               [&](const auto& entry) { return entry.first == read; });
  const auto* d = std::find_if(std::begin(kDamages), std::end(kDamages),
                               [&](const auto& entry) { return entry.first == damage; });
  const std::string error =
      "--malformed wants READ:KIND, READ frequency, mode or data, KIND "
      "short, long, digit or sub, not \"" +
      std::string(text) + "\"";
  if (r == std::end(kReads) || d == std::end(kDamages)) return error;
  const MalformedReports malformed{r->second, d->second};
  // Some combinations are in both tables but are still refused, for example a part that the chosen
  // report does not have.
  if (!CanDamage(malformed)) {
    return "--malformed " + std::string(text) + ": the " + std::string(read) +
           " report has no such part";
  }
  options.malformed = malformed;
  return {};
}

// The value is ignored: a switch never gets one, because ParseOptions refuses "--switch=value".
template <bool Options::*Field>
std::string SetFlag(std::string_view, Options& options) {
  options.*Field = true;
  return {};
}

template <std::string Options::*Field>
std::string SetText(std::string_view text, Options& options) {
  // A repeated option replaces the earlier text.
  options.*Field = text;
  return {};
}

template <Behaviour Chosen>
std::string SetBehaviour(std::string_view, Options& options) {
  // Repeating the same behaviour is accepted, but two different ones are refused: --ng --ng works,
  // while --ng --silent is an error.
  if (options.behaviour != Behaviour::Normal && options.behaviour != Chosen) {
    return "--silent, --ng and --ng-data exclude each other";
  }
  options.behaviour = Chosen;
  return {};
}

// One row of the command line: what the option is called, whether it takes a value, its help line
// and how the value is applied.
struct OptionSpec {
  std::string_view name;
  std::string_view value_name;  // empty for a switch
  std::string_view help;
  // Returns an empty string on success, or the error text that ParseOptions reports.
  std::string (*apply)(std::string_view value, Options& options);
};

// Adding a switch: one row here and a field in Options.
constexpr std::array kOptionSpecs = {
    OptionSpec{"--model", "NAME",
               "the radio modelled, e.g. IC-7300, at its address (default IC-756Pro)",
               ParseModel<&Options::model>},
    OptionSpec{"--address", "ADDR", "another radio address for the model, e.g. $5C", ParseAddress},
    OptionSpec{"--second-model", "NAME",
               "a second radio on the bus, at that model's address; it answers normally "
               "whatever --silent, --ng, --ng-data and --jam say",
               ParseModel<&Options::second_model>},
    OptionSpec{"--link", "PATH", "also make the symlink PATH to the line (removed at exit)",
               SetText<&Options::link>},
    OptionSpec{"--device", "PATH", "serve this serial device instead of a pseudo-terminal",
               SetText<&Options::device>},
    OptionSpec{"--baud", "N",
               "the radio's line rate (default 9600): for --pace and --device; on a "
               "pseudo-terminal set to another rate the radio hears only garbled bytes, "
               "and what it sends arrives as junk",
               [](std::string_view v, Options& o) {
                 // The rate must be at least 1; whether a device can take it is checked when the
                 // line is opened.
                 return ParseNumber("--baud", v, 1, kMaxInt, o.baud);
               }},
    OptionSpec{"--freq", "HZ",
               "frequency at start, within the model's receive ranges (default 7000000, "
               "or the lowest the model receives where it does not receive 7 MHz)",
               [](std::string_view v, Options& o) {
                 // Set before the parse, but a failed parse ends ParseOptions anyway.
                 o.frequency_given = true;
                 return ParseFrequency("--freq", v, o.frequency_hz);
               }},
    OptionSpec{"--detune", "HZ",
               "set every frequency HZ above what was asked, and answer OK all the same",
               [](std::string_view v, Options& o) {
                 return ParseNumber("--detune", v, 0, kMaxInt, o.detune_hz);
               }},
    OptionSpec{"--echo", "", "echo every frame received onto the line first, as a CI-V bus does",
               SetFlag<&Options::echo>},
    OptionSpec{"--silent", "", "never answer (a radio that is switched off)",
               SetBehaviour<Behaviour::Silent>},
    OptionSpec{"--ng", "", "answer NG (FAh) to everything", SetBehaviour<Behaviour::Ng>},
    OptionSpec{"--ng-data", "", "answer NG (FAh) to switching the data mode, and only to that",
               SetBehaviour<Behaviour::NgDataMode>},
    OptionSpec{"--latency", "MS[,MS...]",
               "wait MS milliseconds before each reply; with a list, the n-th reply the n-th "
               "time, later ones the last",
               ParseLatency},
    OptionSpec{"--pace", "", "write one byte every 10 bit-times at --baud",
               SetFlag<&Options::pace>},
    OptionSpec{"--transceive", "MS", "broadcast the frequency every MS milliseconds",
               [](std::string_view v, Options& o) {
                 std::chrono::milliseconds period{};
                 std::string error = ParseMilliseconds("--transceive", v, 1, period);
                 // Assigned even on an error; the error stops the parse, so the value is not used.
                 o.transceive = period;
                 return error;
               }},
    OptionSpec{"--hangup-after", "N", "close the line after receiving N frames, then exit",
               [](std::string_view v, Options& o) {
                 std::int32_t frames = 0;
                 std::string error = ParseNumber("--hangup-after", v, 1, kMaxInt, frames);
                 o.hangup_after = frames;
                 return error;
               }},
    OptionSpec{
        "--jam", "N",
        "answer the first N frames to the radio with the jam code FCh, as after a "
        "collision, instead of acting on them",
        [](std::string_view v, Options& o) { return ParseNumber("--jam", v, 0, kMaxInt, o.jam); }},
    OptionSpec{"--jam-heard", "N",
               "the first N frames to the radio collide, but the radio hears them: the jam "
               "code FCh goes on the line at once, and the radio acts on each frame and "
               "answers it after --latency",
               [](std::string_view v, Options& o) {
                 return ParseNumber("--jam-heard", v, 0, kMaxInt, o.jam_heard);
               }},
    OptionSpec{"--malformed", "READ:KIND",
               "answer one read (frequency, mode or data) with reports that are not whole: "
               "short (no value), long (a byte 00 more), digit (a nibble A in the "
               "frequency, the data mode's switch 02), sub (the data mode's report under "
               "the other sub-command, 1A 04 for 1A 06)",
               ParseMalformed},
    OptionSpec{"--leftover-ng", "",
               "start with an NG to the controller waiting on the line, as the late answer "
               "to a run that was stopped",
               SetFlag<&Options::leftover_ng>},
    OptionSpec{"--noise", "", "put junk on the line before each reply", SetFlag<&Options::noise>},
    OptionSpec{"--junk", "KINDS",
               "put more junk before each reply: storm (FEh run), long (300-byte frame "
               "without FDh), foreign (other stations' frames); comma-separated",
               ParseJunk},
    OptionSpec{"--seed", "N", "seed of the --noise generator (default: random)",
               [](std::string_view v, Options& o) {
                 std::int32_t seed = 0;
                 std::string error = ParseNumber("--seed", v, 0, kMaxInt, seed);
                 // The range 0 to kMaxInt means the cast to unsigned never wraps.
                 o.seed = static_cast<std::uint32_t>(seed);
                 return error;
               }},
    OptionSpec{"--trace", "",
               "print every frame and all junk received, and replies dropped unsent "
               "when the controller does not read",
               SetFlag<&Options::trace>},
    OptionSpec{"--stdin-quit", "", "exit when standard input closes",
               SetFlag<&Options::stdin_quit>},
    OptionSpec{"--help", "", "show this text", SetFlag<&Options::help>},
    OptionSpec{"--version", "", "show civsim's version", SetFlag<&Options::version>},
};

// A linear search over the table; the first row with that name wins.
const OptionSpec* FindSpec(std::string_view name) {
  for (const OptionSpec& spec : kOptionSpecs) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// What needs more than one option.
std::string Combine(Options& options) {
  // Runs after every argument, so --address may come before or after --model.
  if (!options.address_given) options.address = options.model->Address;
  if (options.second_model != nullptr && options.second_model->Address == options.address) {
    return "--second-model " + std::string(options.second_model->Name) +
           " has the address of the first radio";
  }
  // Each radio starts where --freq says, which its ranges must hold; without it, at 7 MHz
  // or, where a radio does not receive that, at the lowest frequency it does.
  const auto reports_its_start = [&options](const radiolink::TRigModel* model,
                                            std::uint8_t address) {
    // A missing second model always passes, so the 0 passed for its address below is never used.
    return model == nullptr || CanReport(address, StartingFrequency(*model, options.frequency_hz));
  };
  if (!reports_its_start(options.model, options.address) ||
      !reports_its_start(options.second_model,
                         options.second_model != nullptr ? options.second_model->Address : 0)) {
    return "--freq " + std::to_string(options.frequency_hz) +
           " does not fit the frequency data of this address";
  }
  // Receive ranges are checked only for an explicit --freq. Without one, StartingFrequency chooses
  // each model's start.
  if (options.frequency_given) {
    for (const radiolink::TRigModel* model : {options.model, options.second_model}) {
      if (model != nullptr && !radiolink::InRxRanges(*model, options.frequency_hz)) {
        return "--freq " + std::to_string(options.frequency_hz) +
               " is outside the receive ranges of the " + std::string(model->Name);
      }
    }
  }
  return {};
}

}  // namespace

ParsedOptions ParseOptions(std::span<const std::string> args) {
  ParsedOptions parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string_view> value;
    // The split happens at the first "=", so "--link=a=b" gives the value "a=b", and "--link="
    // gives an empty value.
    if (const auto equals = arg.find('='); equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    const OptionSpec* spec = FindSpec(arg);
    if (spec == nullptr) {
      // The message shows the whole argument, including any "=value".
      parsed.error = "unknown option \"" + std::string(args[i]) + "\"";
      return parsed;
    }
    if (spec->value_name.empty() && value) {
      parsed.error = std::string(arg) + " takes no value";
      return parsed;
    }
    if (!spec->value_name.empty() && !value) {
      if (i + 1 == args.size()) {
        parsed.error = std::string(arg) + " wants a value " + std::string(spec->value_name);
        return parsed;
      }
      // The next argument is taken as the value whatever it looks like: "--link --trace" sets the
      // link to "--trace".
      value = args[++i];
    }
    // Switches have no value and get an empty text.
    parsed.error = spec->apply(value.value_or(""), parsed.options);
    if (!parsed.error.empty()) return parsed;
  }
  // Reached only after every argument has been applied without error.
  parsed.error = Combine(parsed.options);
  return parsed;
}

std::chrono::milliseconds LatencyOfReply(const Options& options, std::size_t reply) {
  if (options.latency.empty()) return std::chrono::milliseconds(0);
  // The index is clamped to the last entry. With 700,150, reply 0 waits 700 ms, and replies 1, 2
  // and onward wait 150 ms.
  return options.latency[std::min(reply, options.latency.size() - 1)];
}

std::string HelpText() {
  std::string text =
      "usage: civsim [options]\n"
      "A simulated Icom radio on the CI-V line: a new pseudo-terminal (its path is the first\n"
      "line of output) or an existing serial device.\n\n";
  for (const OptionSpec& spec : kOptionSpecs) {
    // Appended piece by piece: g++ 12 at -O2 takes "literal" + string&& for an overlapping
    // copy (-Wrestrict, a false alarm).
    std::string left = "  ";
    left += spec.name;
    if (!spec.value_name.empty()) (left += ' ') += spec.value_name;
    // Pads to column 22, or adds one space when the option is longer. For example, "  --model
    // NAME" (14 characters) is padded to 22, and "  --malformed READ:KIND" (23 characters) becomes
    // 24.
    left.resize(std::max<std::size_t>(left.size() + 1, 22), ' ');
    text += left + std::string(spec.help) + "\n";
  }
  return text;
}

std::string VersionLine() {
  // CIVSET_VERSION comes from the build, as a C string.
  return std::string("civsim ") + CIVSET_VERSION + " - a simulated Icom radio on a CI-V line";
}

}  // namespace civsim
