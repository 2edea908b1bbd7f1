// The socket layer against itself on 127.0.0.1: a listener of the test's own on one side,
// the stream or datagram socket under test on the other. The same tests run natively and,
// in the Windows build, on Winsock under Wine.
#include "platform/net/socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/kit/ports.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

Deadline Within(std::chrono::milliseconds wait) {
  return Clock::now() + wait;
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

class Sockets : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(service_.StartError()) << service_.StartError().Text; }

  TcpListener Listen(const std::string& host = "127.0.0.1", int backlog = 4) {
    NetError error;
    std::optional<TcpListener> listener = TcpListener::Listen(service_, host, 0, backlog, error);
    EXPECT_TRUE(listener) << error.Text;
    return listener ? std::move(*listener) : TcpListener();
  }

  // A connected pair: ours, and the listener's side of it.
  std::pair<TcpStream, TcpStream> ConnectedPair(const std::string& host = "127.0.0.1") {
    TcpListener listener = Listen(host);
    NetError error;
    std::optional<TcpStream> ours =
        TcpStream::Connect(service_, host, listener.Port(), Within(3s), error);
    EXPECT_TRUE(ours) << error.Text;
    std::optional<TcpStream> theirs = listener.Accept(Within(3s), error);
    EXPECT_TRUE(theirs) << error.Text;
    if (!ours || !theirs) return {};
    return {std::move(*ours), std::move(*theirs)};
  }

  // A port on 127.0.0.1 where nothing listens.
  std::uint16_t ClosedPort() { return testkit::FreeTcpPort(); }

  NetService service_;
};

// Reads until `count` bytes have come or the deadline passes.
std::vector<std::uint8_t> ReadBytes(TcpStream& stream, std::size_t count, Deadline deadline) {
  std::vector<std::uint8_t> got;
  std::uint8_t buffer[256];
  while (got.size() < count) {
    const IoResult read = stream.Read(buffer, deadline);
    if (read.Status != IoStatus::Done) break;
    got.insert(got.end(), buffer, buffer + read.Bytes);
  }
  return got;
}

TEST_F(Sockets, StreamCarriesBytesBothWaysAndNamesItsPeer) {
  auto [ours, theirs] = ConnectedPair();
  ASSERT_TRUE(ours.IsOpen());
  // Every byte value, FFh included, as CI-V and Telnet carry them.
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(ours.Write(all, Within(2s)).Status, IoStatus::Done);
  EXPECT_EQ(ReadBytes(theirs, all.size(), Within(3s)), all);
  EXPECT_EQ(theirs.Write(Bytes("RPRT 0\n"), Within(2s)).Bytes, 7u);
  EXPECT_EQ(ReadBytes(ours, 7, Within(3s)), Bytes("RPRT 0\n"));
  EXPECT_EQ(ours.Peer().ToString().rfind("127.0.0.1:", 0), 0u) << ours.Peer().ToString();
}

TEST_F(Sockets, ReadWaitsUntilItsDeadlineWhenNothingComes) {
  auto [ours, theirs] = ConnectedPair();
  const auto start = Clock::now();
  std::uint8_t buffer[16];
  const IoResult read = ours.Read(buffer, start + 200ms);
  EXPECT_EQ(read.Status, IoStatus::TimedOut);
  EXPECT_GE(Clock::now() - start, 200ms);
  EXPECT_FALSE(ours.WaitReadable(Within(50ms)));
}

TEST_F(Sockets, ConnectsToANameAndToIpv6) {
  TcpListener v4 = Listen("127.0.0.1");
  NetError error;
  // localhost may name ::1 first, where nothing listens: the next address is tried.
  EXPECT_TRUE(TcpStream::Connect(service_, "localhost", v4.Port(), Within(3s), error))
      << error.Text;

  std::optional<TcpListener> v6 = TcpListener::Listen(service_, "::1", 0, 4, error);
  if (!v6) GTEST_SKIP() << "no IPv6 loopback here: " << error.Text;
  std::optional<TcpStream> stream =
      TcpStream::Connect(service_, "::1", v6->Port(), Within(3s), error);
  ASSERT_TRUE(stream) << error.Text;
  EXPECT_EQ(stream->Peer().ToString(), "[::1]:" + std::to_string(v6->Port()));
}

TEST_F(Sockets, RefusedConnectionFailsAtOnceWithTheSystemsText) {
  const std::uint16_t port = ClosedPort();
  NetError error;
  const auto start = Clock::now();
  EXPECT_FALSE(TcpStream::Connect(service_, "127.0.0.1", port, Within(3s), error));
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(error.Code, kConnectionRefused);
  EXPECT_EQ(error.Text, NetErrorText(kConnectionRefused));
  EXPECT_FALSE(error.Text.empty());
}

// A listener whose queue of connections not yet accepted is full drops further
// connection requests: the connect hangs as it does towards a host that does not answer.
TEST_F(Sockets, ConnectThatGetsNoAnswerEndsAtItsDeadline) {
  TcpListener listener = Listen("127.0.0.1", 0);
  std::vector<TcpStream> queued;
  for (int attempt = 0; attempt < 8; ++attempt) {
    NetError error;
    const auto start = Clock::now();
    std::optional<TcpStream> stream =
        TcpStream::Connect(service_, "127.0.0.1", listener.Port(), start + 300ms, error);
    if (stream) {
      queued.push_back(std::move(*stream));
      continue;
    }
    const auto took = Clock::now() - start;
    EXPECT_EQ(error.Code, kTimedOut) << error.Text;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 2s);
    return;
  }
  FAIL() << "every connection was taken; the listener's queue never filled";
}

TEST_F(Sockets, PeerThatClosesEndsTheStream) {
  auto [ours, theirs] = ConnectedPair();
  theirs.Write(Bytes("last"), Within(2s));
  theirs.Close();
  EXPECT_EQ(ReadBytes(ours, 4, Within(3s)), Bytes("last"));
  std::uint8_t buffer[16];
  EXPECT_EQ(ours.Read(buffer, Within(3s)).Status, IoStatus::Closed);
  // The first write after the peer has gone may still be taken; the peer's reset then
  // fails the next.
  IoResult write;
  for (int attempt = 0; attempt < 20 && write.Status == IoStatus::Done; ++attempt) {
    write = ours.Write(Bytes("more"), Within(200ms));
    if (write.Status == IoStatus::Done) ours.WaitReadable(Within(50ms));
  }
  EXPECT_EQ(write.Status, IoStatus::Failed);
  EXPECT_FALSE(write.Error.Text.empty());
}

TEST_F(Sockets, WriteToAPeerThatNeverReadsEndsAtItsDeadline) {
  auto [ours, theirs] = ConnectedPair();
  const std::vector<std::uint8_t> flood(64 << 20, 0x55);
  const auto start = Clock::now();
  const IoResult write = ours.Write(flood, start + 300ms);
  EXPECT_EQ(write.Status, IoStatus::TimedOut);
  EXPECT_LT(write.Bytes, flood.size());
  EXPECT_GE(Clock::now() - start, 300ms);
}

TEST_F(Sockets, DatagramsGoBetweenTwoSockets) {
  NetError error;
  std::optional<UdpSocket> a = UdpSocket::Bind(service_, "127.0.0.1", 0, error);
  std::optional<UdpSocket> b = UdpSocket::Bind(service_, "127.0.0.1", 0, error);
  ASSERT_TRUE(a && b) << error.Text;
  std::uint8_t buffer[64];

  const auto start = Clock::now();
  EXPECT_EQ(b->ReceiveFrom(buffer, start + 200ms).Status, IoStatus::TimedOut);
  EXPECT_GE(Clock::now() - start, 200ms);

  EXPECT_EQ(a->SendTo(Bytes("are you there"), b->Local()).Status, IoStatus::Done);
  SocketAddress sender;
  const IoResult got = b->ReceiveFrom(buffer, Within(3s), &sender);
  ASSERT_EQ(got.Status, IoStatus::Done);
  EXPECT_EQ(std::string(buffer, buffer + got.Bytes), "are you there");
  EXPECT_EQ(sender, a->Local());

  // A datagram longer than the buffer is cut and reported; the next one is whole.
  const std::vector<std::uint8_t> long_one(100, 0xAB);
  a->SendTo(long_one, b->Local());
  a->SendTo(Bytes("I am here"), b->Local());
  const IoResult cut = b->ReceiveFrom(buffer, Within(3s));
  EXPECT_EQ(cut.Status, IoStatus::Failed);
  EXPECT_EQ(cut.Error.Code, kMessageTooLong);
  EXPECT_EQ(cut.Bytes, sizeof buffer);
  const IoResult next = b->ReceiveFrom(buffer, Within(3s));
  ASSERT_EQ(next.Status, IoStatus::Done);
  EXPECT_EQ(std::string(buffer, buffer + next.Bytes), "I am here");
}

TEST_F(Sockets, DatagramToNoListenerDoesNotFailTheNextReceive) {
  NetError error;
  std::optional<UdpSocket> socket = UdpSocket::Bind(service_, "127.0.0.1", 0, error);
  ASSERT_TRUE(socket) << error.Text;
  std::optional<UdpSocket> gone = UdpSocket::Bind(service_, "127.0.0.1", 0, error);
  ASSERT_TRUE(gone) << error.Text;
  const SocketAddress nobody = gone->Local();
  gone.reset();
  socket->SendTo(Bytes("hello"), nobody);
  std::uint8_t buffer[16];
  EXPECT_EQ(socket->ReceiveFrom(buffer, Within(200ms)).Status, IoStatus::TimedOut);
}

TEST_F(Sockets, NamesAndAddressesThatLeadNowhere) {
  NetError error;
  // .invalid never resolves (RFC 6761); without a name server the lookup may time out.
  EXPECT_TRUE(
      Resolve(service_, "no-such-host.invalid", 4532, Transport::Tcp, Within(2s), error).empty());
  EXPECT_TRUE(error);
  EXPECT_FALSE(error.Text.empty());

  EXPECT_FALSE(TcpListener::Listen(service_, "localhost", 0, 4, error));  // not a literal
  EXPECT_TRUE(error);
  // A port that is taken cannot be bound again.
  TcpListener first = Listen();
  EXPECT_FALSE(TcpListener::Listen(service_, "127.0.0.1", first.Port(), 4, error));
  EXPECT_EQ(error.Code, kAddressInUse);
}

TEST_F(Sockets, LiteralAddressesResolveAtOnce) {
  NetError error;
  const std::vector<SocketAddress> v4 =
      Resolve(service_, "192.0.2.7", 4532, Transport::Tcp, Clock::now(), error);
  ASSERT_EQ(v4.size(), 1u) << error.Text;
  EXPECT_EQ(v4[0].ToString(), "192.0.2.7:4532");
  EXPECT_EQ(v4[0].Port(), 4532);
  const std::vector<SocketAddress> v6 =
      Resolve(service_, "2001:db8::1", 47001, Transport::Udp, Clock::now(), error);
  ASSERT_EQ(v6.size(), 1u) << error.Text;
  EXPECT_EQ(v6[0].ToString(), "[2001:db8::1]:47001");
}

}  // namespace
}  // namespace platform::net
