#include "tests/kit/ports.h"

#include <optional>
#include <stdexcept>

#include "platform/net/socket.h"

namespace testkit {
namespace {

using platform::net::NetError;
using platform::net::NetService;
using platform::net::TcpListener;
using platform::net::UdpSocket;

// A socket of `transport` bound to `host`:`port` (0: a port the system picks), held for as
// long as it lives; its port.
struct Held {
  std::optional<TcpListener> Listener;
  std::optional<UdpSocket> Datagrams;

  std::uint16_t Port() const {
    return Listener ? Listener->Port() : Datagrams ? Datagrams->Local().Port() : 0;
  }
};

Held Hold(const NetService& service, Transport transport, const std::string& host,
          std::uint16_t port, NetError& error) {
  Held held;
  if (transport == Transport::kTcp) {
    held.Listener = TcpListener::Listen(service, host, port, 1, error);
  } else {
    held.Datagrams = UdpSocket::Bind(service, host, port, error);
  }
  return held;
}

}  // namespace

std::string TransportName(Transport transport) {
  return transport == Transport::kTcp ? "TCP" : "UDP";
}

std::vector<std::uint16_t> FreePorts(Transport transport, int count) {
  const NetService service;
  std::vector<Held> held;
  std::vector<std::uint16_t> ports;
  for (int i = 0; i < count; ++i) {
    NetError error;
    held.push_back(Hold(service, transport, "127.0.0.1", 0, error));
    if (error)
      throw std::runtime_error("no free " + TransportName(transport) + " port: " + error.Text);
    ports.push_back(held.back().Port());
  }
  return ports;
}

std::uint16_t FreeTcpPort() {
  return FreePorts(Transport::kTcp, 1).front();
}

bool PortIsFree(Transport transport, std::uint16_t port) {
  // Every address at once: a program that holds the port on any one of them keeps this
  // bind from succeeding.
  const NetService service;
  NetError error;
  Hold(service, transport, "0.0.0.0", port, error);
  return !error;
}

void RequireFreePorts(Transport transport, std::span<const std::uint16_t> ports) {
  for (const std::uint16_t port : ports) {
    if (!PortIsFree(transport, port)) {
      throw std::runtime_error(TransportName(transport) + " port " + std::to_string(port) +
                               " is in use by another program on this machine: this test "
                               "needs it free (stop what listens there and run it again)");
    }
  }
}

}  // namespace testkit
