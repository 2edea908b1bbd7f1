// The result fields of an OVERLAPPED record. The layer writes Internal (the Win32 error
// code of the finished operation, or kStatusPending) and InternalHigh (bytes transferred)
// under one lock, then signals the record's event; readers take the same lock. A caller
// that waited for the event may read the fields directly.
#pragma once

#include "platform/posix/win32emu/win32_api.h"

namespace platform::win32emu {

// Internal while the operation runs (the value Windows uses, STATUS_PENDING).
inline constexpr ULONG_PTR kStatusPending = 0x103;

// Marks the operation as running and resets the record's event, as every overlapped
// ReadFile, WriteFile and WaitCommEvent does when it starts.
void BeginOverlapped(OVERLAPPED* record);

// Stores the outcome and signals the record's event (and any GetOverlappedResult
// waiting on a record without an event).
void CompleteOverlapped(OVERLAPPED* record, DWORD error, DWORD transferred);

}  // namespace platform::win32emu
