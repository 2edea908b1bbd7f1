#include "platform/posix/win32emu/overlapped.h"

#include <condition_variable>
#include <mutex>

#include "platform/posix/win32emu/errors.h"

namespace platform::win32emu {
namespace {

struct OverlappedResults {
  std::mutex mutex;
  std::condition_variable completed;  // for records without an event
};

OverlappedResults& Results() {
  static OverlappedResults* const results = new OverlappedResults;
  return *results;
}

struct Outcome {
  bool pending;
  DWORD error;
  DWORD transferred;
};

// Sets or resets a record's event without touching the caller's last error, which
// belongs to the operation being started or finished.
void SignalQuietly(HANDLE event, BOOL (*change)(HANDLE)) {
  if (event == nullptr) return;
  const DWORD last_error = GetLastError();
  change(event);
  SetLastError(last_error);
}

Outcome ReadOutcome(const OVERLAPPED& record) {
  return {record.Internal == kStatusPending, static_cast<DWORD>(record.Internal),
          static_cast<DWORD>(record.InternalHigh)};
}

}  // namespace

void BeginOverlapped(OVERLAPPED* record) {
  {
    std::lock_guard lock(Results().mutex);
    record->Internal = kStatusPending;
    record->InternalHigh = 0;
  }
  SignalQuietly(record->hEvent, ResetEvent);
}

void CompleteOverlapped(OVERLAPPED* record, DWORD error, DWORD transferred) {
  const HANDLE event = record->hEvent;
  {
    std::lock_guard lock(Results().mutex);
    record->Internal = error;
    record->InternalHigh = transferred;
  }
  Results().completed.notify_all();
  // The record may be reused by its owner as soon as the event is set.
  SignalQuietly(event, SetEvent);
}

}  // namespace platform::win32emu

using platform::win32emu::Fail;
using platform::win32emu::Outcome;

BOOL GetOverlappedResult(HANDLE /*port*/, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
  if (overlapped == nullptr || transferred == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  auto& results = platform::win32emu::Results();
  std::unique_lock lock(results.mutex);
  Outcome outcome = platform::win32emu::ReadOutcome(*overlapped);
  while (outcome.pending) {
    if (!wait) return Fail(ERROR_IO_INCOMPLETE);
    if (overlapped->hEvent == nullptr) {
      results.completed.wait(lock);
    } else {
      // As on Windows the wait is on the record's event (an auto-reset event is consumed).
      // The outcome is stored before the event is set, so it cannot be missed.
      lock.unlock();
      if (WaitForSingleObject(overlapped->hEvent, INFINITE) != WAIT_OBJECT_0) return FALSE;
      lock.lock();
    }
    outcome = platform::win32emu::ReadOutcome(*overlapped);
  }
  *transferred = outcome.transferred;
  if (outcome.error != ERROR_SUCCESS) return Fail(outcome.error);
  return TRUE;
}
