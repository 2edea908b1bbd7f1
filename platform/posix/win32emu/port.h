// One open serial port: the descriptor, its exclusive lock, the input queue and the
// event wait, plus the transmitter and the modem-line watcher.
//
// Input: the event wait moves arriving bytes from the descriptor into the port's own
// bounded queue; ReadFile takes from that queue first and then from the descriptor.
// EV_RXCHAR is reported when bytes were moved, so it marks an arrival (as on Windows)
// and not the presence of unread bytes: a level-triggered wait would return again and
// again while nobody reads. When the queue is full the wait stops watching for input
// until ReadFile makes room (and wakes it).
//
// Events that happen while nobody waits are remembered (for the bits of the current
// mask) and returned by the next wait; setting a mask forgets them.
//
// The device: the port holds it exclusively and saves its settings at open (DeviceHold);
// closing gives both back, so that the device is as it was before (see
// terminal/device_hold.h). The terminal the program runs in is refused: its controlling
// terminal, and the terminal of its standard input, output or error.
//
// Modem lines: the kernel raises DTR and RTS when a terminal device is opened (and, with
// HUPCL, lowers them when it is closed). The port lowers both right after it has taken
// the device, so that a line raised only by the open stays up for the few microseconds
// between open() and that point; from then on the lines are as SetCommState and
// EscapeCommFunction ask.
//
// Lifetime: calls count themselves in (CallGuard). Close() refuses new calls, releases a
// waiting WaitCommEvent, cancels pending writes, waits for the calls in progress to
// leave, stops the helper threads and only then gives the device back and closes the
// descriptor, so that the device is free for the next open as soon as CloseHandle
// returns.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/posix/terminal/device_hold.h"
#include "platform/posix/terminal/modem_lines.h"
#include "platform/posix/terminal/unique_fd.h"
#include "platform/posix/win32emu/handles.h"
#include "platform/posix/win32emu/modem_events.h"
#include "platform/posix/win32emu/transmitter.h"
#include "platform/posix/win32emu/win32_api.h"

namespace platform::win32emu {

class Port final : public HandleObject {
 public:
  // Opens `path` for reading and writing, non-blocking, exclusively, in raw 8N1 mode
  // without flow control, keeping the device's rate. Null on failure, with `error` set
  // (ERROR_PORT_IS_CONSOLE for the terminal the program runs in).
  static std::shared_ptr<Port> Open(const std::string& path, DWORD& error);

  ~Port() override { Close(); }
  void Close() override;

  // Counts a call in for its lifetime; false (and ERROR_INVALID_HANDLE) once closed.
  class CallGuard {
   public:
    explicit CallGuard(Port& port);
    ~CallGuard();
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;
    explicit operator bool() const { return admitted_; }

   private:
    Port& port_;
    bool admitted_;
  };

  BOOL Setup(DWORD in_queue);
  BOOL SetState(const DCB& dcb);
  void SetTimeouts(const COMMTIMEOUTS& timeouts) { transmitter_.SetTimeouts(timeouts); }
  BOOL SetMask(DWORD mask);
  // `record` is the caller's overlapped record, by which CancelIoEx finds the wait.
  BOOL WaitEvent(DWORD& events, OVERLAPPED* record);
  BOOL ModemStatus(DWORD& status);
  BOOL ClearError(DWORD* errors, COMSTAT* status);
  BOOL Purge(DWORD flags);
  BOOL Escape(DWORD function);
  BOOL Read(void* buffer, DWORD size, DWORD& transferred);
  BOOL Write(const void* data, DWORD size, DWORD& written, OVERLAPPED* record) {
    return transmitter_.Write(data, size, written, record);
  }
  // CancelIoEx: the event wait and the pending writes of `record` (all when null).
  BOOL Cancel(const OVERLAPPED* record);

  int DescriptorForTest() const { return fd_.get(); }

 private:
  Port(posix::UniqueFd fd, std::unique_ptr<posix::DeviceHold> hold, posix::UniqueFd wake,
       posix::UniqueFd cancel_writes, bool has_modem_lines);

  BOOL WaitLocked(std::unique_lock<std::mutex>& lock, unsigned generation, DWORD& events);
  short PollDevice(bool watch_device, bool want_input);
  std::size_t ReadDevice(BYTE* into, std::size_t room);
  // Moves what the device holds into the queue, up to its capacity; true when any came.
  bool MoveArrivedBytes();
  std::size_t TakeQueued(BYTE* into, std::size_t size);
  void PostEvents(DWORD events);
  void Wake();
  BOOL SetOutputLine(posix::OutputLine line, bool on);

  posix::UniqueFd fd_;
  std::unique_ptr<posix::DeviceHold> hold_;  // declared after fd_: given back before fd_ closes
  posix::UniqueFd wake_;                     // eventfd: releases the event wait's poll
  const bool has_modem_lines_;

  std::mutex mutex_;
  std::condition_variable idle_;  // calls_ fell to 0
  int calls_ = 0;
  bool closed_ = false;
  std::deque<BYTE> input_;
  std::size_t input_capacity_;
  DWORD mask_ = 0;
  unsigned mask_generation_ = 0;
  DWORD history_ = 0;  // events of the mask not yet reported
  bool waiting_ = false;
  const OVERLAPPED* wait_record_ = nullptr;  // of the wait in progress
  bool wait_cancelled_ = false;
  bool gone_ = false;           // the device hung up or failed
  bool gone_reported_ = false;  // a wait has reported it

  Transmitter transmitter_;
  ModemWatcher modem_watcher_;
};

}  // namespace platform::win32emu
