#include "tests/kit/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/posix/terminal/unique_fd.h"

namespace testkit {
namespace {

using platform::posix::UniqueFd;

UniqueFd NewSocket(Transport transport) {
  const int type = transport == Transport::kTcp ? SOCK_STREAM : SOCK_DGRAM;
  UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  if (!fd) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  return fd;
}

// Binds without SO_REUSEADDR, so that a port in use, even by a listener on another
// address of the machine, is refused.
bool Bind(int fd, std::uint32_t address, std::uint16_t port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  where.sin_addr.s_addr = htonl(address);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
}

std::uint16_t BoundPort(int fd) {
  sockaddr_in where{};
  socklen_t length = sizeof where;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0) {
    throw std::runtime_error(std::string("getsockname: ") + std::strerror(errno));
  }
  return ntohs(where.sin_port);
}

}  // namespace

std::string TransportName(Transport transport) {
  return transport == Transport::kTcp ? "TCP" : "UDP";
}

std::vector<std::uint16_t> FreePorts(Transport transport, int count) {
  std::vector<UniqueFd> held;
  std::vector<std::uint16_t> ports;
  for (int i = 0; i < count; ++i) {
    held.push_back(NewSocket(transport));
    if (!Bind(held.back().get(), INADDR_LOOPBACK, 0)) {
      throw std::runtime_error(std::string("bind to a free port: ") + std::strerror(errno));
    }
    ports.push_back(BoundPort(held.back().get()));
  }
  return ports;
}

std::uint16_t FreeTcpPort() {
  return FreePorts(Transport::kTcp, 1).front();
}

bool PortIsFree(Transport transport, std::uint16_t port) {
  const UniqueFd fd = NewSocket(transport);
  return Bind(fd.get(), INADDR_ANY, port);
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
