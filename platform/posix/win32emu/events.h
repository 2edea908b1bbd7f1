// Event objects: a flag with waiters, reset by hand or by the wait that consumes it.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/posix/win32emu/handles.h"

namespace platform::win32emu {

class Event final : public HandleObject {
 public:
  Event(bool manual_reset, bool initially_set) : manual_reset_(manual_reset), set_(initially_set) {}

  void Set();
  void Reset();

  // True when the event was (or became) set within `milliseconds` (INFINITE: no limit).
  // An auto-reset event is reset by the wait that sees it set, so one Set releases one
  // waiter.
  bool Wait(DWORD milliseconds);

 private:
  const bool manual_reset_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_;
};

}  // namespace platform::win32emu
