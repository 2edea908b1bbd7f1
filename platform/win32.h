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

#include <memory>
#include <string>

namespace platform {

// Keeps a program that is stopped from outside (Ctrl-C, its terminal closed, a kill)
// from leaving its ports unusable, for as long as it exists. Create it first thing in
// main(), before any other thread starts, and keep it to the end.
//
// POSIX: SIGINT, SIGTERM and SIGHUP (those not ignored at start, as under nohup) are
// blocked and taken on a thread of its own. On one of them every open port gives its
// device back (settings restored, exclusive mode lifted, lock released), and the program
// then ends by that signal with its default action, so that a shell or a script sees
// how it ended. SIGPIPE is ignored from then on: output to a closed pipe fails instead of
// ending the program in the middle of a run.
//
// Windows: the system ends the program on Ctrl-C, Ctrl-Break or a closed console window
// and releases every handle it held, its COM port included; nothing needs doing.
class StopWatch {
 public:
  StopWatch() = default;
  virtual ~StopWatch() = default;
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;
};

[[nodiscard]] std::unique_ptr<StopWatch> WatchStopRequests();

// The system's message text for a Win32 error code, without a trailing line break.
// Codes the system has no text for give "Unknown error <code>".
std::string SystemErrorText(DWORD code);

}  // namespace platform
