// For tests only: what the layer told a device.
#pragma once

#include <vector>

#include "platform/posix/modem.h"
#include "platform/posix/win32_api.h"

namespace platform::posix {

// The descriptor behind a port handle, to read back the device's settings. -1 for
// anything that is not an open port.
int PortDescriptorForTest(HANDLE port);

// Records, from now on and in order, every DTR and RTS request that ports make of their
// devices (forgetting those recorded before), for the tests of the lines' states: a
// pseudo-terminal has no lines that could show them.
void StartRecordingLineRequests();
std::vector<LineRequest> RecordedLineRequests();

}  // namespace platform::posix
