// For tests only: the device behind a port handle.
#pragma once

#include "platform/posix/win32emu/win32_api.h"

namespace platform::win32emu {

// The descriptor behind a port handle, to read back the device's settings. -1 for
// anything that is not an open port.
int PortDescriptorForTest(HANDLE port);

}  // namespace platform::win32emu
