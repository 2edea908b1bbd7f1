// Which device a Windows port name stands for.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::posix {

// Looks up an environment variable: its value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const std::string& name)>;

// "COMn" (its letters in any ASCII case, whatever the locale; optionally behind the
// device prefix "\\.\"; n a decimal number from 1 without leading zeros) names the device
// in the environment variable "COMn" when that is set and not empty (COM3=/dev/ttyUSB0),
// else /dev/ttyS<n-1>, as Wine maps them. An absolute path ("/dev/ttyUSB0",
// "/dev/serial/by-id/...") names itself. Anything else is no port name: nullopt.
std::optional<std::string> DevicePathForPortName(std::string_view name,
                                                 const EnvironmentLookup& environment);

// The same with the process environment.
std::optional<std::string> DevicePathForPortName(std::string_view name);

}  // namespace platform::posix
