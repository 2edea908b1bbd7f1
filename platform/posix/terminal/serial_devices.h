// The serial devices of a POSIX system, from its device folder and the environment.
#pragma once

#include <string>
#include <vector>

namespace platform::posix {

struct SerialDevice {
  // The name a port is opened by: a device path, or the name of a COMn variable.
  std::string name;
  // What the name stands for when that is another name: the device a by-id link or a
  // COMn variable leads to. Empty otherwise.
  std::string device;
  // The node to open: the name itself, or for a COMn variable the device it names.
  std::string node;
};

// The links in <dev_root>/serial/by-id (with the device each leads to), then
// <dev_root>/ttyUSB*, ttyACM* and those ttyS* that have a UART behind them (a ttyS
// without one fails to open with EIO, or reports the serial type "unknown"), each kind in
// the order of its numbers; then the COMn environment variables (n from 1, without
// leading zeros) that name a device.
std::vector<SerialDevice> FindSerialDevices(const std::string& dev_root);

}  // namespace platform::posix
