// The standard streams of a program started with them closed (platform/win32.h): opened
// on /dev/null by the terminal helpers.
#include "platform/posix/terminal/standard_streams.h"

#include "platform/win32.h"

namespace platform {

bool OpenClosedStandardStreams() {
  return posix::OpenClosedStandardStreams();
}

}  // namespace platform
