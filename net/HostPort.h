// Where a line or a back end across the network leads: a host and a TCP port, written
// "HOST:PORT" with HOST a name ("localhost", "shack-pi.local"), an IPv4 address
// ("192.168.1.20") or an IPv6 address in brackets ("[::1]", "[fe80::1%eth0]"). Pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

// How long a connection across the network may take to be made, the name lookup included:
// a host that does not answer fails within it.
inline constexpr std::chrono::seconds kConnectWait{3};

struct THostPort {
  std::string Host;  // without brackets: what the system's lookup takes
  std::uint16_t Port = 0;

  bool operator==(const THostPort&) const = default;
};

// Reads "HOST:PORT", or "HOST" alone where `default_port` is given. None for: an empty
// host; a host with characters a name or an address does not have; an IPv6 address
// without brackets (its colons cannot be told from the port's); a port that is not 1 to
// 65535 in decimal digits.
std::optional<THostPort> ParseHostPort(std::string_view text,
                                       std::optional<std::uint16_t> default_port = {});

// "localhost:4532", "[::1]:4532": as ParseHostPort reads it.
std::string FormatHostPort(const THostPort& address);

}  // namespace net
