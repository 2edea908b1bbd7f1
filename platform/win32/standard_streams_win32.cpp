// On Windows a file or port opened later never takes the place of a standard handle
// that was missing at start: handles are not reused by number as POSIX descriptors are.
// So there is nothing to open (see OpenClosedStandardStreams in platform/win32.h).
#include "platform/win32.h"

namespace platform {

bool OpenClosedStandardStreams() {
  return true;
}

}  // namespace platform
