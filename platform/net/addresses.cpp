// Addresses and name lookups: the same calls on both systems (getsockname, getaddrinfo,
// getnameinfo, ...); only the lookup's error codes differ (native::LookUpError).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/net/native.h"
#include "platform/net/system_sockets.h"

namespace platform::net::native {
namespace {

// Native() is viewed as a sockaddr for the system calls; its family field tells which kind it
// holds.
const sockaddr* AddressOf(const SocketAddress& address) {
  return static_cast<const sockaddr*>(address.Native());
}

// Keeps only the length the system reported, so an IPv4 address is not taken as the whole
// sockaddr_storage.
SocketAddress FromStorage(const sockaddr_storage& storage, socklen_t length) {
  return SocketAddress::FromNative(&storage, static_cast<std::size_t>(length));
}

}  // namespace

SocketAddress LocalAddress(NativeSocket socket) {
  sockaddr_storage storage{};
  // In: the room in storage; out: the length of the address written. A failed call gives an empty
  // SocketAddress.
  socklen_t length = sizeof storage;
  if (getsockname(ToSystem(socket), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    return {};
  }
  return FromStorage(storage, length);
}

// As LocalAddress, for the connected peer; a socket with no peer fails and gives an empty address.
SocketAddress PeerAddress(NativeSocket socket) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getpeername(ToSystem(socket), reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    return {};
  }
  return FromStorage(storage, length);
}

std::uint16_t PortOf(const SocketAddress& address) {
  // sin_port and sin6_port share their place.
  sockaddr_in6 copy{};
  // The copy is capped at sizeof sockaddr_in6 and the rest stays zero, so a shorter IPv4 address
  // is read without overrunning it; ntohs turns the port from network order.
  std::memcpy(&copy, address.Native(), std::min(address.Length(), sizeof copy));
  return ntohs(copy.sin6_port);
}

std::string AddressText(const SocketAddress& address) {
  char host[NI_MAXHOST] = {};
  // NI_NUMERICHOST asks for the address in digits, with no reverse lookup; a failure yields an
  // empty string rather than a partial text.
  if (getnameinfo(AddressOf(address), static_cast<socklen_t>(address.Length()), host, sizeof host,
                  nullptr, 0, NI_NUMERICHOST) != 0) {
    return "";
  }
  const std::string port = std::to_string(PortOf(address));
  // Appended piece by piece: mingw-w64's g++ 12 takes "[" + std::string(...) for an
  // overlapping copy (-Werror=restrict).
  const bool v6 = AddressOf(address)->sa_family == AF_INET6;
  std::string text = v6 ? "[" : "";
  text += host;
  text += v6 ? "]:" : ":";
  text += port;
  return text;
}

std::vector<SocketAddress> LookUp(const std::string& host, std::uint16_t port, Transport transport,
                                  bool literal_only, NetError& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = transport == Transport::Tcp ? SOCK_STREAM : SOCK_DGRAM;
  // The port goes as decimal text, so AI_NUMERICSERV forbids a service-name lookup; AI_NUMERICHOST
  // adds the same for the host when `literal_only`.
  hints.ai_flags = AI_NUMERICSERV | (literal_only ? AI_NUMERICHOST : 0);
  addrinfo* found = nullptr;
  const int result = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (result != 0) {
    error = LookUpError(result);
    return {};
  }
  // Frees the list on every return from here on.
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, &freeaddrinfo);
  std::vector<SocketAddress> addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    SocketAddress address =
        SocketAddress::FromNative(entry->ai_addr, static_cast<std::size_t>(entry->ai_addrlen));
    // Entries FromNative yields empty are skipped; the rest keep getaddrinfo's order. `error` is
    // written only on failure.
    if (!address.Empty()) addresses.push_back(address);
  }
  return addresses;
}

}  // namespace platform::net::native
