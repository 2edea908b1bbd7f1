// HOST:PORT as the network forms write it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/HostPort.h"
#include "net/Target.h"

namespace net {
namespace {

struct HostPortCase {
  const char* text;
  std::optional<std::uint16_t> default_port;
  std::optional<THostPort> read;
};

TEST(HostPort, ReadsNamesAddressesAndPorts) {
  const HostPortCase cases[] = {
      {"localhost:4532", {}, THostPort{"localhost", 4532}},
      {"shack-pi.local:47001", {}, THostPort{"shack-pi.local", 47001}},
      {"192.168.1.20:4000", {}, THostPort{"192.168.1.20", 4000}},
      {"[::1]:4532", {}, THostPort{"::1", 4532}},
      {"[fe80::1%eth0]:7", {}, THostPort{"fe80::1%eth0", 7}},
      {"localhost", 4532, THostPort{"localhost", 4532}},
      {"[::1]", 4532, THostPort{"::1", 4532}},
      {"radio:65535", {}, THostPort{"radio", 65535}},
      // Wrong.
      {"localhost", {}, std::nullopt},     // no port, none by default
      {"localhost:", 4532, std::nullopt},  // a colon without a port
      {":4532", {}, std::nullopt},         // no host
      {"::1:4532", {}, std::nullopt},      // IPv6 without brackets
      {"fe80::1", 4532, std::nullopt},
      {"[::1", 4532, std::nullopt},  // no closing bracket
      {"[]:4532", {}, std::nullopt},
      {"[radio]:4532", {}, std::nullopt},  // brackets hold an IPv6 address
      {"[::1]4532", {}, std::nullopt},
      {"radio:0", {}, std::nullopt},
      {"radio:65536", {}, std::nullopt},
      {"radio:+80", {}, std::nullopt},
      {"radio:80x", {}, std::nullopt},
      {"radio:123456", {}, std::nullopt},
      {"ra dio:80", {}, std::nullopt},
      {"radio/x:80", {}, std::nullopt},
      {"", 4532, std::nullopt},
  };
  for (const HostPortCase& c : cases) {
    EXPECT_EQ(ParseHostPort(c.text, c.default_port), c.read) << c.text;
  }
}

TEST(HostPort, WritesWhatItReads) {
  EXPECT_EQ(FormatHostPort({"localhost", 4532}), "localhost:4532");
  EXPECT_EQ(FormatHostPort({"::1", 4532}), "[::1]:4532");
  EXPECT_EQ(ParseHostPort(FormatHostPort({"fe80::1%eth0", 9})), (THostPort{"fe80::1%eth0", 9}));
}

// The forms of -c across the network: the scheme picks the kind and the default port; the
// text stays as the user wrote it.
TEST(NetTarget, ReadsTheSchemes) {
  struct TargetCase {
    std::string text;
    std::optional<TTargetKind> kind;
    THostPort address;
  };
  const TargetCase cases[] = {
      {"tcp://shack-pi:4000", TTargetKind::Tcp, {"shack-pi", 4000}},
      {"RFC2217://[::1]:47001", TTargetKind::Rfc2217, {"::1", 47001}},
      {"rigctld://localhost", TTargetKind::Rigctld, {"localhost", 4532}},
      {"rigctld://192.168.1.20:4533", TTargetKind::Rigctld, {"192.168.1.20", 4533}},
      {"tcp://shack-pi", std::nullopt, {}},  // raw TCP has no port of its own
      {"rfc2217://:4000", std::nullopt, {}},
      {"telnet://shack-pi:23", std::nullopt, {}},
      {"tcp:/shack-pi:4000", std::nullopt, {}},
  };
  for (const TargetCase& c : cases) {
    const auto target = ParseNetTarget(c.text);
    EXPECT_EQ(LooksLikeNetTarget(c.text), c.text.find("://") != std::string::npos) << c.text;
    ASSERT_EQ(target.has_value(), c.kind.has_value()) << c.text;
    if (!target) continue;
    EXPECT_EQ(target->Kind(), *c.kind) << c.text;
    EXPECT_EQ(target->Address, c.address) << c.text;
    EXPECT_EQ(target->Text, c.text);
  }
}

// icom://[USER@]HOST[:PORT] is a row of the same table: its user, a host of its own
// characters or in brackets, Icom's control port by default. A password in the address
// never goes on the command line: such a value is no address, and the scheme's form says
// what one is.
TEST(NetTarget, ReadsIcomAddressesWithTheirUser) {
  struct IcomCase {
    std::string text;
    bool valid;
    std::string user;
    THostPort address;
  };
  const IcomCase cases[] = {
      {"icom://user@radio.local", true, "user", {"radio.local", 50001}},
      {"ICOM://radio_1:50010", true, "", {"radio_1", 50010}},
      {"icom://op@[fe80::1]:1", true, "op", {"fe80::1", 1}},
      {"icom://a@b@radio", false, {}, {}},
      {"icom://user:secret@radio", false, {}, {}},
      {"icom://@radio", false, {}, {}},
      {"icom://radio:", false, {}, {}},
      {"icom://radio:65536", false, {}, {}},
      {"icom://radio:0", false, {}, {}},
      {"icom://[::1", false, {}, {}},
      {"icom://[::1]x", false, {}, {}},
      {"icom://ra dio", false, {}, {}},
      {"icom://", false, {}, {}},
  };
  for (const IcomCase& c : cases) {
    const auto target = ParseNetTarget(c.text);
    ASSERT_EQ(target.has_value(), c.valid) << c.text;
    const TScheme* scheme = SchemeOf(c.text);
    ASSERT_NE(scheme, nullptr) << c.text;
    EXPECT_EQ(scheme->Kind, TTargetKind::Icom);
    EXPECT_EQ(scheme->Form, "icom://[USER@]HOST[:PORT]");
    if (!target) continue;
    EXPECT_EQ(target->User, c.user) << c.text;
    EXPECT_EQ(target->Address, c.address) << c.text;
    EXPECT_EQ(target->Text, c.text);
    EXPECT_TRUE(target->Scheme->CarriesCiv && target->Scheme->TellsRate &&
                target->Scheme->TakesUser);
  }
  // The other schemes are reported as ports that are not valid, and take no user.
  EXPECT_TRUE(SchemeOf("tcp://a@b:1")->Form.empty());
  EXPECT_FALSE(ParseNetTarget("tcp://a@b:1").has_value());
  EXPECT_EQ(SchemeOf("telnet://b:1"), nullptr);
}

}  // namespace
}  // namespace net
