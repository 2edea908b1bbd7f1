// A stopped program gives its ports back before it ends (WatchStopRequests in
// platform/win32.h): the ports hold their devices through posix::DeviceHold, which
// posix::StopRequestWatch gives back.
#include "platform/posix/terminal/stop_requests.h"

#include "platform/win32.h"

namespace platform {
namespace {

class SignalStopWatch final : public StopWatch {
  posix::StopRequestWatch watch_;
};

}  // namespace

std::unique_ptr<StopWatch> WatchStopRequests() {
  return std::make_unique<SignalStopWatch>();
}

}  // namespace platform
