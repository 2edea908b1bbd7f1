// The serial ports the system knows (platform/win32.h): the devices that
// posix::FindSerialDevices finds, each opened as a port is and closed again.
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

}  // namespace

std::vector<KnownPort> ListSerialPorts(const std::string& dev_root) {
  std::vector<KnownPort> ports;
  for (const posix::SerialDevice& device : posix::FindSerialDevices(dev_root)) {
    ports.push_back({device.name, device.device, OpenErrorOf(device.node)});
  }
  return ports;
}

}  // namespace platform
