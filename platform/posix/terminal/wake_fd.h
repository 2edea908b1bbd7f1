// An eventfd used as a doorbell next to a device descriptor in poll(): ringing it makes
// the poll return, and the woken thread clears it and looks at the shared state again.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/posix/terminal/unique_fd.h"

namespace platform::posix {

inline UniqueFd MakeWakeFd() {
  return UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

inline void RingWakeFd(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

inline void ClearWakeFd(int fd) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t taken = ::read(fd, &count, sizeof count);
}

}  // namespace platform::posix
