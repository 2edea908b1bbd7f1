// The one seam between Windows and POSIX.
//
// Code above the platform layer (serial/, radiolink/, frontend/) includes this header
// for the Win32 communications names and never tests the operating system itself.
// On Windows the names come from <windows.h>; elsewhere from our own declarations of
// exactly the subset the serial component calls, implemented on termios.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/posix/win32_api.h"
#endif

#include <string>

namespace platform {

// The system's message text for a Win32 error code, without a trailing line break.
// Codes the system has no text for give "Unknown error <code>".
std::string SystemErrorText(DWORD code);

}  // namespace platform
