#include "net/Target.h"

#include <array>

#include "radiolink/Ascii.h"

namespace net {
namespace {

constexpr std::string_view kSeparator = "://";

// The forms of -c across the network.
constexpr std::array<TScheme, 3> kSchemes = {{
    {"tcp", TTargetKind::Tcp, std::nullopt, true, false},
    {"rfc2217", TTargetKind::Rfc2217, std::nullopt, true, true},
    {"rigctld", TTargetKind::Rigctld, std::uint16_t{4532}, false, false},
}};

}  // namespace

bool LooksLikeNetTarget(std::string_view value) {
  return value.find(kSeparator) != std::string_view::npos;
}

std::optional<TNetTarget> ParseNetTarget(std::string_view value) {
  const auto separator = value.find(kSeparator);
  if (separator == std::string_view::npos) return std::nullopt;
  const std::string_view name = value.substr(0, separator);
  for (const TScheme& scheme : kSchemes) {
    if (!radiolink::EqualIgnoringAsciiCase(name, scheme.Name)) continue;
    const auto address =
        ParseHostPort(value.substr(separator + kSeparator.size()), scheme.DefaultPort);
    if (!address) return std::nullopt;
    return TNetTarget{&scheme, *address, std::string(value)};
  }
  return std::nullopt;
}

}  // namespace net
