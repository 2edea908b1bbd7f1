// Win32 handles in tests, owned: a port or an event, and an overlapped record with an
// event of its own. Through the seam, so on both systems.
#pragma once

#include <utility>

#include "platform/win32.h"

namespace testkit {

// The sole owner of a handle. Both of the API's "no handle" values count as none:
// INVALID_HANDLE_VALUE (CreateFile) and null (CreateEvent).
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~OwnedHandle() { Close(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // CloseHandle's answer; TRUE when there was nothing to close.
  BOOL Close() {
    if (!valid()) return TRUE;
    return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
  }

 private:
  HANDLE handle_;
};

// An overlapped record with an auto-reset event of its own, as the serial component
// uses them.
class OverlappedRecord {
 public:
  OverlappedRecord() : event_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {
    overlapped_.hEvent = event_.get();
  }
  OverlappedRecord(const OverlappedRecord&) = delete;
  OverlappedRecord& operator=(const OverlappedRecord&) = delete;

  OVERLAPPED* get() { return &overlapped_; }
  const OVERLAPPED* get() const { return &overlapped_; }
  HANDLE event() const { return event_.get(); }

 private:
  OwnedHandle event_;
  OVERLAPPED overlapped_{};
};

}  // namespace testkit
