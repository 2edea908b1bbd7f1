// The socket calls of native.h on POSIX sockets (Linux).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/native.h"
#include "platform/net/posix/errors_posix.h"

namespace platform::net::native {
namespace {

// The handle is the descriptor itself, widened to uintptr_t, so narrowing it back gives the same
// int for any handle that Handle produced.
int Fd(NativeSocket socket) {
  return static_cast<int>(socket);
}

// Any negative result of socket() or accept4() (-1) becomes kNoSocket, so callers test the
// Socket's bool rather than a sign.
NativeSocket Handle(int fd) {
  return fd < 0 ? kNoSocket : static_cast<NativeSocket>(fd);
}

const sockaddr* AddressOf(const SocketAddress& address) {
  return static_cast<const sockaddr*>(address.Native());
}

// Call this straight after the failing system call, before anything else can change errno.
NetError LastError() {
  return posix::ErrorFromErrno(errno);
}

// Both names are tested because POSIX allows them to be different values.
bool WouldBlock(int error_number) {
  return error_number == EAGAIN || error_number == EWOULDBLOCK;
}

// The time left until `deadline` as a poll() timeout: whole milliseconds, rounded up.
int PollTimeout(Deadline deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Rounding up keeps poll from returning before the deadline: 1.2 ms left gives 2, not 1. A
  // longer wait is clipped to INT_MAX, and the callers loop until the deadline has really passed.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// A non-negative count is Done, 0 included, and Receive tests for 0 first. EAGAIN becomes Pending,
// so the caller waits and tries again; any other errno is Failed with its Winsock code.
Transfer FromCount(ssize_t count) {
  if (count >= 0) return {Progress::Done, static_cast<std::size_t>(count), {}};
  if (WouldBlock(errno)) return {Progress::Pending, 0, {}};
  return {Progress::Failed, 0, LastError()};
}

// Repeats the call while a signal interrupts it and leaves errno as the last try set it, so
// FromCount and the callers can read it.
template <typename Call>
ssize_t RetryInterrupted(Call call) {
  ssize_t result = 0;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}

SocketAddress FromStorage(const sockaddr_storage& storage, socklen_t length) {
  return SocketAddress::FromNative(&storage, length);
}

}  // namespace

// POSIX sockets need no library start, so the service's start error is always empty here.
NetError StartLibrary() {
  return {};
}

void StopLibrary() {}

void CloseSocket(NativeSocket socket) {
  ::close(Fd(socket));
}

// The family comes from the address, so an IPv6 address gets an IPv6 socket. SOCK_NONBLOCK makes
// the socket non-blocking from the start, and SOCK_CLOEXEC keeps it from child processes. On
// failure the result is kNoSocket, with error set.
NativeSocket OpenSocket(const SocketAddress& address, Transport transport, NetError& error) {
  const int type = transport == Transport::Tcp ? SOCK_STREAM : SOCK_DGRAM;
  const int fd = ::socket(AddressOf(address)->sa_family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) error = LastError();
  return Handle(fd);
}

void SetNoDelay(NativeSocket socket) {
  const int on = 1;
  ::setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// On Linux TCP_QUICKACK does not stay on, which is why TcpStream::Read sets it again after each
// read.
void AcknowledgeAtOnce(NativeSocket socket) {
  const int on = 1;
  ::setsockopt(Fd(socket), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// SO_REUSEADDR lets a listener bind a port that a recently closed connection still holds in
// TIME_WAIT.
void AllowQuickRebind(NativeSocket socket) {
  const int on = 1;
  ::setsockopt(Fd(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

bool Bind(NativeSocket socket, const SocketAddress& address, NetError& error) {
  if (::bind(Fd(socket), AddressOf(address), static_cast<socklen_t>(address.Length())) == 0) {
    return true;
  }
  error = LastError();
  return false;
}

bool Listen(NativeSocket socket, int backlog, NetError& error) {
  if (::listen(Fd(socket), backlog) == 0) return true;
  error = LastError();
  return false;
}

// Done when the connect completes at once, as it can to a local address. On Pending the caller
// waits until the socket is writable and then asks ConnectOutcome.
Progress StartConnect(NativeSocket socket, const SocketAddress& address, NetError& error) {
  if (::connect(Fd(socket), AddressOf(address), static_cast<socklen_t>(address.Length())) == 0) {
    return Progress::Done;
  }
  // Interrupted, the connect goes on in the background, as one in progress does.
  if (errno == EINPROGRESS || errno == EINTR) return Progress::Pending;
  error = LastError();
  return Progress::Failed;
}

// Once a pending connect makes the socket writable, SO_ERROR holds its result: 0 when connected,
// otherwise the errno it failed with (ECONNREFUSED becomes kConnectionRefused).
NetError ConnectOutcome(NativeSocket socket) {
  int outcome = 0;
  socklen_t length = sizeof outcome;
  if (::getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &outcome, &length) != 0) return LastError();
  return outcome == 0 ? NetError{} : posix::ErrorFromErrno(outcome);
}

// accept4 gives the new socket the non-blocking and close-on-exec flags in the same call, so no
// second call is needed; the peer's address is not asked for.
NativeSocket Accept(NativeSocket listener, Progress& progress, NetError& error) {
  const int fd = static_cast<int>(RetryInterrupted(
      [&] { return ::accept4(Fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); }));
  if (fd >= 0) {
    progress = Progress::Done;
    return Handle(fd);
  }
  // A connection that was reset before we took it is gone; others may follow.
  if (WouldBlock(errno) || errno == ECONNABORTED) {
    progress = Progress::Pending;
  } else {
    progress = Progress::Failed;
    error = LastError();
  }
  return kNoSocket;
}

// With MSG_NOSIGNAL, a send on a closed connection fails with EPIPE instead of raising SIGPIPE. A
// partial send is Done with the count that went, and Write loops for the rest.
Transfer Send(NativeSocket socket, std::span<const std::uint8_t> bytes) {
  return FromCount(RetryInterrupted(
      [&] { return ::send(Fd(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL); }));
}

Transfer Receive(NativeSocket socket, std::span<std::uint8_t> buffer) {
  const ssize_t count =
      RetryInterrupted([&] { return ::recv(Fd(socket), buffer.data(), buffer.size(), 0); });
  // On a stream, 0 bytes means that the peer closed. TcpStream::Read never passes an empty buffer,
  // so 0 cannot mean an empty read.
  if (count == 0) return {Progress::Closed, 0, {}};
  return FromCount(count);
}

Transfer SendTo(NativeSocket socket, std::span<const std::uint8_t> datagram,
                const SocketAddress& to) {
  return FromCount(RetryInterrupted([&] {
    return ::sendto(Fd(socket), datagram.data(), datagram.size(), MSG_NOSIGNAL, AddressOf(to),
                    static_cast<socklen_t>(to.Length()));
  }));
}

Transfer ReceiveFrom(NativeSocket socket, std::span<std::uint8_t> buffer, SocketAddress* from) {
  // The sender's storage is zeroed and sized to hold either family; recvfrom shrinks length to the
  // address it writes.
  sockaddr_storage sender{};
  socklen_t length = sizeof sender;
  // MSG_TRUNC: the datagram's own length, so that a cut one is known as Windows knows it.
  const ssize_t count = RetryInterrupted([&] {
    return ::recvfrom(Fd(socket), buffer.data(), buffer.size(), MSG_TRUNC,
                      reinterpret_cast<sockaddr*>(&sender), &length);
  });
  // The sender is recorded for a cut datagram as well.
  if (count >= 0 && from != nullptr) *from = FromStorage(sender, length);
  // With MSG_TRUNC a 1500-byte datagram read into a 512-byte buffer returns 1500, which is
  // reported as Failed with Bytes 512, the part that was kept.
  if (count > static_cast<ssize_t>(buffer.size())) {
    return {Progress::Failed, buffer.size(), NetError::FromCode(kMessageTooLong)};
  }
  return FromCount(count);
}

// Each pass computes the time left from the deadline again, so retries after EINTR or an early
// timeout never lengthen the total wait.
Readiness Wait(NativeSocket socket, bool for_write, Deadline deadline, NetError& error) {
  pollfd entry{Fd(socket), static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, PollTimeout(deadline));
    // An error or a hang-up is news for the caller's next call, which reports it.
    if (ready > 0) return Readiness::Ready;
    if (ready < 0 && errno != EINTR) {
      error = LastError();
      return Readiness::Failed;
    }
    // A timeout rounded to whole milliseconds may end a moment early.
    if (ready == 0 && Clock::now() >= deadline) return Readiness::TimedOut;
  }
}

NetError LookUpError(int result) {
  return posix::ErrorFromLookup(result);
}

// `ready` must already hold one entry per socket; it is written only when the result is Ready.
Readiness WaitAnyReadable(std::span<const NativeSocket> sockets, Deadline deadline,
                          std::vector<bool>& ready, NetError& error) {
  std::vector<pollfd> entries;
  for (const NativeSocket socket : sockets) {
    // poll() passes over a negative descriptor: a closed socket is never ready.
    entries.push_back({socket == kNoSocket ? -1 : Fd(socket), POLLIN, 0});
  }
  for (;;) {
    const int count = ::poll(entries.data(), entries.size(), PollTimeout(deadline));
    if (count > 0) {
      // revents may hold POLLERR or POLLHUP without POLLIN, so a socket with an error counts as
      // ready, and its next receive reports the error.
      for (std::size_t i = 0; i < entries.size(); ++i) ready[i] = entries[i].revents != 0;
      return Readiness::Ready;
    }
    if (count < 0 && errno != EINTR) {
      error = LastError();
      return Readiness::Failed;
    }
    if (count == 0 && Clock::now() >= deadline) return Readiness::TimedOut;
  }
}

}  // namespace platform::net::native
