// The Win32 file and communications calls on a port handle. Each call finds its port in
// the handle table and counts itself in for its duration (see port.h), so a handle closed
// by another thread meanwhile fails cleanly instead of touching a closed descriptor.
#include <memory>

#include "platform/posix/terminal/port_names.h"
#include "platform/posix/win32emu/errors.h"
#include "platform/posix/win32emu/handles.h"
#include "platform/posix/win32emu/overlapped.h"
#include "platform/posix/win32emu/port.h"
#include "platform/posix/win32emu/port_testing.h"

namespace {

using platform::win32emu::Fail;
using platform::win32emu::Port;

template <class Operation>
BOOL OnPort(HANDLE handle, Operation&& operation) {
  const std::shared_ptr<Port> port = platform::win32emu::FindHandleOf<Port>(handle);
  if (!port) return FALSE;
  const Port::CallGuard call(*port);
  if (!call) return FALSE;
  return operation(*port);
}

// Runs a call that always finishes at once; with a record, it also gets the outcome and
// its event is signalled, as Windows does for an overlapped call that completes at once.
template <class Operation>
BOOL CompleteAtOnce(HANDLE handle, OVERLAPPED* record, DWORD& transferred, Operation&& operation) {
  if (record != nullptr) platform::win32emu::BeginOverlapped(record);
  const BOOL done = OnPort(handle, operation);
  if (record != nullptr) {
    platform::win32emu::CompleteOverlapped(record, done ? ERROR_SUCCESS : GetLastError(),
                                           transferred);
  }
  return done;
}

}  // namespace

namespace platform::win32emu {

int PortDescriptorForTest(HANDLE port) {
  const std::shared_ptr<Port> object = FindHandleOf<Port>(port);
  return object ? object->DescriptorForTest() : -1;
}

}  // namespace platform::win32emu

HANDLE CreateFileA(LPCSTR name, DWORD /*access*/, DWORD /*share_mode*/,
                   LPSECURITY_ATTRIBUTES /*security*/, DWORD creation, DWORD flags,
                   HANDLE template_file) {
  // Ports only exist opened for reading and writing, exclusively and overlapped.
  if (name == nullptr || creation != OPEN_EXISTING || template_file != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if ((flags & FILE_FLAG_OVERLAPPED) == 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  const std::optional<std::string> path = platform::posix::DevicePathForPortName(name);
  if (!path) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DWORD error = ERROR_SUCCESS;
  std::shared_ptr<Port> port = Port::Open(*path, error);
  if (!port) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  return platform::win32emu::RegisterHandle(std::move(port));
}

BOOL ReadFile(HANDLE port, LPVOID buffer, DWORD to_read, LPDWORD read, LPOVERLAPPED overlapped) {
  DWORD count = 0;
  const BOOL done = CompleteAtOnce(port, overlapped, count,
                                   [&](Port& p) { return p.Read(buffer, to_read, count); });
  if (read != nullptr) *read = count;
  return done;
}

BOOL WriteFile(HANDLE port, LPCVOID buffer, DWORD to_write, LPDWORD written,
               LPOVERLAPPED overlapped) {
  DWORD count = 0;
  const BOOL done =
      OnPort(port, [&](Port& p) { return p.Write(buffer, to_write, count, overlapped); });
  if (written != nullptr) *written = count;
  return done;
}

BOOL CancelIoEx(HANDLE port, LPOVERLAPPED overlapped) {
  return OnPort(port, [&](Port& p) { return p.Cancel(overlapped); });
}

BOOL SetupComm(HANDLE port, DWORD in_queue, DWORD /*out_queue*/) {
  return OnPort(port, [&](Port& p) { return p.Setup(in_queue); });
}

BOOL SetCommState(HANDLE port, DCB* dcb) {
  return OnPort(port, [&](Port& p) {
    return dcb == nullptr ? Fail(ERROR_INVALID_PARAMETER) : p.SetState(*dcb);
  });
}

BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) {
  return OnPort(port, [&](Port& p) {
    if (timeouts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    p.SetTimeouts(*timeouts);
    return TRUE;
  });
}

BOOL SetCommMask(HANDLE port, DWORD mask) {
  return OnPort(port, [&](Port& p) { return p.SetMask(mask); });
}

BOOL WaitCommEvent(HANDLE port, LPDWORD mask, LPOVERLAPPED overlapped) {
  if (mask == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // The wait marks its record as running itself, once SetCommMask and CancelIoEx can
  // release it: a record seen pending belongs to a wait that can be released.
  const BOOL done = OnPort(port, [&](Port& p) { return p.WaitEvent(*mask, overlapped); });
  if (overlapped != nullptr) {
    platform::win32emu::CompleteOverlapped(overlapped, done ? ERROR_SUCCESS : GetLastError(), 0);
  }
  return done;
}

BOOL GetCommModemStatus(HANDLE port, LPDWORD status) {
  return OnPort(port, [&](Port& p) {
    return status == nullptr ? Fail(ERROR_INVALID_PARAMETER) : p.ModemStatus(*status);
  });
}

BOOL ClearCommError(HANDLE port, LPDWORD errors, COMSTAT* status) {
  return OnPort(port, [&](Port& p) { return p.ClearError(errors, status); });
}

BOOL PurgeComm(HANDLE port, DWORD flags) {
  return OnPort(port, [&](Port& p) { return p.Purge(flags); });
}

BOOL EscapeCommFunction(HANDLE port, DWORD function) {
  return OnPort(port, [&](Port& p) { return p.Escape(function); });
}
