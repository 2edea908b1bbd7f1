// The serial ports the system knows (platform/win32.h): the devices that
// posix::FindSerialDevices finds and a port can be named by, each opened as a port is
// and closed again.
#include "platform/com_ports.h"
#include "platform/posix/terminal/serial_devices.h"
#include "platform/posix/win32emu/port.h"
#include "platform/win32.h"

namespace platform {
namespace {

// Whether the device can be opened now: ERROR_SUCCESS, or why not.
DWORD OpenErrorOf(const std::string& node) {
  DWORD error = ERROR_SUCCESS;
  if (const std::shared_ptr<win32emu::Port> port = win32emu::Port::Open(node, error)) {
    port->Close();
  }
  return error;
}

// A device by its path, or a COMn variable of a port number (COM300=/dev/ttyUSB0 names
// a device that no port number reaches).
bool CanBeNamed(const std::string& name) {
  return name.starts_with('/') || ComPortNumberOf(name).has_value();
}

}  // namespace

std::vector<KnownPort> ListSerialPorts(const std::string& dev_root) {
  std::vector<KnownPort> ports;
  for (const posix::SerialDevice& device : posix::FindSerialDevices(dev_root)) {
    if (!CanBeNamed(device.name)) continue;
    ports.push_back({device.name, device.device, OpenErrorOf(device.node)});
  }
  return ports;
}

}  // namespace platform
