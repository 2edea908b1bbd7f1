#include "platform/posix/terminal/port_names.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace platform::posix {
namespace {

struct NameCase {
  const char* name;
  std::optional<std::string> path;
};

TEST(PortNames, MapsComNamesToDevices) {
  const std::map<std::string, std::string> environment = {
      {"COM3", "/dev/ttyUSB0"}, {"COM7", ""}, {"COM01", "/dev/never"}};
  // Answers a variable from the map above and returns nullptr when it is absent.
  const EnvironmentLookup lookup = [&](const std::string& variable) -> const char* {
    const auto found = environment.find(variable);
    return found == environment.end() ? nullptr : found->second.c_str();
  };
  const std::vector<NameCase> cases = {
      {"COM1", "/dev/ttyS0"},
      {"COM12", "/dev/ttyS11"},
      {R"(\\.\COM12)", "/dev/ttyS11"},
      {"com2", "/dev/ttyS1"},
      {"COM3", "/dev/ttyUSB0"},
      {R"(\\.\com3)", "/dev/ttyUSB0"},
      {"COM7", "/dev/ttyS6"},  // set but empty: as if unset
      {"COM256", "/dev/ttyS255"},
      {"COM0", std::nullopt},
      {"COM01", std::nullopt},
      {"COM", std::nullopt},
      {"COM1x", std::nullopt},
      {"COM-1", std::nullopt},
      {"COM123456", std::nullopt},
      {"LPT1", std::nullopt},
      {"/dev/ttyS0", "/dev/ttyS0"},
      {"/dev/serial/by-id/usb-Icom_Inc._IC-705-if00",
       "/dev/serial/by-id/usb-Icom_Inc._IC-705-if00"},
      {"dev/ttyS0", std::nullopt},
      {R"(\\.\/dev/ttyS0)", std::nullopt},
      {R"(\\.\)", std::nullopt},
      {"", std::nullopt},
  };
  // COM12 gives /dev/ttyS11 and COM256 gives /dev/ttyS255. COM01 is refused even though a COM01
  // variable is set, and COM123456 is refused too.
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DevicePathForPortName(c.name, lookup), c.path);
  }
}

}  // namespace
}  // namespace platform::posix
