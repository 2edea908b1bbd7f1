#include "platform/posix/device_hold.h"

#include <sys/file.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/posix/errors.h"

namespace platform::posix {
namespace {

// Every hold that may have something to give back.
class HoldRegistry {
 public:
  bool Add(DeviceHold* hold) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    holds_.push_back(hold);
    return true;
  }

  void Remove(DeviceHold* hold) {
    std::lock_guard lock(mutex_);
    std::erase(holds_, hold);
  }

  // A hold cannot be destroyed while this runs: its destructor waits here in Remove().
  void GiveBackAll() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (DeviceHold* hold : holds_) hold->GiveBack();
  }

 private:
  std::mutex mutex_;
  bool closed_ = false;
  std::vector<DeviceHold*> holds_;
};

// Never destroyed: a port left open at exit gives its hold back during static teardown.
HoldRegistry& Registry() {
  static HoldRegistry* const registry = new HoldRegistry;
  return *registry;
}

}  // namespace

std::unique_ptr<DeviceHold> DeviceHold::Take(int fd, DWORD& error) {
  std::unique_ptr<DeviceHold> hold(new DeviceHold(fd));
  if (!Registry().Add(hold.get())) {
    error = ERROR_OPERATION_ABORTED;
    return nullptr;
  }
  error = hold->TakeDevice();
  if (error != ERROR_SUCCESS) return nullptr;
  return hold;
}

DeviceHold::DeviceHold(int fd) : fd_(fd) {}

DeviceHold::~DeviceHold() {
  GiveBack();
  Registry().Remove(this);
}

DWORD DeviceHold::TakeDevice() {
  std::lock_guard lock(mutex_);
  if (given_back_) return ERROR_OPERATION_ABORTED;
  // flock keeps out every other opener that locks, root included; TIOCEXCL keeps out
  // every other open by a user other than root, whether it locks or not. Neither alone
  // covers both.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(errno);
  }
  if (!saved_.Read(fd_) || ::ioctl(fd_, TIOCEXCL) != 0) {
    const int error_number = errno;
    ::flock(fd_, LOCK_UN);
    return Win32ErrorFromErrno(error_number);
  }
  taken_ = true;
  return ERROR_SUCCESS;
}

DWORD DeviceHold::WriteSettings(const DCB& dcb) {
  std::lock_guard lock(mutex_);
  if (given_back_) return ERROR_OPERATION_ABORTED;
  return WriteDeviceDcb(fd_, dcb);
}

void DeviceHold::GiveBack() {
  std::lock_guard lock(mutex_);
  if (given_back_) return;
  given_back_ = true;
  if (!taken_) return;
  // At once rather than after the output has drained: a line held up by flow control
  // would keep the port from closing, and a stopping program from ending. Failures are
  // not reported: a device that has gone away takes none of this, and needs none of it.
  saved_.Write(fd_);
  ::ioctl(fd_, TIOCNXCL);
  ::flock(fd_, LOCK_UN);
}

void GiveBackAllDevices() {
  Registry().GiveBackAll();
}

}  // namespace platform::posix
