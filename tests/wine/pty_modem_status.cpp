// Preloaded into Wine (LD_PRELOAD) by scripts/test-wine.sh, so that a pseudo-terminal
// can stand in for a COM port under Wine. Built by this folder's CMakeLists.txt for the
// loader it goes into: 32-bit for Wine's `wine`, 64-bit for `wine64`.
//
// Wine's WaitCommEvent reads the modem status (TIOCMGET) before it waits and on every
// pass of its wait. A pseudo-terminal has no modem lines and refuses TIOCMGET, and Wine
// then fails every wait that includes a modem event with ERROR_NOT_SUPPORTED and cancels
// every wait that has to block: no received character would ever be reported. Here a
// refused TIOCMGET reads as "all modem lines off", which is what a serial port without
// a cable reports. Everything else, the refused DTR and RTS changes included, reaches
// the device unchanged.
#include <dlfcn.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

int IoctlWithModemStatus(const char* real_name, int fd, unsigned long request, void* argument) {
  const auto real = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, real_name));
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  const int result = real(fd, request, argument);
  if (result != 0 && request == TIOCMGET && (errno == ENOTTY || errno == EINVAL)) {
    *static_cast<int*>(argument) = 0;
    return 0;
  }
  return result;
}

}  // namespace

// Every ioctl the device layer makes takes one pointer or integer argument.
#define CIVSET_FORWARD_IOCTL(name)                                   \
  extern "C" int name(int fd, unsigned long request, ...) noexcept { \
    va_list arguments;                                               \
    va_start(arguments, request);                                    \
    void* argument = va_arg(arguments, void*);                       \
    va_end(arguments);                                               \
    return IoctlWithModemStatus(#name, fd, request, argument);       \
  }

// Programs built with 64-bit time_t on 32-bit systems, Wine among them, call the second.
CIVSET_FORWARD_IOCTL(ioctl)
CIVSET_FORWARD_IOCTL(__ioctl_time64)
