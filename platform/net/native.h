// The few socket calls that differ between Winsock and POSIX, each system's in a source of
// its own (posix/native_posix.cpp, win32/native_win32.cpp). socket.cpp builds the contract
// of socket.h on them once. Private to the layer.
//
// Every call here returns at once: the waits are Wait's alone. Errors are Winsock codes
// with their texts, as socket.h says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/net/socket.h"

namespace platform::net::native {

// WSAStartup / WSACleanup on Windows; nothing on POSIX.
NetError StartLibrary();
void StopLibrary();

void CloseSocket(NativeSocket socket);

// A new non-blocking socket for the family of `address`, not inherited by child
// processes. A Windows UDP socket does not report an earlier datagram's ICMP "port
// unreachable" on a later receive (SIO_UDP_CONNRESET off).
NativeSocket OpenSocket(const SocketAddress& address, Transport transport, NetError& error);
// Nagle's delay off: short writes go at once.
void SetNoDelay(NativeSocket socket);
// Acknowledges what comes at once, without the system's delayed acknowledgement (Linux
// TCP_QUICKACK, which lasts until the next receive; Windows SIO_TCP_SET_ACK_FREQUENCY 1,
// from Windows 10 1703 on, elsewhere nothing). Call it after the connect and after each
// receive.
void AcknowledgeAtOnce(NativeSocket socket);
// Lets a listener bind again at once to a port whose last connections linger in
// TIME_WAIT (POSIX; a Windows socket may do so anyway, and SO_REUSEADDR means more there).
void AllowQuickRebind(NativeSocket socket);

bool Bind(NativeSocket socket, const SocketAddress& address, NetError& error);
bool Listen(NativeSocket socket, int backlog, NetError& error);

enum class Progress : std::uint8_t {
  Done,     // finished
  Pending,  // would block: wait for the socket (connect, a transfer, accept)
  Closed,   // the peer closed the connection (Receive)
  Failed,   // with an error
};

Progress StartConnect(NativeSocket socket, const SocketAddress& address, NetError& error);
// Once a pending connect's socket is ready: empty when it connected, else why not.
NetError ConnectOutcome(NativeSocket socket);
// The next pending connection (Pending when none waits); kNoSocket unless Done. The new
// socket is non-blocking and not inherited, as OpenSocket makes them.
NativeSocket Accept(NativeSocket listener, Progress& progress, NetError& error);

struct Transfer {
  Progress What = Progress::Done;
  std::size_t Bytes = 0;
  NetError Error;
};

Transfer Send(NativeSocket socket, std::span<const std::uint8_t> bytes);
Transfer Receive(NativeSocket socket, std::span<std::uint8_t> buffer);
Transfer SendTo(NativeSocket socket, std::span<const std::uint8_t> datagram,
                const SocketAddress& to);
// A datagram longer than `buffer`: Failed with kMessageTooLong, Bytes = buffer.size().
Transfer ReceiveFrom(NativeSocket socket, std::span<std::uint8_t> buffer, SocketAddress* from);

enum class Readiness : std::uint8_t { Ready, TimedOut, Failed };
// Blocks until the socket can be read (bytes, the peer's close, an error), or written (a
// connect that has ended either way counts), or the deadline passes.
Readiness Wait(NativeSocket socket, bool for_write, Deadline deadline, NetError& error);

// getaddrinfo's failure `result` as a Winsock code: on Windows it is one already.
NetError LookUpError(int result);

// The same on both systems (addresses.cpp).
SocketAddress LocalAddress(NativeSocket socket);
SocketAddress PeerAddress(NativeSocket socket);
std::uint16_t PortOf(const SocketAddress& address);
// "127.0.0.1:4532", "[::1]:4532".
std::string AddressText(const SocketAddress& address);

// The system's lookup (getaddrinfo), blocking. With `literal_only` a name is not looked
// up: only an address written out is taken.
std::vector<SocketAddress> LookUp(const std::string& host, std::uint16_t port, Transport transport,
                                  bool literal_only, NetError& error);

// Blocks until one of `sockets` can be read, or the deadline passes: `ready` says which.
Readiness WaitAnyReadable(std::span<const NativeSocket> sockets, Deadline deadline,
                          std::vector<bool>& ready, NetError& error);

}  // namespace platform::net::native
