// The handle table. A HANDLE is an opaque key into it, never a pointer that a caller
// could hold past the object's life: every call looks its handle up again, so a closed
// or unknown handle fails with ERROR_INVALID_HANDLE instead of touching freed memory.
// Keys are never reused within a process. The table holds shared owners, so an object
// stays alive while a call that found it is still running, even if another thread
// closes its handle meanwhile.
#pragma once

#include <memory>

#include "platform/posix/win32emu/win32_api.h"

namespace platform::win32emu {

// What a handle refers to: a port or an event.
class HandleObject {
 public:
  virtual ~HandleObject() = default;

  // Called once by CloseHandle after the handle has left the table.
  virtual void Close() {}
};

HANDLE RegisterHandle(std::shared_ptr<HandleObject> object);

// The object behind `handle`, or null (last error ERROR_INVALID_HANDLE).
std::shared_ptr<HandleObject> FindHandle(HANDLE handle);

// Removes `handle` from the table and returns its object, or null when unknown.
std::shared_ptr<HandleObject> UnregisterHandle(HANDLE handle);

// The object behind `handle` if it is a T, else null (last error ERROR_INVALID_HANDLE).
template <class T>
std::shared_ptr<T> FindHandleOf(HANDLE handle) {
  std::shared_ptr<T> object = std::dynamic_pointer_cast<T>(FindHandle(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace platform::win32emu
