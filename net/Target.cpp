#include "net/Target.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "radiolink/Ascii.h"

namespace net {
namespace {

constexpr std::string_view kSeparator = "://";

// Icom's control port, where the radio (or wfserver) listens for a client.
constexpr std::uint16_t kIcomControlPort = 50001;

bool ReadHostPort(std::string_view text, const TScheme& scheme, TNetTarget& target) {
  // The scheme's default port goes along, and it is absent for tcp and rfc2217.
  auto address = ParseHostPort(text, scheme.DefaultPort);
  if (!address) return false;
  target.Address = std::move(*address);
  return true;
}

bool AllDigits(std::string_view text) {
  // An empty string passes; the caller checks for an empty port first.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The host of icom://: letters, digits, ".", "-", "_" and, in brackets, ":" (IPv6).
bool IsIcomHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
         c == '_';
}

// [USER@]HOST[:PORT], HOST in brackets for an IPv6 address.
bool ReadUserHostPort(std::string_view rest, const TScheme& scheme, TNetTarget& target) {
  // The last "@" splits, so "a@b@host" gives the user "a@b", which the check below rejects.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
    target.User = std::string(rest.substr(0, at));
    rest.remove_prefix(at + 1);
    if (target.User.empty() || target.User.find_first_of(":@") != std::string::npos) return false;
  }
  std::string_view host;
  std::string_view port;
  // "[::1]:50001" gives host "::1" and port "50001". "[::1]" alone takes the default port.
  // "[::1]x" and "[::1]:" fail.
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return false;
    host = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    if (!rest.empty()) port = rest.substr(1);
    if (!rest.empty() && port.empty()) return false;
  } else {
    // The first colon splits, so an unbracketed "fe80::1" yields the port ":1", which fails the
    // digit check.
    const auto colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) return false;
    }
  }
  if (host.empty() || !std::all_of(host.begin(), host.end(), IsIcomHostChar)) return false;
  target.Address.Host = std::string(host);
  // The default applies unless a port was given; icom's is kIcomControlPort.
  target.Address.Port = scheme.DefaultPort.value_or(0);
  if (!port.empty()) {
    // At most five digits keeps stoi within int, and the range check then rejects 0 and 65536
    // through 99999.
    if (port.size() > 5 || !AllDigits(port)) return false;
    const int number = std::stoi(std::string(port));
    if (number < 1 || number > 65535) return false;
    target.Address.Port = static_cast<std::uint16_t>(number);
  }
  return true;
}

// The forms of -c across the network.
constexpr std::array<TScheme, 4> kSchemes = {{
    {"tcp", TTargetKind::Tcp, std::nullopt, true, false, false, false, "", ReadHostPort},
    {"rfc2217", TTargetKind::Rfc2217, std::nullopt, true, true, false, false, "", ReadHostPort},
    {"rigctld", TTargetKind::Rigctld, std::uint16_t{4532}, false, false, false, false, "",
     ReadHostPort},
    {"icom", TTargetKind::Icom, kIcomControlPort, true, false, true, true,
     "icom://[USER@]HOST[:PORT]", ReadUserHostPort},
}};

}  // namespace

bool LooksLikeNetTarget(std::string_view value) {
  // Only looks for the separator; the scheme may still be unknown.
  return value.find(kSeparator) != std::string_view::npos;
}

const TScheme* SchemeOf(std::string_view value) {
  const auto separator = value.find(kSeparator);
  if (separator == std::string_view::npos) return nullptr;
  const std::string_view name = value.substr(0, separator);
  for (const TScheme& scheme : kSchemes) {
    if (radiolink::EqualIgnoringAsciiCase(name, scheme.Name)) return &scheme;
  }
  return nullptr;
}

std::optional<TNetTarget> ParseNetTarget(std::string_view value) {
  const TScheme* scheme = SchemeOf(value);
  if (scheme == nullptr) return std::nullopt;
  TNetTarget target;
  target.Scheme = scheme;
  target.Text = std::string(value);
  // The separator is present here, since SchemeOf found it.
  const std::string_view rest = value.substr(value.find(kSeparator) + kSeparator.size());
  if (!scheme->ReadAddress(rest, *scheme, target)) return std::nullopt;
  return target;
}

}  // namespace net
