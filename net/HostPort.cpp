/*
 * Splits "HOST:PORT" text into a host and a port, and writes such a pair back as text. A bracketed
 * host must hold a colon and only IPv6 characters; an unbracketed host ends at its first colon;
 * the port comes from what follows the host or from the default. FormatHostPort brackets any host
 * with a colon, so a pair that ParseHostPort gave is written back as text it reads the same way.
 */
#include "net/HostPort.h"

#include <algorithm>

namespace net {
namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsIpv6Char(char c) {
  // Hex digits, colons, dots (an IPv4 tail) and a zone after '%' (an interface name).
  return IsNameChar(c) || c == ':' || c == '%';
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
  // At most five digits keeps the sum far inside 32 bits before the range check: "99999" sums to
  // 99999 and fails below, and "000080" fails here though "00080" reads as 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// What follows the host: ":PORT", or nothing where a default is given.
std::optional<std::uint16_t> PortAfterHost(std::string_view rest,
                                           std::optional<std::uint16_t> default_port) {
  if (rest.empty()) return default_port;
  // Anything else right after the host, as in "[::1]x", fails.
  if (rest.front() != ':') return std::nullopt;
  return ParsePort(rest.substr(1));
}

}  // namespace

std::optional<THostPort> ParseHostPort(std::string_view text,
                                       std::optional<std::uint16_t> default_port) {
  std::string_view host;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    // An empty "[]" or a name in brackets such as "[localhost]" has no colon and fails here.
    if (host.find(':') == std::string_view::npos ||
        !std::all_of(host.begin(), host.end(), IsIpv6Char)) {
      return std::nullopt;
    }
  } else {
    // An unbracketed "::1" splits into an empty host and fails below; "fe80::1" leaves ":1" as the
    // port text, which is no number.
    const std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    if (!std::all_of(host.begin(), host.end(), IsNameChar)) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  const std::optional<std::uint16_t> port = PortAfterHost(rest, default_port);
  if (!port) return std::nullopt;
  return THostPort{std::string(host), *port};
}

std::string FormatHostPort(const THostPort& address) {
  const bool ipv6 = address.Host.find(':') != std::string::npos;
  const std::string host = ipv6 ? "[" + address.Host + "]" : address.Host;
  return host + ":" + std::to_string(address.Port);
}

}  // namespace net
