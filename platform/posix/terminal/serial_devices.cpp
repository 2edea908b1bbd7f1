#include "platform/posix/terminal/serial_devices.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/posix/terminal/unique_fd.h"

extern char** environ;

namespace platform::posix {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kById = "serial/by-id";
// Device names of USB adapters (ttyUSB: FTDI, CP210x as in Icom's radios, ...; ttyACM:
// CDC-ACM) exist only while their hardware is there; ttyS names stand for UARTs that
// may be missing.
constexpr std::string_view kUsbPrefixes[] = {"ttyUSB", "ttyACM"};
constexpr std::string_view kUartPrefix = "ttyS";
constexpr std::string_view kComPrefix = "COM";

// "ttyUSB10" after "ttyUSB9": names of one prefix by the number that ends them.
struct NumberedName {
  std::string name;
  unsigned long number;
};

std::optional<unsigned long> NumberAfter(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::strtoul(std::string(digits).c_str(), nullptr, 10);
}

std::vector<std::string> NamesInNumberOrder(std::vector<NumberedName> names) {
  std::sort(names.begin(), names.end(),
            [](const NumberedName& a, const NumberedName& b) { return a.number < b.number; });
  std::vector<std::string> sorted;
  for (NumberedName& entry : names) sorted.push_back(std::move(entry.name));
  return sorted;
}

// The devices <dev_root>/<prefix><n>.
std::vector<std::string> NumberedDevices(const std::string& dev_root, std::string_view prefix) {
  std::vector<NumberedName> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dev_root, error)) {
    const std::string name = entry.path().filename().string();
    if (const auto number = NumberAfter(name, prefix)) {
      found.push_back({entry.path().string(), *number});
    }
  }
  return NamesInNumberOrder(std::move(found));
}

// A ttyS node without a UART fails to open with EIO (or ENXIO, ENODEV); one whose driver
// knows no UART type reports PORT_UNKNOWN. A node that cannot be looked at (no access)
// may have one.
bool HasUart(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return errno != EIO && errno != ENXIO && errno != ENODEV;
  serial_struct info{};
  if (::ioctl(fd.get(), TIOCGSERIAL, &info) != 0) return true;  // not a UART driver
  return info.type != PORT_UNKNOWN;
}

void AddByIdLinks(const std::string& dev_root, std::vector<SerialDevice>& devices) {
  std::vector<std::string> links;
  std::error_code error;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(dev_root) / kById, error)) {
    links.push_back(entry.path().string());
  }
  std::sort(links.begin(), links.end());
  for (const std::string& link : links) {
    std::error_code ignored;
    const fs::path device = fs::canonical(link, ignored);
    devices.push_back({link, device.string(), link});
  }
}

// COM1=/dev/ttyUSB0 and the like: the ports -c:n opens by number.
void AddComVariables(std::vector<SerialDevice>& devices) {
  std::vector<NumberedName> names;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    const auto equals = variable.find('=');
    if (equals == std::string_view::npos || equals + 1 == variable.size()) continue;
    const std::string_view name = variable.substr(0, equals);
    const auto number = NumberAfter(name, kComPrefix);
    if (number && *number > 0 && name[kComPrefix.size()] != '0') {
      names.push_back({std::string(name), *number});
    }
  }
  for (const std::string& name : NamesInNumberOrder(std::move(names))) {
    const std::string device = std::getenv(name.c_str());
    devices.push_back({name, device, device});
  }
}

}  // namespace

std::vector<SerialDevice> FindSerialDevices(const std::string& dev_root) {
  std::vector<SerialDevice> devices;
  AddByIdLinks(dev_root, devices);
  for (std::string_view prefix : kUsbPrefixes) {
    for (const std::string& device : NumberedDevices(dev_root, prefix)) {
      devices.push_back({device, {}, device});
    }
  }
  for (const std::string& device : NumberedDevices(dev_root, kUartPrefix)) {
    if (HasUart(device)) devices.push_back({device, {}, device});
  }
  AddComVariables(devices);
  return devices;
}

}  // namespace platform::posix
