// Sole owner of a POSIX file descriptor: the platform layer's, shared by civsim and its
// tests.
#pragma once

#include "platform/posix/terminal/unique_fd.h"

namespace civsim {

using UniqueFd = platform::posix::UniqueFd;

}  // namespace civsim
