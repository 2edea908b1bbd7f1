// Last-error plumbing shared by the layer's sources.
#pragma once

#include "platform/posix/win32emu/win32_api.h"

namespace platform::win32emu {

// The one translation of errno values into Win32 error codes. Values without a closer
// match become ERROR_GEN_FAILURE.
DWORD Win32ErrorFromErrno(int error_number);

// Sets the calling thread's last error and returns FALSE, so a failing call ends with
// `return Fail(code);`.
BOOL Fail(DWORD code);
BOOL FailWithErrno(int error_number);

}  // namespace platform::win32emu
