// The sending side of a port: WriteFile, its background completion, CancelIoEx and the
// transmit-empty event.
//
// A write hands the device what it takes at once. When that is everything the write has
// completed; otherwise the rest becomes a pending write, which the helper thread feeds
// to the device as it makes room (poll for POLLOUT next to a cancel eventfd), in the
// order the writes were made. A pending write ends when all bytes are out, when the
// port's write time-out passes (successfully, with fewer bytes, as on Windows), when it
// is cancelled (ERROR_OPERATION_ABORTED) or when the device fails (its error); then
// its record gets the outcome and its event is signalled.
//
// After bytes went out the helper waits for the output queue to drain (tcdrain) and
// then reports EV_TXEMPTY through the callback.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/posix/terminal/unique_fd.h"
#include "platform/posix/win32emu/helper_thread.h"
#include "platform/posix/win32emu/win32_api.h"

namespace platform::win32emu {

class Transmitter {
 public:
  using EventSink = std::function<void(DWORD events)>;

  // `fd` must stay open until Stop() has returned; `cancel` is an eventfd the
  // transmitter owns.
  Transmitter(int fd, posix::UniqueFd cancel, EventSink post_events);
  ~Transmitter() { Stop(); }
  Transmitter(const Transmitter&) = delete;
  Transmitter& operator=(const Transmitter&) = delete;

  // Only the write fields are used.
  void SetTimeouts(const COMMTIMEOUTS& timeouts);

  // WriteFile: TRUE when complete, FALSE with ERROR_IO_PENDING when it goes on in the
  // background, FALSE with another error when it failed.
  BOOL Write(const void* data, DWORD size, DWORD& written, OVERLAPPED* record);

  // Cancels the pending writes of `record` (all when null). Returns once they have
  // completed; false when there was none.
  bool Cancel(const OVERLAPPED* record);

  // Bytes of pending writes not yet taken by the device.
  DWORD PendingBytes();

  // Cancels everything and ends the helper thread. Later writes fail with
  // ERROR_INVALID_HANDLE.
  void Stop();

 private:
  using Clock = std::chrono::steady_clock;

  struct PendingWrite {
    OVERLAPPED* record;
    std::vector<BYTE> bytes;
    std::size_t sent;
    std::optional<Clock::time_point> deadline;
    bool cancelled = false;
  };

  std::optional<Clock::time_point> DeadlineFor(DWORD size) const;
  void StartHelper();
  void Run();
  void Feed(std::unique_lock<std::mutex>& lock, PendingWrite& write);
  void Drain(std::unique_lock<std::mutex>& lock);
  bool CancelMatching(const OVERLAPPED* record);
  void Finish(std::list<PendingWrite>::iterator write, DWORD error);
  void Nudge();

  const int fd_;
  const EventSink post_events_;
  posix::UniqueFd cancel_;  // eventfd: wakes the helper out of its poll

  std::mutex mutex_;
  std::condition_variable changed_;
  COMMTIMEOUTS timeouts_{};
  std::list<PendingWrite> pending_;  // in order; only the helper feeds the front
  const PendingWrite* in_flight_ = nullptr;
  bool drain_requested_ = false;
  bool stopping_ = false;
  HelperThread helper_;
};

}  // namespace platform::win32emu
