// The list of serial ports, from a device folder made by the test: links to pseudo-
// terminals stand for USB adapters and UARTs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/terminal/unique_fd.h"
#include "platform/win32.h"
#include "tests/kit/pty_pair.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/win32_handle.h"

namespace {

namespace fs = std::filesystem;
using platform::KnownPort;

// A device folder of the test's own, removed with all it holds.
class DeviceFolder {
 public:
  DeviceFolder() { fs::create_directories(Path() + "/serial/by-id"); }

  const std::string& Path() const { return folder_.Path(); }
  std::string Link(const std::string& name, const std::string& target) const {
    const std::string link = Path() + "/" + name;
    fs::create_symlink(target, link);
    return link;
  }

 private:
  testkit::TempDir folder_;
};

// A pseudo-terminal whose device side is still locked: opening it fails with EIO, as a
// ttyS node without a UART does.
class LockedTerminal {
 public:
  LockedTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    path_ = master_ ? ::ptsname(master_.get()) : "";
  }
  const std::string& Path() const { return path_; }

 private:
  platform::posix::UniqueFd master_;
  std::string path_;
};

HANDLE OpenPort(const std::string& name) {
  return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED, nullptr);
}

// The list without COMn variables of the environment the test runs in, but for `keep`.
std::vector<KnownPort> Listed(const std::string& dev_root, const std::string& keep) {
  std::vector<KnownPort> ports = platform::ListSerialPorts(dev_root);
  std::erase_if(ports, [&](const KnownPort& port) {
    return port.Name.starts_with("COM") && port.Name != keep;
  });
  return ports;
}

TEST(ListSerialPorts, NamesEachPortAndWhetherItCanBeOpened) {
  DeviceFolder dev;
  testkit::PtyPair radio;
  testkit::ComPortPty busy(41);  // also COM41 in the environment
  testkit::PtyPair uart;
  LockedTerminal no_uart;
  ASSERT_FALSE(no_uart.Path().empty());
  const std::string by_id =
      dev.Link("serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_IC-7300-if00",
               radio.DevicePath());
  const std::string usb2 = dev.Link("ttyUSB2", radio.DevicePath());
  const std::string usb10 = dev.Link("ttyUSB10", busy.DevicePath());
  const std::string acm0 = dev.Link("ttyACM0", radio.DevicePath());
  dev.Link("ttyUSBx", radio.DevicePath());  // not a device name
  dev.Link("ttyS1", no_uart.Path());
  const std::string uart0 = dev.Link("ttyS0", uart.DevicePath());
  const testkit::OwnedHandle holder(OpenPort(busy.Name()));  // COM41 is in use
  ASSERT_TRUE(holder.valid());

  const std::vector<KnownPort> expected = {
      {by_id, radio.DevicePath(), ERROR_SUCCESS},
      {usb2, "", ERROR_SUCCESS},
      {usb10, "", ERROR_ACCESS_DENIED},
      {acm0, "", ERROR_SUCCESS},
      {uart0, "", ERROR_SUCCESS},
      {"COM41", busy.DevicePath(), ERROR_ACCESS_DENIED},
  };
  EXPECT_EQ(Listed(dev.Path(), busy.Name()), expected);
}

TEST(ListSerialPorts, LeavesOutComVariablesThatNoPortNumberNames) {
  // -c:n reaches COM1 to COM255 only.
  DeviceFolder dev;
  testkit::ComPortPty highest(255);
  testkit::ComPortPty beyond(256);
  testkit::ComPortPty far_beyond(123456);
  std::vector<KnownPort> ports = platform::ListSerialPorts(dev.Path());
  std::erase_if(ports, [](const KnownPort& port) {
    return port.Name != "COM255" && port.Name != "COM256" && port.Name != "COM123456";
  });
  EXPECT_EQ(ports, (std::vector<KnownPort>{{"COM255", highest.DevicePath(), ERROR_SUCCESS}}));
}

TEST(ListSerialPorts, AFolderWithoutPortsListsNone) {
  DeviceFolder dev;
  EXPECT_EQ(Listed(dev.Path(), ""), std::vector<KnownPort>{});
  EXPECT_EQ(Listed(dev.Path() + "/missing", ""), std::vector<KnownPort>{});
}

}  // namespace

// Shown by gtest when a comparison fails.
namespace platform {
void PrintTo(const KnownPort& port, std::ostream* out) {
  *out << "{" << port.Name << ", " << port.Device << ", " << port.OpenError << "}";
}
}  // namespace platform
