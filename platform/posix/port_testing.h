// For tests only: the descriptor behind a port handle, to read back what the layer
// told the device. -1 for anything that is not an open port.
#pragma once

#include "platform/posix/win32_api.h"

namespace platform::posix {

int PortDescriptorForTest(HANDLE port);

}  // namespace platform::posix
