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

}  // namespace
}  // namespace net
