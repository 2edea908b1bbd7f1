#include "platform/posix/terminal/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace platform::posix {
namespace {

bool IsClosed(int fd) {
  return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

// Opens /dev/null as `fd`, which is closed. The lower descriptors are open already, so
// open() takes `fd` itself; the dup2 covers the case that it does not.
bool OpenNullDeviceAs(int fd) {
  const int flags = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
  const int opened = ::open("/dev/null", flags);
  if (opened < 0) return false;
  if (opened == fd) return true;
  const bool moved = ::dup2(opened, fd) == fd;
  ::close(opened);
  return moved;
}

}  // namespace

bool OpenClosedStandardStreams() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (IsClosed(fd) && !OpenNullDeviceAs(fd)) return false;
  }
  return true;
}

}  // namespace platform::posix
