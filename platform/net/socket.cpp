// The contract of socket.h, written once over each system's calls (native.h).
#include "platform/net/socket.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/net/native.h"

namespace platform::net {
namespace {

// Every entry point checks the service's start error first and answers with this code before it
// makes any system call.
NetError NotStarted() {
  return NetError::FromCode(kNotInitialised);
}

// Write passes the bytes that went before the failure, so the caller knows how much reached the
// socket.
IoResult FailedWith(NetError error, std::size_t bytes = 0) {
  return {IoStatus::Failed, bytes, std::move(error)};
}

// Waits until the socket is ready; false with `error` set (kTimedOut at the deadline) when it
// is not.
bool AwaitReady(NativeSocket socket, bool for_write, Deadline deadline, NetError& error) {
  switch (native::Wait(socket, for_write, deadline, error)) {
    case native::Readiness::Ready:
      return true;
    case native::Readiness::TimedOut:
      // Wait sets no error on a timeout, so the code is set here.
      error = NetError::FromCode(kTimedOut);
      break;
    case native::Readiness::Failed:
      break;
  }
  return false;
}

// Waits until the socket is ready for a transfer: empty when it is, otherwise what the
// waiting call returns, with the `moved` bytes that went before.
std::optional<IoResult> AwaitTransfer(NativeSocket socket, bool for_write, Deadline deadline,
                                      std::size_t moved) {
  NetError error;
  switch (native::Wait(socket, for_write, deadline, error)) {
    case native::Readiness::Ready:
      return std::nullopt;
    case native::Readiness::TimedOut:
      // A timeout is not a failure: Error stays empty, and Bytes carries what moved before the
      // deadline.
      return IoResult{IoStatus::TimedOut, moved, {}};
    case native::Readiness::Failed:
      break;
  }
  return FailedWith(std::move(error), moved);
}

// A name lookup on a thread of its own, so that the caller's wait has a deadline. The
// thread shares this record with the caller; whichever lets go last frees it.
struct PendingLookup {
  // The mutex guards finished, addresses and error. The worker stores all three under one lock,
  // and the caller reads them only once it has seen finished.
  std::mutex mutex;
  std::condition_variable finished_signal;
  bool finished = false;
  std::vector<SocketAddress> addresses;
  NetError error;
};

std::vector<SocketAddress> LookUpBy(const std::string& host, std::uint16_t port,
                                    Transport transport, Deadline deadline, NetError& error) {
  auto lookup = std::make_shared<PendingLookup>();
  // The worker captures the shared record and copies of host and port, not references, because
  // after a timeout it outlives this call and the caller's variables.
  std::thread worker([lookup, host, port, transport] {
    NetError found_error;
    std::vector<SocketAddress> found = native::LookUp(host, port, transport, false, found_error);
    // The lookup itself runs without the lock and only the storing of its answer takes it, so a
    // waiting caller is never held up by the lookup.
    const std::lock_guard lock(lookup->mutex);
    lookup->addresses = std::move(found);
    lookup->error = std::move(found_error);
    lookup->finished = true;
    lookup->finished_signal.notify_all();
  });
  std::unique_lock lock(lookup->mutex);
  // The predicate covers spurious wakeups, and a worker that finished before the wait began.
  if (!lookup->finished_signal.wait_until(lock, deadline, [&] { return lookup->finished; })) {
    lock.unlock();
    // getaddrinfo cannot be cancelled. The thread ends when the system's lookup does.
    worker.detach();
    error = NetError::FromCode(kTimedOut);
    return {};
  }
  // Moving the answer out of the record, while the lock is still held, leaves the shared record
  // with nothing for the worker to touch afterwards.
  std::vector<SocketAddress> addresses = std::move(lookup->addresses);
  error = std::move(lookup->error);
  lock.unlock();
  // By now the worker has set finished as its last step, so join only waits for the thread to
  // exit.
  worker.join();
  return addresses;
}

}  // namespace

// ----- NetService, SocketAddress, Socket

NetService::NetService() : start_error_(native::StartLibrary()) {}

// StopLibrary is called only to match a start that succeeded.
NetService::~NetService() {
  if (!start_error_) native::StopLibrary();
}

// A length up to 32 bytes is copied as given. A null pointer or a longer length gives the empty
// address, for which Port and ToString return 0 and "".
SocketAddress SocketAddress::FromNative(const void* address, std::size_t length) {
  SocketAddress result;
  if (address == nullptr || length > result.storage_.size()) return result;
  std::memcpy(result.storage_.data(), address, length);
  result.length_ = length;
  return result;
}

std::uint16_t SocketAddress::Port() const {
  return Empty() ? 0 : native::PortOf(*this);
}

std::string SocketAddress::ToString() const {
  return Empty() ? std::string() : native::AddressText(*this);
}

// The stored bytes are compared up to the length, so two addresses are equal only with the same
// family, address, port and length.
bool SocketAddress::operator==(const SocketAddress& other) const {
  return length_ == other.length_ &&
         std::memcmp(storage_.data(), other.storage_.data(), length_) == 0;
}

// The moved-from socket is left holding kNoSocket, so its destructor closes nothing.
Socket::Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, kNoSocket)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  // A move onto itself is skipped; otherwise Reset closes the handle this owned before it takes
  // the other's.
  if (this != &other) Reset(std::exchange(other.handle_, kNoSocket));
  return *this;
}

void Socket::Reset(NativeSocket handle) {
  if (handle_ != kNoSocket) native::CloseSocket(handle_);
  handle_ = handle;
}

// ----- Resolve

std::vector<SocketAddress> Resolve(const NetService& service, const std::string& host,
                                   std::uint16_t port, Transport transport, Deadline deadline,
                                   NetError& error) {
  // Cleared first, so that a successful call leaves no stale error from an earlier one.
  error = {};
  if (service.StartError()) {
    error = NotStarted();
    return {};
  }
  // An address written out needs no lookup and no thread.
  NetError literal_error;
  // The literal pass does not find a name. Its error is set aside, and the error of the name
  // lookup is the one the caller sees.
  std::vector<SocketAddress> literal = native::LookUp(host, port, transport, true, literal_error);
  if (!literal.empty()) return literal;
  return LookUpBy(host, port, transport, deadline, error);
}

// ----- TcpStream

std::optional<TcpStream> TcpStream::Connect(const NetService& service, const std::string& host,
                                            std::uint16_t port, Deadline deadline,
                                            NetError& error) {
  // Every address shares the one deadline, so time spent on an address that failed is lost to the
  // next. If Resolve finds nothing, its error is returned unchanged.
  const std::vector<SocketAddress> addresses =
      Resolve(service, host, port, Transport::Tcp, deadline, error);
  for (const SocketAddress& address : addresses) {
    std::optional<TcpStream> stream = Connect(service, address, deadline, error);
    if (stream || error.Code == kTimedOut) return stream;
  }
  return std::nullopt;
}

std::optional<TcpStream> TcpStream::Connect(const NetService& service, const SocketAddress& address,
                                            Deadline deadline, NetError& error) {
  error = {};
  if (service.StartError()) {
    error = NotStarted();
    return std::nullopt;
  }
  // The Socket takes ownership at once, so every early return below closes the descriptor.
  Socket socket(native::OpenSocket(address, Transport::Tcp, error));
  if (!socket) return std::nullopt;
  switch (native::StartConnect(socket.Get(), address, error)) {
    case native::Progress::Done:
      break;
    case native::Progress::Pending:
      if (!AwaitReady(socket.Get(), true, deadline, error)) return std::nullopt;
      // Writability alone does not mean connected, because a refused connect also wakes the wait;
      // only ConnectOutcome tells the two apart.
      error = native::ConnectOutcome(socket.Get());
      if (error) return std::nullopt;
      break;
    case native::Progress::Closed:
    case native::Progress::Failed:
      return std::nullopt;
  }
  native::SetNoDelay(socket.Get());
  native::AcknowledgeAtOnce(socket.Get());
  return TcpStream(std::move(socket));
}

SocketAddress TcpStream::Peer() const {
  return socket_ ? native::PeerAddress(socket_.Get()) : SocketAddress();
}

// result.Bytes is the offset of the first unsent byte, and each send starts there. An empty span
// returns Done with 0 and makes no call. Each wait uses the same deadline, so a chain of partial
// sends still ends by it.
IoResult TcpStream::Write(std::span<const std::uint8_t> bytes, Deadline deadline) {
  IoResult result;
  if (!socket_) return FailedWith(NetError::FromCode(kNotConnected));
  while (result.Bytes < bytes.size()) {
    native::Transfer sent = native::Send(socket_.Get(), bytes.subspan(result.Bytes));
    if (sent.What == native::Progress::Done) {
      result.Bytes += sent.Bytes;
      continue;
    }
    if (sent.What != native::Progress::Pending) return FailedWith(sent.Error, result.Bytes);
    if (auto stopped = AwaitTransfer(socket_.Get(), true, deadline, result.Bytes)) return *stopped;
  }
  return result;
}

IoResult TcpStream::Read(std::span<std::uint8_t> buffer, Deadline deadline) {
  if (!socket_) return FailedWith(NetError::FromCode(kNotConnected));
  // An empty buffer returns Done with 0 before the receive, which would otherwise return 0 and
  // read as Closed.
  if (buffer.empty()) return {};
  for (;;) {
    native::Transfer received = native::Receive(socket_.Get(), buffer);
    switch (received.What) {
      case native::Progress::Done:
        // The quick acknowledgement is set again after every read that returned bytes.
        native::AcknowledgeAtOnce(socket_.Get());
        return {IoStatus::Done, received.Bytes, {}};
      case native::Progress::Closed:
        return {IoStatus::Closed, 0, {}};
      case native::Progress::Failed:
        return FailedWith(received.Error);
      case native::Progress::Pending:
        break;
    }
    // Once the socket is readable the loop receives again. Readiness that comes from an error or a
    // hang-up makes that receive return Failed or Closed.
    if (auto stopped = AwaitTransfer(socket_.Get(), false, deadline, 0)) return *stopped;
  }
}

bool TcpStream::WaitReadable(Deadline deadline) const {
  if (!socket_) return true;  // a read fails at once
  NetError error;
  // A failed wait counts as readable, so the Read that follows reports the error.
  return native::Wait(socket_.Get(), false, deadline, error) != native::Readiness::TimedOut;
}

// ----- TcpListener

namespace {

// The one address of a literal host, for a socket to bind to.
std::optional<SocketAddress> LiteralAddress(const NetService& service, const std::string& host,
                                            std::uint16_t port, Transport transport,
                                            NetError& error) {
  error = {};
  if (service.StartError()) {
    error = NotStarted();
    return std::nullopt;
  }
  std::vector<SocketAddress> addresses = native::LookUp(host, port, transport, true, error);
  if (addresses.empty()) {
    // A lookup that finds nothing and sets no error is reported as kHostNotFound.
    if (!error) error = NetError::FromCode(kHostNotFound);
    return std::nullopt;
  }
  // Only the first address is bound, even when the lookup returns more.
  return addresses.front();
}

}  // namespace

std::optional<TcpListener> TcpListener::Listen(const NetService& service, const std::string& host,
                                               std::uint16_t port, int backlog, NetError& error) {
  const std::optional<SocketAddress> address =
      LiteralAddress(service, host, port, Transport::Tcp, error);
  if (!address) return std::nullopt;
  Socket socket(native::OpenSocket(*address, Transport::Tcp, error));
  if (!socket) return std::nullopt;
  // The option must be set before Bind, the point at which it takes effect.
  native::AllowQuickRebind(socket.Get());
  if (!native::Bind(socket.Get(), *address, error)) return std::nullopt;
  if (!native::Listen(socket.Get(), backlog, error)) return std::nullopt;
  return TcpListener(std::move(socket));
}

std::uint16_t TcpListener::Port() const {
  // For port 0 the system chose the port at Bind, and the socket's local address is the only way
  // to learn it.
  return socket_ ? native::LocalAddress(socket_.Get()).Port() : 0;
}

std::optional<TcpStream> TcpListener::Accept(Deadline deadline, NetError& error) {
  error = {};
  if (!socket_) {
    error = NetError::FromCode(kNotConnected);
    return std::nullopt;
  }
  for (;;) {
    // Accept sets progress on every path; Failed is only the value it starts with.
    native::Progress progress = native::Progress::Failed;
    // On Pending the Socket wraps kNoSocket, which closes nothing when it goes.
    Socket accepted(native::Accept(socket_.Get(), progress, error));
    if (progress == native::Progress::Done) {
      native::SetNoDelay(accepted.Get());
      native::AcknowledgeAtOnce(accepted.Get());
      return TcpStream(std::move(accepted));
    }
    if (progress != native::Progress::Pending) return std::nullopt;
    // The wait is on the listener. An aborted connection comes back as Pending, so the loop simply
    // waits again.
    if (!AwaitReady(socket_.Get(), false, deadline, error)) return std::nullopt;
  }
}

// ----- UdpSocket

std::optional<UdpSocket> UdpSocket::Bind(const NetService& service, const std::string& host,
                                         std::uint16_t port, NetError& error) {
  const std::optional<SocketAddress> address =
      LiteralAddress(service, host, port, Transport::Udp, error);
  if (!address) return std::nullopt;
  Socket socket(native::OpenSocket(*address, Transport::Udp, error));
  if (!socket) return std::nullopt;
  if (!native::Bind(socket.Get(), *address, error)) return std::nullopt;
  return UdpSocket(std::move(socket));
}

SocketAddress UdpSocket::Local() const {
  return socket_ ? native::LocalAddress(socket_.Get()) : SocketAddress();
}

IoResult UdpSocket::SendTo(std::span<const std::uint8_t> datagram, const SocketAddress& to) {
  if (!socket_) return FailedWith(NetError::FromCode(kNotConnected));
  native::Transfer sent = native::SendTo(socket_.Get(), datagram, to);
  switch (sent.What) {
    case native::Progress::Done:
      return {IoStatus::Done, sent.Bytes, {}};
    case native::Progress::Pending:
      // Pending here means a full send buffer. It fails at once with kNoBufferSpace instead of
      // waiting.
      return FailedWith(NetError::FromCode(kNoBufferSpace));
    case native::Progress::Closed:
    case native::Progress::Failed:
      break;
  }
  return FailedWith(sent.Error);
}

IoResult UdpSocket::ReceiveFrom(std::span<std::uint8_t> buffer, Deadline deadline,
                                SocketAddress* from) {
  if (!socket_) return FailedWith(NetError::FromCode(kNotConnected));
  for (;;) {
    native::Transfer received = native::ReceiveFrom(socket_.Get(), buffer, from);
    switch (received.What) {
      case native::Progress::Done:
        return {IoStatus::Done, received.Bytes, {}};
      case native::Progress::Closed:
      case native::Progress::Failed:
        // A cut datagram arrives here with the count of bytes kept and kMessageTooLong.
        return FailedWith(received.Error, received.Bytes);
      case native::Progress::Pending:
        break;
    }
    if (auto stopped = AwaitTransfer(socket_.Get(), false, deadline, 0)) return *stopped;
  }
}

std::vector<bool> WaitForDatagrams(std::span<const UdpSocket* const> sockets, Deadline deadline,
                                   NetError& error) {
  // A closed socket passes kNoSocket, which WaitAnyReadable marks as never ready.
  std::vector<NativeSocket> natives;
  for (const UdpSocket* socket : sockets) natives.push_back(socket->Native());
  std::vector<bool> ready(natives.size(), false);
  // WaitAnyReadable writes `ready` by index only on Ready. After a timeout or a failed wait every
  // entry is set to false.
  if (native::WaitAnyReadable(natives, deadline, ready, error) != native::Readiness::Ready) {
    ready.assign(natives.size(), false);
  }
  return ready;
}

}  // namespace platform::net
