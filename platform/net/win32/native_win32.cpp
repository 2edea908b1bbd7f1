// The socket calls of native.h on Winsock 2.
//
// Waits use select(): WSAPoll does not report a failed non-blocking connect on the Windows
// versions civset runs on (before Windows 10 2004), where select() does, in its exception
// set. One socket a call is far below FD_SETSIZE.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <mstcpip.h>
#include <mswsock.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/native.h"
#include "platform/win32.h"

namespace platform::net {

// Passes the Winsock code through unchanged as a system error code and uses the system's message
// text for it.
std::string NetErrorText(int code) {
  return SystemErrorText(static_cast<DWORD>(code));
}

namespace native {
namespace {

// Turns the layer's handle back into a Winsock SOCKET, undoing the casts that OpenSocket and
// Accept make when they return one.
SOCKET Sock(NativeSocket socket) {
  return static_cast<SOCKET>(socket);
}

const sockaddr* AddressOf(const SocketAddress& address) {
  return static_cast<const sockaddr*>(address.Native());
}

// Winsock takes address lengths as int, so the size is narrowed here.
int LengthOf(const SocketAddress& address) {
  return static_cast<int>(address.Length());
}

// Reads the calling thread's last Winsock error, so it must run before any other Winsock call can
// replace that error.
NetError LastError() {
  return NetError::FromCode(WSAGetLastError());
}

// Winsock transfers take an int length.
int Chunk(std::size_t size) {
  // Sizes above INT_MAX are cut to INT_MAX, so a 3 GiB span moves at most 2147483647 bytes in one
  // call; the Transfer's count tells the caller how far it got.
  return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

// A count of zero or more is Done with that many bytes; SOCKET_ERROR with WSAEWOULDBLOCK is
// Pending with nothing moved; any other error is Failed with its code.
Transfer FromCount(int count) {
  if (count != SOCKET_ERROR) return {Progress::Done, static_cast<std::size_t>(count), {}};
  if (WSAGetLastError() == WSAEWOULDBLOCK) return {Progress::Pending, 0, {}};
  return {Progress::Failed, 0, LastError()};
}

// FIONBIO with a nonzero value turns non-blocking mode on; the result is true only when
// ioctlsocket succeeds.
bool MakeNonBlocking(SOCKET socket) {
  u_long on = 1;
  return ioctlsocket(socket, FIONBIO, &on) == 0;
}

// Uses the length that the system filled in, not the size of the storage, so the address keeps
// only the family's own bytes.
SocketAddress FromStorage(const sockaddr_storage& storage, int length) {
  return SocketAddress::FromNative(&storage, static_cast<std::size_t>(length));
}

}  // namespace

NetError StartLibrary() {
  WSADATA data{};
  // Asks for Winsock 2.2. WSAStartup returns its error directly rather than through
  // WSAGetLastError, so the result itself becomes the error.
  const int result = WSAStartup(MAKEWORD(2, 2), &data);
  return result == 0 ? NetError{} : NetError::FromCode(result);
}

void StopLibrary() {
  // Winsock counts its startups, so each successful StartLibrary needs one call here.
  WSACleanup();
}

void CloseSocket(NativeSocket socket) {
  closesocket(Sock(socket));
}

NativeSocket OpenSocket(const SocketAddress& address, Transport transport, NetError& error) {
  const bool tcp = transport == Transport::Tcp;
  // The address's family picks IPv4 or IPv6. The socket is made non-inheritable, so child
  // processes do not get the handle.
  const SOCKET socket =
      WSASocketW(AddressOf(address)->sa_family, tcp ? SOCK_STREAM : SOCK_DGRAM,
                 tcp ? IPPROTO_TCP : IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) {
    error = LastError();
    return kNoSocket;
  }
  if (!MakeNonBlocking(socket)) {
    error = LastError();
    // The socket is closed before returning, so a failed setup leaves no open handle behind, only
    // kNoSocket and the error.
    closesocket(socket);
    return kNoSocket;
  }
  if (!tcp) {
    // Otherwise a datagram that found no listener makes a later receive fail with
    // WSAECONNRESET, an error of the other datagram's, not of the receive.
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(socket, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr,
             nullptr);
  }
  return static_cast<NativeSocket>(socket);
}

void SetNoDelay(NativeSocket socket) {
  // Turns off Nagle's algorithm, so small writes go out at once instead of waiting to be joined;
  // the result is ignored.
  const BOOL on = TRUE;
  setsockopt(Sock(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void AcknowledgeAtOnce(NativeSocket socket) {
  // Fails on Windows before 10 1703, which keeps its delayed acknowledgement.
  DWORD every_segment = 1;
  DWORD returned = 0;
  WSAIoctl(Sock(socket), SIO_TCP_SET_ACK_FREQUENCY, &every_segment, sizeof every_segment, nullptr,
           0, &returned, nullptr, nullptr);
}

// Sets nothing on this system; the socket is left as it is.
void AllowQuickRebind(NativeSocket /*socket*/) {}

bool Bind(NativeSocket socket, const SocketAddress& address, NetError& error) {
  if (bind(Sock(socket), AddressOf(address), LengthOf(address)) == 0) return true;
  error = LastError();
  return false;
}

bool Listen(NativeSocket socket, int backlog, NetError& error) {
  if (listen(Sock(socket), backlog) == 0) return true;
  error = LastError();
  return false;
}

Progress StartConnect(NativeSocket socket, const SocketAddress& address, NetError& error) {
  // On a non-blocking socket, connect normally fails with WSAEWOULDBLOCK, which means Pending. The
  // caller then waits for writability with Wait and reads the result with ConnectOutcome.
  if (connect(Sock(socket), AddressOf(address), LengthOf(address)) == 0) return Progress::Done;
  if (WSAGetLastError() == WSAEWOULDBLOCK) return Progress::Pending;
  error = LastError();
  return Progress::Failed;
}

NetError ConnectOutcome(NativeSocket socket) {
  int outcome = 0;
  int length = sizeof outcome;
  // SO_ERROR holds the result of the finished connect: 0 means connected. If getsockopt itself
  // fails, its own error is returned instead.
  if (getsockopt(Sock(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&outcome), &length) !=
      0) {
    return LastError();
  }
  return outcome == 0 ? NetError{} : NetError::FromCode(outcome);
}

NativeSocket Accept(NativeSocket listener, Progress& progress, NetError& error) {
  // The accepted socket inherits the listener's non-blocking mode and WSA_FLAG_NO_HANDLE_INHERIT.
  const SOCKET accepted = accept(Sock(listener), nullptr, nullptr);
  if (accepted != INVALID_SOCKET) {
    progress = Progress::Done;
    return static_cast<NativeSocket>(accepted);
  }
  const int code = WSAGetLastError();
  // A connection reset before it could be accepted counts as Pending, not Failed, so the listener
  // keeps waiting for the next one.
  if (code == WSAEWOULDBLOCK || code == WSAECONNRESET) {
    progress = Progress::Pending;
  } else {
    progress = Progress::Failed;
    error = NetError::FromCode(code);
  }
  return kNoSocket;
}

Transfer Send(NativeSocket socket, std::span<const std::uint8_t> bytes) {
  // One send call: it may take fewer bytes than given, and the caller sends the rest.
  return FromCount(
      send(Sock(socket), reinterpret_cast<const char*>(bytes.data()), Chunk(bytes.size()), 0));
}

Transfer Receive(NativeSocket socket, std::span<std::uint8_t> buffer) {
  const int count =
      recv(Sock(socket), reinterpret_cast<char*>(buffer.data()), Chunk(buffer.size()), 0);
  // On a stream, zero means the peer has shut down. It is checked before FromCount, which would
  // otherwise report it as Done with no bytes.
  if (count == 0) return {Progress::Closed, 0, {}};
  return FromCount(count);
}

Transfer SendTo(NativeSocket socket, std::span<const std::uint8_t> datagram,
                const SocketAddress& to) {
  return FromCount(sendto(Sock(socket), reinterpret_cast<const char*>(datagram.data()),
                          Chunk(datagram.size()), 0, AddressOf(to), LengthOf(to)));
}

Transfer ReceiveFrom(NativeSocket socket, std::span<std::uint8_t> buffer, SocketAddress* from) {
  sockaddr_storage sender{};
  int length = sizeof sender;
  const int count =
      recvfrom(Sock(socket), reinterpret_cast<char*>(buffer.data()), Chunk(buffer.size()), 0,
               reinterpret_cast<sockaddr*>(&sender), &length);
  // The error is read at once, before anything else can replace it.
  const int code = count == SOCKET_ERROR ? WSAGetLastError() : 0;
  // A cut datagram still names its sender.
  if ((count != SOCKET_ERROR || code == WSAEMSGSIZE) && from != nullptr) {
    *from = FromStorage(sender, length);
  }
  if (code == WSAEMSGSIZE) {
    // WSAEMSGSIZE means the datagram was longer than the buffer. The buffer is full and the rest
    // is lost, so the result is Failed, with the whole buffer counted and kMessageTooLong.
    return {Progress::Failed, buffer.size(), NetError::FromCode(kMessageTooLong)};
  }
  return FromCount(count);
}

Readiness Wait(NativeSocket socket, bool for_write, Deadline deadline, NetError& error) {
  for (;;) {
    fd_set wanted;
    fd_set failed;
    FD_ZERO(&wanted);
    FD_ZERO(&failed);
    FD_SET(Sock(socket), &wanted);
    FD_SET(Sock(socket), &failed);  // a connect that failed shows here only
    // The time left is worked out again on each pass, so an early wake-up only waits out the rest.
    // Rounding up means 0.4 µs left becomes 1 µs, not a zero-timeout poll.
    const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
    const auto us = std::chrono::ceil<std::chrono::microseconds>(left).count();
    // The cap is INT_MAX/2 seconds (1073741823 s), which fits the 32-bit long of timeval. For
    // example, 1.5 s left is 1500000 µs, which becomes {1, 500000}.
    const auto capped = std::min<long long>(us, 1'000'000LL * INT_MAX / 2);
    timeval timeout{static_cast<long>(capped / 1'000'000), static_cast<long>(capped % 1'000'000)};
    const int ready =
        select(0, for_write ? nullptr : &wanted, for_write ? &wanted : nullptr, &failed, &timeout);
    // Ready is also reported when the socket lands only in the exception set. After a connect,
    // ConnectOutcome tells success from failure.
    if (ready > 0) return Readiness::Ready;
    if (ready == SOCKET_ERROR) {
      error = LastError();
      return Readiness::Failed;
    }
    if (Clock::now() >= deadline) return Readiness::TimedOut;
  }
}

// Winsock's getaddrinfo returns a Winsock code (EAI_NONAME is WSAHOST_NOT_FOUND).
NetError LookUpError(int result) {
  return NetError::FromCode(result);
}

// `ready` must have at least as many entries as `sockets`, and it is written only when the result
// is Ready. Entries for kNoSocket are skipped and read false.
Readiness WaitAnyReadable(std::span<const NativeSocket> sockets, Deadline deadline,
                          std::vector<bool>& ready, NetError& error) {
  for (;;) {
    fd_set wanted;
    FD_ZERO(&wanted);
    bool any = false;
    for (const NativeSocket socket : sockets) {
      if (socket == kNoSocket) continue;
      FD_SET(Sock(socket), &wanted);
      any = true;
    }
    const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
    if (!any) {
      // select() refuses empty sets: nothing can come before the deadline.
      std::this_thread::sleep_for(left);
      return Readiness::TimedOut;
    }
    const auto us = std::chrono::ceil<std::chrono::microseconds>(left).count();
    const auto capped = std::min<long long>(us, 1'000'000LL * INT_MAX / 2);
    timeval timeout{static_cast<long>(capped / 1'000'000), static_cast<long>(capped % 1'000'000)};
    const int count = select(0, &wanted, nullptr, nullptr, &timeout);
    if (count > 0) {
      for (std::size_t i = 0; i < sockets.size(); ++i) {
        ready[i] = sockets[i] != kNoSocket && FD_ISSET(Sock(sockets[i]), &wanted) != 0;
      }
      return Readiness::Ready;
    }
    if (count == SOCKET_ERROR) {
      error = LastError();
      return Readiness::Failed;
    }
    if (Clock::now() >= deadline) return Readiness::TimedOut;
  }
}

}  // namespace native
}  // namespace platform::net
