// On Windows a console program stopped by Ctrl-C, Ctrl-Break or its closed window is
// ended by the system, which releases every handle it held, a COM port included; a port
// has no settings that outlive its handle. What the system cannot do is a network
// session's goodbye: the watch runs the stop hooks (platform/stop_hooks.h) on the
// console's handler thread, then lets the system end the program (see WatchStopRequests
// in platform/win32.h).
#include "platform/stop_hooks.h"
#include "platform/win32.h"

namespace platform {
namespace {

BOOL WINAPI OnConsoleStop(DWORD /*event*/) {
  RunStopHooks();
  return FALSE;  // the next handler, the system's own, ends the program
}

class ConsoleStopWatch final : public StopWatch {
 public:
  ConsoleStopWatch() { installed_ = SetConsoleCtrlHandler(OnConsoleStop, TRUE) != FALSE; }
  ~ConsoleStopWatch() override {
    if (installed_) SetConsoleCtrlHandler(OnConsoleStop, FALSE);
  }

 private:
  bool installed_ = false;
};

}  // namespace

std::unique_ptr<StopWatch> WatchStopRequests() {
  return std::make_unique<ConsoleStopWatch>();
}

}  // namespace platform
