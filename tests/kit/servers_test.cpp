// The test kit's own parts: free ports and the check of a fixed one, the XML-RPC codec of
// the flrig tests (on replies as flrig 1.4.7 sends them), and rigctld with a password.
#include "tests/kit/servers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/terminal/unique_fd.h"
#include "tests/kit/ports.h"
#include "tests/kit/rigctld_versions.h"
#include "tests/kit/wfserver.h"
#include "tests/kit/xmlrpc.h"

namespace {

using namespace std::chrono_literals;
using platform::posix::UniqueFd;
using testkit::Transport;

// A socket of `transport` bound to 127.0.0.1:`port` (0: one the system picks), held by
// the test as another program would hold it.
UniqueFd Hold(Transport transport, std::uint16_t& port) {
  UniqueFd fd(::socket(AF_INET, transport == Transport::kTcp ? SOCK_STREAM : SOCK_DGRAM, 0));
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    throw std::runtime_error("cannot hold a port");
  }
  socklen_t length = sizeof where;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&where), &length);
  port = ntohs(where.sin_port);
  if (transport == Transport::kTcp) ::listen(fd.get(), 1);
  return fd;
}

class Ports : public testing::TestWithParam<Transport> {};

TEST_P(Ports, FreePortsAreDistinctAndFreeAndAHeldOneIsNot) {
  const std::vector<std::uint16_t> ports = testkit::FreePorts(GetParam(), 5);
  EXPECT_EQ(std::set<std::uint16_t>(ports.begin(), ports.end()).size(), ports.size());
  for (const std::uint16_t port : ports) EXPECT_TRUE(testkit::PortIsFree(GetParam(), port));
  EXPECT_NO_THROW(testkit::RequireFreePorts(GetParam(), ports));

  std::uint16_t held = 0;
  const UniqueFd holder = Hold(GetParam(), held);
  EXPECT_FALSE(testkit::PortIsFree(GetParam(), held));
  const std::vector<std::uint16_t> wanted = {ports[0], held};
  try {
    testkit::RequireFreePorts(GetParam(), wanted);
    ADD_FAILURE() << "a held port passed as free";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(testkit::TransportName(GetParam()) + " port " +
                                         std::to_string(held) + " is in use"),
              std::string::npos)
        << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, Ports, testing::Values(Transport::kTcp, Transport::kUdp),
                         [](const auto& test) { return testkit::TransportName(test.param); });

// A wfserver at a fixed port where another program (here the test) already listens would
// answer nothing of ours, or a stranger would answer for it: the kit refuses at once, with
// a message that says why, before it starts wfserver.
TEST(FixedPorts, WfserverRefusesAControlPortInUse) {
  std::uint16_t held = 0;
  const UniqueFd holder = Hold(Transport::kUdp, held);
  const auto started = std::chrono::steady_clock::now();
  try {
    testkit::RunningWfserver server(
        testkit::WfserverSettings{.RadioLine = "/nonexistent", .ControlPort = held});
    ADD_FAILURE() << "wfserver started on a port in use";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("UDP port " + std::to_string(held) + " is in use"),
              std::string::npos)
        << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(XmlRpc, CallBodiesCarryTheirTypes) {
  EXPECT_EQ(testkit::XmlRpcCallBody("rig.set_vfo", {14074000.0}),
            "<?xml version=\"1.0\"?>\n<methodCall><methodName>rig.set_vfo</methodName><params>"
            "<param><value><double>14074000</double></value></param></params></methodCall>\n");
  EXPECT_EQ(testkit::XmlRpcCallBody("rig.set_bw", {10}),
            "<?xml version=\"1.0\"?>\n<methodCall><methodName>rig.set_bw</methodName><params>"
            "<param><value><int>10</int></value></param></params></methodCall>\n");
  EXPECT_EQ(testkit::XmlRpcCallBody("rig.set_mode", {std::string("A<&>")}),
            "<?xml version=\"1.0\"?>\n<methodCall><methodName>rig.set_mode</methodName><params>"
            "<param><value><string>A&lt;&amp;&gt;</string></value></param></params>"
            "</methodCall>\n");
}

// Replies as flrig 1.4.7 sends them: untyped strings, an empty value, typed ints, arrays
// (nested, with empty members) and a fault.
TEST(XmlRpc, RepliesGiveTheirLeafValuesAndFaults) {
  struct Case {
    const char* Name;
    std::string Body;
    std::vector<std::string> Values;
    std::optional<std::string> Fault;
  };
  const std::string head = "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>\r\n\t";
  const std::string tail = "\r\n</param></params></methodResponse>\r\n";
  const std::vector<Case> cases = {
      {"untyped", head + "<value>IC-7300</value>" + tail, {"IC-7300"}, std::nullopt},
      {"empty", head + "<value></value>" + tail, {""}, std::nullopt},
      {"int", head + "<value><i4>1</i4></value>" + tail, {"1"}, std::nullopt},
      {"entities", head + "<value>a&lt;b&amp;c</value>" + tail, {"a<b&c"}, std::nullopt},
      {"pair",
       head + "<value><array><data><value>2400</value><value></value></data></array></value>" +
           tail,
       {"2400", ""},
       std::nullopt},
      {"nested",
       head +
           "<value><array><data><value><array><data><value>Bandwidth</value><value>50</value>"
           "</data></array></value></data></array></value>" +
           tail,
       {"Bandwidth", "50"},
       std::nullopt},
      {"fault",
       "<?xml version=\"1.0\"?>\r\n<methodResponse><fault>\r\n\t<value><struct><member><name>"
       "faultCode</name><value><i4>-1</i4></value></member><member><name>faultString</name>"
       "<value>type error</value></member></struct></value>\r\n</fault></methodResponse>\r\n",
       {},
       "-1: type error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> values;
    std::optional<std::string> fault;
    testkit::ParseXmlRpcResponse(c.Body, values, fault);
    EXPECT_EQ(values, c.Values);
    EXPECT_EQ(fault, c.Fault);
  }
}

TEST(XmlRpc, NoServerIsAnErrorNotAHang) {
  const auto started = std::chrono::steady_clock::now();
  const testkit::XmlRpcReply reply =
      testkit::XmlRpcCall(testkit::FreeTcpPort(), "rig.get_vfo", {}, testkit::Within(5s));
  EXPECT_FALSE(reply.Ok());
  EXPECT_NE(reply.Error.find("connect"), std::string::npos) << reply.Error;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

// A server that takes the connection and never answers: the call ends at its deadline.
TEST(XmlRpc, ASilentServerEndsAtTheDeadline) {
  std::uint16_t port = 0;
  const UniqueFd silent = Hold(Transport::kTcp, port);
  const auto started = std::chrono::steady_clock::now();
  const testkit::XmlRpcReply reply =
      testkit::XmlRpcCall(port, "rig.get_vfo", {}, testkit::Within(300ms));
  EXPECT_NE(reply.Error.find("timed out"), std::string::npos) << reply.Error;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

// rigctld with a password (Debian's 4.5.4 as well as 4.7.2) answers a command with
// arguments RPRT -19 until the client has given it: not as it is (that is refused) but as
// the MD5 digest of it in lower-case hex.
class Rigctld : public testing::TestWithParam<testkit::RigctldVersion> {};

TEST_P(Rigctld, StartsWithAPasswordThatTakesItsDigest) {
  std::string why_not;
  if (!testkit::FindRigctld(GetParam(), why_not)) GTEST_SKIP() << why_not;
  std::uint16_t port = 0;
  std::string error;
  const auto rigctld = testkit::StartRigctld(
      {.Version = GetParam(), .Args = {"-m", "1"}, .Password = "SECRET"}, port, error);
  ASSERT_TRUE(rigctld) << error;
  // 4.5.4 calls a wrong password invalid (-1), 4.7.2 a protocol error (-8).
  const std::string plain_refused =
      GetParam() == testkit::RigctldVersion::kDebian ? "RPRT -1" : "RPRT -8";
  constexpr const char* kSecretMd5 = "44c7be48226ebad5dca8216674cad62b";  // md5("SECRET")
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Exchanges;  // a line sent, the reply
  };
  const Case cases[] = {
      {"digest",
       {{"F 14074000", "RPRT -19"},
        {std::string("\\password ") + kSecretMd5, "RPRT 0"},
        {"F 14074000", "RPRT 0"}}},
      {"plain", {{"\\password SECRET", plain_refused}, {"F 14074000", "RPRT -19"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    // Each reply is bounded: a blocking read that gives up after five seconds.
    const timeval wait{5, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    for (const auto& [line, expected] : c.Exchanges) {
      const std::string sent = line + "\n";
      ::send(fd.get(), sent.data(), sent.size(), MSG_NOSIGNAL);
      std::string reply;
      char ch = 0;
      while (::recv(fd.get(), &ch, 1, 0) == 1 && ch != '\n') reply += ch;
      EXPECT_EQ(reply, expected) << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, Rigctld, testing::ValuesIn(testkit::kRigctldVersions),
                         testkit::RigctldVersionParamName);

}  // namespace
