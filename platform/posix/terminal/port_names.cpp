#include "platform/posix/terminal/port_names.h"

#include <cstdlib>

#include "radiolink/Ascii.h"

namespace platform::posix {
namespace {

constexpr std::string_view kDevicePrefix = R"(\\.\)";
constexpr std::string_view kPortPrefix = "COM";
// Windows numbers ports up to COM256; a few more digits than that cost nothing.
constexpr std::size_t kMaxPortDigits = 5;

std::optional<unsigned long> PortNumber(std::string_view digits) {
  // A leading zero is refused, so "COM01" is not a second name for COM1. At most five digits
  // (99999) keep the number far from overflowing.
  if (digits.empty() || digits.size() > kMaxPortDigits || digits.front() == '0') {
    return std::nullopt;
  }
  unsigned long number = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(digit - '0');
  }
  return number;
}

}  // namespace

std::optional<std::string> DevicePathForPortName(std::string_view name,
                                                 const EnvironmentLookup& environment) {
  if (name.starts_with('/')) return std::string(name);
  if (name.substr(0, kDevicePrefix.size()) == kDevicePrefix)
    name.remove_prefix(kDevicePrefix.size());
  if (!radiolink::EqualIgnoringAsciiCase(name.substr(0, kPortPrefix.size()), kPortPrefix)) {
    return std::nullopt;
  }
  const std::optional<unsigned long> number = PortNumber(name.substr(kPortPrefix.size()));
  if (!number) return std::nullopt;

  // The variable name is rebuilt in upper case with the parsed number, so "com3" and "\\.\COM3"
  // both look up COM3.
  const std::string canonical = std::string(kPortPrefix) + std::to_string(*number);
  const char* configured = environment(canonical);
  if (configured != nullptr && *configured != '\0') return std::string(configured);
  // The number is at least 1, since the digits are not empty and do not start with '0', so n-1
  // cannot wrap: COM3 gives /dev/ttyS2.
  return "/dev/ttyS" + std::to_string(*number - 1);
}

std::optional<std::string> DevicePathForPortName(std::string_view name) {
  // std::getenv returns null for an unset variable, as EnvironmentLookup expects.
  return DevicePathForPortName(
      name, [](const std::string& variable) { return std::getenv(variable.c_str()); });
}

}  // namespace platform::posix
