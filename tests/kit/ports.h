// Ports of this machine for the servers that the tests and the benchmarks start on
// 127.0.0.1: ports the system hands out as free, and the check that a fixed port is free
// before a test starts a server on it (another program there would answer in its stead).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace testkit {

enum class Transport { kTcp, kUdp };

// `count` different ports of 127.0.0.1 that were free a moment ago: each one the system
// gave a socket bound to port 0, all held until the last is known. Throws
// std::runtime_error when the system has no socket to give.
std::vector<std::uint16_t> FreePorts(Transport transport, int count);

// One free TCP port, as above.
std::uint16_t FreeTcpPort();

// Whether a socket of `transport` can be bound to `port` on every address of this machine
// now: false when any program holds the port, on any address.
bool PortIsFree(Transport transport, std::uint16_t port);

// Throws std::runtime_error naming the first of `ports` that another program holds: a test
// that needs fixed ports fails with that message rather than talk to a stranger.
void RequireFreePorts(Transport transport, std::span<const std::uint16_t> ports);

// "TCP" or "UDP".
std::string TransportName(Transport transport);

}  // namespace testkit
