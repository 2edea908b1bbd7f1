/*
 * Event objects behind the Win32 event calls. CreateEventA registers a new Event in the handle
 * table, and SetEvent, ResetEvent and WaitForSingleObject look the handle up again on each call,
 * failing with ERROR_INVALID_HANDLE for unknown or non-event handles. Each Event keeps its flag
 * under its own mutex and wakes waiters through one condition variable.
 */
#include "platform/posix/win32emu/events.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/posix/win32emu/errors.h"

namespace platform::win32emu {

void Event::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  if (manual_reset_) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::Wait(DWORD milliseconds) {
  std::unique_lock lock(mutex_);
  const auto is_set = [this] { return set_; };
  if (milliseconds == INFINITE) {
    changed_.wait(lock, is_set);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), is_set)) {
    return false;
  }
  // Cleared under the same lock that saw it set, so a second waiter finds it unset and keeps
  // waiting.
  if (!manual_reset_) set_ = false;
  return true;
}

}  // namespace platform::win32emu

using platform::win32emu::Event;
using platform::win32emu::FindHandleOf;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES /*security*/, BOOL manual_reset, BOOL initial_state,
                    LPCSTR name) {
  // Named events are shared between processes on Windows; nothing here needs that, and
  // silently making a private event under a name would hide the difference.
  if (name != nullptr && std::strlen(name) != 0) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  return platform::win32emu::RegisterHandle(
      std::make_shared<Event>(manual_reset != FALSE, initial_state != FALSE));
}

BOOL SetEvent(HANDLE event) {
  const auto object = FindHandleOf<Event>(event);
  if (!object) return FALSE;
  object->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  const auto object = FindHandleOf<Event>(event);
  if (!object) return FALSE;
  object->Reset();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds) {
  const auto object = FindHandleOf<Event>(event);
  if (!object) return WAIT_FAILED;
  return object->Wait(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void Sleep(DWORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
