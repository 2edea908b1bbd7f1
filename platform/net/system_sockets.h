// The system's socket headers, for the sources of the layer that are the same on both
// systems (addresses.cpp). Private to the layer.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "platform/net/socket.h"

namespace platform::net {

// The system's own type of a socket handle: SOCKET, or a descriptor.
#ifdef _WIN32
using SystemSocket = SOCKET;
#else
using SystemSocket = int;
#endif

inline SystemSocket ToSystem(NativeSocket socket) {
  return static_cast<SystemSocket>(socket);
}

}  // namespace platform::net
