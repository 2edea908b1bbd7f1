#include "frontend/longoptions.h"

#include <array>
#include <string_view>

namespace frontend {
namespace {

constexpr std::string_view kLongPrefix = "--";

struct TSwitch {
  std::string_view Name;
  bool TLongOptions::*Flag;
  bool ChoosesKind;
};

constexpr std::array<TSwitch, 8> kSwitches = {{
    {"--batch", &TLongOptions::Batch, false},
    {"--verify", &TLongOptions::Verify, false},
    {"--trace", &TLongOptions::Trace, false},
    {"--query", &TLongOptions::Query, true},
    {"--help", &TLongOptions::Help, true},
    {"--version", &TLongOptions::Version, true},
    {"--ports", &TLongOptions::Ports, true},
    {"--scan", &TLongOptions::Scan, true},
}};

constexpr std::string_view kLinesPrefix = "--lines=";
struct TLinesValue {
  std::string_view Name;
  eRaisedLines Lines;
};
constexpr std::array<TLinesValue, 4> kLinesValues = {{
    {"both", rlBoth},
    {"dtr", rlDTR},
    {"rts", rlRTS},
    {"none", rlNone},
}};

}  // namespace

TLongArgument ApplyLongOption(const std::string& arg, TLongOptions& options) {
  if (!arg.starts_with(kLongPrefix)) return TLongArgument::NotLong;
  for (const TSwitch& option : kSwitches) {
    if (arg != option.Name) continue;
    options.*option.Flag = true;
    return option.ChoosesKind ? TLongArgument::ChoosesKind : TLongArgument::ChoosesNoKind;
  }
  if (arg.starts_with(kLinesPrefix)) {
    const std::string_view value = std::string_view(arg).substr(kLinesPrefix.size());
    for (const TLinesValue& lines : kLinesValues) {
      if (value != lines.Name) continue;
      options.Lines = lines.Lines;
      return TLongArgument::ChoosesNoKind;
    }
  }
  return TLongArgument::Unknown;
}

}  // namespace frontend
