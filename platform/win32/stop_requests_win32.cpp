// On Windows a console program stopped by Ctrl-C, Ctrl-Break or its closed window is
// ended by the system, which releases every handle the program held, a COM port
// included; a port has no settings that outlive its handle. So the watch has nothing to
// do (see WatchStopRequests in platform/win32.h).
#include "platform/win32.h"

namespace platform {

std::unique_ptr<StopWatch> WatchStopRequests() {
  return std::make_unique<StopWatch>();
}

}  // namespace platform
