#include "platform/posix/terminal/device_hold.h"

#include <sys/file.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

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

std::unique_ptr<DeviceHold> DeviceHold::Take(int fd, int& error_number) {
  std::unique_ptr<DeviceHold> hold(new DeviceHold(fd));
  if (!Registry().Add(hold.get())) {
    error_number = ECANCELED;
    return nullptr;
  }
  error_number = hold->TakeDevice();
  if (error_number != 0) return nullptr;
  return hold;
}

DeviceHold::DeviceHold(int fd) : fd_(fd) {}

DeviceHold::~DeviceHold() {
  GiveBack();
  Registry().Remove(this);
}

int DeviceHold::TakeDevice() {
  std::lock_guard lock(mutex_);
  if (given_back_) return ECANCELED;
  // flock keeps out every other opener that locks, root included; TIOCEXCL keeps out
  // every other open by a user other than root, whether it locks or not. Neither alone
  // covers both.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
  if (!saved_.Read(fd_) || ::ioctl(fd_, TIOCEXCL) != 0) {
    const int error_number = errno;
    ::flock(fd_, LOCK_UN);
    return error_number;
  }
  taken_ = true;
  return 0;
}

int DeviceHold::WriteSettings(const termios2& settings) {
  std::lock_guard lock(mutex_);
  if (given_back_) return ECANCELED;
  return WriteTerminalSettings(fd_, settings) ? 0 : errno;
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
