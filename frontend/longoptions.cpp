#include "frontend/longoptions.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "frontend/params.h"

namespace frontend {
namespace {

// The switches that choose what a run is, by precedence: the first of them given counts.
struct TKindSwitch {
  std::string_view Name;
  TRunKind Kind;
};
constexpr std::array<TKindSwitch, 7> kKindSwitches = {{
    {"--help", TRunKind::Help},
    {"-h", TRunKind::Help},
    {"-?", TRunKind::Help},
    {"--version", TRunKind::Version},
    {"--ports", TRunKind::Ports},
    {"--scan", TRunKind::Scan},
    {"--query", TRunKind::Query},
}};

// The switches that say how a run goes.
struct TFlagSwitch {
  std::string_view Name;
  bool TLongOptions::*Flag;
};
constexpr std::array<TFlagSwitch, 7> kFlagSwitches = {{
    {"--batch", &TLongOptions::Batch},
    {"--verify", &TLongOptions::Verify},
    {"--trace", &TLongOptions::Trace},
    {"--quiet", &TLongOptions::Quiet},
    {"--json", &TLongOptions::Json},
    {"--save", &TLongOptions::Save},
    {"--no-config", &TLongOptions::NoConfig},
}};

constexpr std::string_view kLinesPrefix = "--lines=";
constexpr std::string_view kConfigPrefix = "--config=";

// The long options that take a text: --option=VALUE and where the value goes.
struct TTextOption {
  std::string_view Prefix;
  std::optional<std::string> TLongOptions::*Value;
};
constexpr std::array<TTextOption, 3> kTextOptions = {{
    {kConfigPrefix, &TLongOptions::ConfigPath},
    {"--user=", &TLongOptions::User},
    {"--password-file=", &TLongOptions::PasswordFile},
}};

// The precedence of a switch that chooses the run kind; none for any other argument.
std::optional<std::size_t> KindRank(const std::string& arg) {
  const auto found = std::find_if(kKindSwitches.begin(), kKindSwitches.end(),
                                  [&](const TKindSwitch& kind) { return arg == kind.Name; });
  if (found == kKindSwitches.end()) return std::nullopt;
  return static_cast<std::size_t>(found - kKindSwitches.begin());
}

// Applies a switch that says how a run goes, or --lines=; false for any other argument.
bool ApplyHowSwitch(const std::string& arg, TLongOptions& options) {
  for (const TFlagSwitch& option : kFlagSwitches) {
    if (arg != option.Name) continue;
    options.*option.Flag = true;
    return true;
  }
  for (const TTextOption& option : kTextOptions) {
    if (!arg.starts_with(option.Prefix) || arg.size() == option.Prefix.size()) continue;
    options.*option.Value = arg.substr(option.Prefix.size());
    return true;
  }
  if (!arg.starts_with(kLinesPrefix)) return false;
  const auto lines = params::ParseLinesValue(std::string_view(arg).substr(kLinesPrefix.size()));
  if (!lines) return false;
  options.Lines = *lines;
  options.LinesGiven = true;
  return true;
}

}  // namespace

TLongOptions ReadLongOptions(const std::vector<std::string>& args) {
  TLongOptions options;
  std::optional<std::size_t> kind;  // the highest precedence given so far
  bool only_how_switches = true;
  for (const std::string& arg : args) {
    if (const auto rank = KindRank(arg)) {
      kind = std::min(kind.value_or(*rank), *rank);
    } else if (!ApplyHowSwitch(arg, options)) {
      only_how_switches = false;
    }
  }
  if (kind) {
    options.Kind = kKindSwitches[*kind].Kind;
  } else {
    options.Kind = only_how_switches ? TRunKind::Usage : TRunKind::Set;
  }
  // Standard output holds the JSON and nothing else: nobody reads a question there.
  if (options.Json) options.Batch = true;
  return options;
}

bool IsLongOption(const std::string& arg) {
  TLongOptions ignored;
  return KindRank(arg) || ApplyHowSwitch(arg, ignored);
}

}  // namespace frontend
