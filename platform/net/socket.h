// Sockets: TCP streams, a TCP listener and UDP sockets over IPv4 and IPv6, with waits that
// end by a deadline. The one seam between Windows (Winsock) and POSIX sockets: code above
// it never includes a system's socket header. Sockets are not serial ports, and do not go
// through the Win32 serial layer of platform/win32.h.
//
// Contract:
// - Every socket is non-blocking. A call that waits (Connect, Accept, Write, Read,
//   ReceiveFrom) blocks on poll() (POSIX) or select() (Windows) until it can go on or
//   its deadline passes; nothing spins. A deadline in the past still does what can be
//   done at once.
// - Errors are Winsock codes on both systems (kConnectionRefused is 10061 everywhere) with
//   the system's text: on Windows its own message; on POSIX the errno values and the
//   resolver's failures are translated to the Winsock code for the same condition, and
//   the text is Windows' sentence for it, so that a user reads the same words on both.
//   An errno with no Winsock counterpart keeps its POSIX text, with the code -errno.
// - Sockets are owned (RAII): closed when their owner goes, moved but never copied.
// - Threads: a socket belongs to one thread at a time. The only thread of the layer's own
//   is a name lookup's (Resolve).
// - Writing to a connection that the peer has closed fails with an error; it never raises
//   SIGPIPE.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::net {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// Winsock's codes for the conditions this layer reports.
inline constexpr int kInterrupted = 10004;          // WSAEINTR
inline constexpr int kAccessDenied = 10013;         // WSAEACCES
inline constexpr int kInvalidArgument = 10022;      // WSAEINVAL
inline constexpr int kTooManySockets = 10024;       // WSAEMFILE
inline constexpr int kMessageTooLong = 10040;       // WSAEMSGSIZE
inline constexpr int kFamilyNotSupported = 10047;   // WSAEAFNOSUPPORT
inline constexpr int kAddressInUse = 10048;         // WSAEADDRINUSE
inline constexpr int kAddressNotAvailable = 10049;  // WSAEADDRNOTAVAIL
inline constexpr int kNetworkDown = 10050;          // WSAENETDOWN
inline constexpr int kNetworkUnreachable = 10051;   // WSAENETUNREACH
inline constexpr int kConnectionAborted = 10053;    // WSAECONNABORTED
inline constexpr int kConnectionReset = 10054;      // WSAECONNRESET
inline constexpr int kNoBufferSpace = 10055;        // WSAENOBUFS
inline constexpr int kNotConnected = 10057;         // WSAENOTCONN
inline constexpr int kTimedOut = 10060;             // WSAETIMEDOUT
inline constexpr int kConnectionRefused = 10061;    // WSAECONNREFUSED
inline constexpr int kHostUnreachable = 10065;      // WSAEHOSTUNREACH
inline constexpr int kNotInitialised = 10093;       // WSANOTINITIALISED
inline constexpr int kGracefulDisconnect = 10101;   // WSAEDISCON: the peer closed its side
inline constexpr int kServiceNotFound = 10109;      // WSATYPE_NOT_FOUND
inline constexpr int kHostNotFound = 11001;         // WSAHOST_NOT_FOUND
inline constexpr int kTryAgain = 11002;             // WSATRY_AGAIN
inline constexpr int kNoRecovery = 11003;           // WSANO_RECOVERY
inline constexpr int kNoData = 11004;               // WSANO_DATA

// The system's text for a code of this layer, without a trailing line break; "Unknown
// error <code>" for a code it has none for.
std::string NetErrorText(int code);

struct NetError {
  int Code = 0;  // 0: no error
  std::string Text;

  static NetError FromCode(int code) { return {code, NetErrorText(code)}; }
  explicit operator bool() const { return Code != 0; }
};

// Owns the system's socket library for as long as it exists: WSAStartup (version 2.2) and
// WSACleanup on Windows, nothing on POSIX. Create one before any socket and keep it until
// the last socket has gone; every call that makes a socket takes it as a reminder.
class NetService {
 public:
  NetService();
  ~NetService();
  NetService(const NetService&) = delete;
  NetService& operator=(const NetService&) = delete;

  // Why the library did not start (then every socket call fails with kNotInitialised).
  const NetError& StartError() const { return start_error_; }

 private:
  NetError start_error_;
};

// An IPv4 or IPv6 address with a port, as the system stores it.
class SocketAddress {
 public:
  SocketAddress() = default;
  // The bytes of a system address (sockaddr_in, sockaddr_in6); longer ones are refused
  // (an empty address).
  static SocketAddress FromNative(const void* address, std::size_t length);
  const void* Native() const { return storage_.data(); }
  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }

  std::uint16_t Port() const;
  // "127.0.0.1:4532", "[::1]:4532"; "" for an empty address.
  std::string ToString() const;

  bool operator==(const SocketAddress& other) const;

 private:
  alignas(8) std::array<std::byte, 32> storage_{};  // sockaddr_in6 takes 28
  std::size_t length_ = 0;
};

enum class Transport : std::uint8_t { Tcp, Udp };

// The addresses of `host` for `port`, in the order the system prefers them. `host` is a
// name ("localhost", "radio.example.org"), an IPv4 address ("192.0.2.7") or an IPv6
// address without brackets ("::1"). A literal address is taken at once. A name is looked
// up on a thread of its own so that the wait ends by the deadline (the system's lookup
// cannot be cancelled: one still running then is left to finish on its own, and its
// answer is dropped); at the deadline it fails with kTimedOut. None, with `error` set,
// when the host has no address.
std::vector<SocketAddress> Resolve(const NetService& service, const std::string& host,
                                   std::uint16_t port, Transport transport, Deadline deadline,
                                   NetError& error);

// The system's handle of a socket: a SOCKET on Windows, a descriptor on POSIX. Both
// systems' "no socket" (INVALID_SOCKET, -1) read as kNoSocket.
using NativeSocket = std::uintptr_t;
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};

// An owned socket, closed when its owner goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeSocket handle) : handle_(handle) {}
  ~Socket() { Reset(); }
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  NativeSocket Get() const { return handle_; }
  explicit operator bool() const { return handle_ != kNoSocket; }
  void Reset(NativeSocket handle = kNoSocket);

 private:
  NativeSocket handle_ = kNoSocket;
};

enum class IoStatus : std::uint8_t {
  Done,      // the call did what it was asked, or moved some bytes (Read, ReceiveFrom)
  TimedOut,  // the deadline passed first; Bytes tells what went before it
  Closed,    // the peer closed the connection: no more bytes will come (Read)
  Failed,    // the system reported an error (Error)
};

struct IoResult {
  IoStatus Status = IoStatus::Done;
  std::size_t Bytes = 0;  // how many bytes were moved
  NetError Error;         // for Failed
};

// A connected TCP stream, with Nagle's delay off: a short write goes at once. It also
// acknowledges what it receives at once where the system lets it (Linux; Windows 10 1703
// and later): a server that writes its answer in pieces with Nagle's algorithm on (ser2net,
// rigctld) holds each piece until the last one is acknowledged, and a delayed
// acknowledgement (40 ms on Linux, up to 200 ms on Windows) would hold the answer as long.
class TcpStream {
 public:
  TcpStream() = default;

  // Connects to the first address of `host` (see Resolve) that takes the connection, all by
  // `deadline`; an address that refuses or fails at once gives way to the next. At the
  // deadline the attempt fails with kTimedOut; otherwise the error is the last address's.
  static std::optional<TcpStream> Connect(const NetService& service, const std::string& host,
                                          std::uint16_t port, Deadline deadline, NetError& error);
  static std::optional<TcpStream> Connect(const NetService& service, const SocketAddress& address,
                                          Deadline deadline, NetError& error);

  bool IsOpen() const { return static_cast<bool>(socket_); }
  // Closes the connection; the peer reads its end.
  void Close() { socket_.Reset(); }
  SocketAddress Peer() const;

  // Writes all of `bytes`, waiting while the system's send buffer is full. TimedOut when
  // not all went by the deadline; Failed (kConnectionReset, ...) when the connection broke.
  IoResult Write(std::span<const std::uint8_t> bytes, Deadline deadline);
  // Waits until bytes have come, the peer has closed or the deadline has passed, and reads
  // what has come, at most buffer.size() bytes: Done with Bytes > 0, Closed, TimedOut
  // (nothing came) or Failed.
  IoResult Read(std::span<std::uint8_t> buffer, Deadline deadline);
  // Waits until Read would not block (bytes, the peer's close or an error are there), or
  // the deadline: true when it would not.
  bool WaitReadable(Deadline deadline) const;

 private:
  explicit TcpStream(Socket socket) : socket_(std::move(socket)) {}
  friend class TcpListener;

  Socket socket_;
};

// A listening TCP socket (for peers in tests, and servers).
class TcpListener {
 public:
  TcpListener() = default;

  // Listens on the literal address `host` ("127.0.0.1", "::1") at `port`, 0 for one the
  // system chooses, with room for `backlog` connections not yet accepted.
  static std::optional<TcpListener> Listen(const NetService& service, const std::string& host,
                                           std::uint16_t port, int backlog, NetError& error);
  std::uint16_t Port() const;
  // The next connection, waiting for one until the deadline (then none, kTimedOut).
  std::optional<TcpStream> Accept(Deadline deadline, NetError& error);

 private:
  explicit TcpListener(Socket socket) : socket_(std::move(socket)) {}

  Socket socket_;
};

// A UDP socket bound to a local address.
class UdpSocket {
 public:
  UdpSocket() = default;

  // Binds to the literal address `host` ("0.0.0.0" for every IPv4 interface, "::" for IPv6,
  // "127.0.0.1") at `port`, 0 for one the system chooses.
  static std::optional<UdpSocket> Bind(const NetService& service, const std::string& host,
                                       std::uint16_t port, NetError& error);
  SocketAddress Local() const;

  // Sends one datagram. A full send buffer is an error (kNoBufferSpace), not a wait.
  IoResult SendTo(std::span<const std::uint8_t> datagram, const SocketAddress& to);
  // Waits for one datagram until the deadline and takes it: Done with its length and,
  // when `from` is given, its sender. A datagram longer than `buffer` is cut to it and
  // reported as Failed with kMessageTooLong, on both systems. A Windows socket's report
  // of an earlier datagram that found no listener is not an error here.
  IoResult ReceiveFrom(std::span<std::uint8_t> buffer, Deadline deadline,
                       SocketAddress* from = nullptr);
  NativeSocket Native() const { return socket_.Get(); }

 private:
  explicit UdpSocket(Socket socket) : socket_(std::move(socket)) {}

  Socket socket_;
};

// Waits until one of `sockets` has a datagram to take (or an error to report), or the
// deadline passes: for each socket, whether it has one (all false at the deadline, or on a
// failure of the wait itself, with `error` set). A socket that is closed counts as never
// ready. For a client that talks on two sockets at once (Icom's LAN protocol).
std::vector<bool> WaitForDatagrams(std::span<const UdpSocket* const> sockets, Deadline deadline,
                                   NetError& error);

}  // namespace platform::net
