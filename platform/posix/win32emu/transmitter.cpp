/*
 * Completes WriteFile on a serial descriptor. Write hands the device what it takes at once and
 * queues any rest as a PendingWrite. The helper thread, in Run, feeds the front of that list while
 * holding mutex_ except while it polls or drains. Cancel and Stop either finish pending writes or
 * mark the one being fed, then ring the cancel eventfd to wake the poll; changed_ tells waiters
 * that the list or the flags moved. After bytes have gone out, the helper drains the output and
 * posts EV_TXEMPTY.
 */
#include "platform/posix/win32emu/transmitter.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>

#include "platform/posix/terminal/wake_fd.h"
#include "platform/posix/win32emu/errors.h"
#include "platform/posix/win32emu/overlapped.h"

namespace platform::win32emu {

Transmitter::Transmitter(int fd, posix::UniqueFd cancel, EventSink post_events)
    : fd_(fd), post_events_(std::move(post_events)), cancel_(std::move(cancel)) {}

void Transmitter::SetTimeouts(const COMMTIMEOUTS& timeouts) {
  std::lock_guard lock(mutex_);
  timeouts_ = timeouts;
}

// The sum is computed in 64 bits so the product cannot wrap a DWORD. For example, multiplier 2,
// size 100 and constant 50 give a deadline 250 ms from now.
std::optional<Transmitter::Clock::time_point> Transmitter::DeadlineFor(DWORD size) const {
  const std::uint64_t total_ms = std::uint64_t{timeouts_.WriteTotalTimeoutMultiplier} * size +
                                 timeouts_.WriteTotalTimeoutConstant;
  if (total_ms == 0) return std::nullopt;  // no write time-out
  return Clock::now() + std::chrono::milliseconds(total_ms);
}

BOOL Transmitter::Write(const void* data, DWORD size, DWORD& written, OVERLAPPED* record) {
  written = 0;
  if (record == nullptr || (data == nullptr && size != 0)) return Fail(ERROR_INVALID_PARAMETER);
  BeginOverlapped(record);
  const auto* bytes = static_cast<const BYTE*>(data);
  std::lock_guard lock(mutex_);
  if (stopping_) {
    CompleteOverlapped(record, ERROR_INVALID_HANDLE, 0);
    return Fail(ERROR_INVALID_HANDLE);
  }
  std::size_t sent = 0;
  // Earlier writes still pending go first.
  while (pending_.empty() && sent < size) {
    const ssize_t count = ::write(fd_, bytes + sent, size - sent);
    if (count > 0) {
      sent += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && errno != EAGAIN && sent == 0) {
      const DWORD error = Win32ErrorFromErrno(errno);
      CompleteOverlapped(record, error, 0);
      return Fail(error);
    } else {
      break;  // the device is full; a failure after some bytes shows again in the helper
    }
  }
  // This makes the helper tcdrain and report EV_TXEMPTY. A zero-byte write starts no helper and
  // causes no event.
  if (sent > 0) drain_requested_ = true;
  if (sent == size) {
    if (sent > 0) StartHelper();
    CompleteOverlapped(record, ERROR_SUCCESS, size);
    written = size;
    return TRUE;
  }
  // The whole buffer is copied with `sent` as an offset, so the caller's buffer is not needed
  // after return. The deadline counts the full size from now.
  pending_.push_back(
      PendingWrite{record, std::vector<BYTE>(bytes, bytes + size), sent, DeadlineFor(size)});
  StartHelper();
  return Fail(ERROR_IO_PENDING);
}

bool Transmitter::Cancel(const OVERLAPPED* record) {
  std::unique_lock lock(mutex_);
  if (!CancelMatching(record)) return false;
  // The in-flight write was only marked, so this waits for the helper to finish it; Finish erases
  // it and notifies changed_.
  changed_.wait(lock, [this] {
    return std::none_of(pending_.begin(), pending_.end(),
                        [](const PendingWrite& write) { return write.cancelled; });
  });
  return true;
}

bool Transmitter::CancelMatching(const OVERLAPPED* record) {
  bool found = false;
  for (auto write = pending_.begin(); write != pending_.end();) {
    const auto next = std::next(write);
    if (record == nullptr || write->record == record) {
      found = true;
      // The write being fed is the helper's to finish; the others are finished here.
      if (&*write == in_flight_) {
        // Erasing the node here would leave Feed's reference dangling when it relocks. Feed sees
        // the flag after poll returns and finishes the write itself.
        write->cancelled = true;
      } else {
        Finish(write, ERROR_OPERATION_ABORTED);
      }
    }
    write = next;
  }
  // Ringing the eventfd wakes a helper blocked in poll now, instead of at POLLOUT or at the
  // deadline.
  if (found) Nudge();
  return found;
}

DWORD Transmitter::PendingBytes() {
  std::lock_guard lock(mutex_);
  std::size_t bytes = 0;
  for (const PendingWrite& write : pending_) bytes += write.bytes.size() - write.sent;
  return static_cast<DWORD>(bytes);
}

void Transmitter::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    CancelMatching(nullptr);
  }
  changed_.notify_all();
  helper_.Stop();
}

void Transmitter::StartHelper() {
  changed_.notify_all();
  helper_.Start([this] { Run(); });
}

void Transmitter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Pending writes come before the stop check, so Run returns only once every write has been
    // finished. Feed aborts them when stopping_ is set.
    if (!pending_.empty()) {
      Feed(lock, pending_.front());
    } else if (stopping_) {
      return;
    } else if (drain_requested_) {
      Drain(lock);
    } else {
      changed_.wait(lock);
    }
  }
}

void Transmitter::Feed(std::unique_lock<std::mutex>& lock, PendingWrite& write) {
  const auto front = pending_.begin();
  // `front` is `write`, because Run always passes pending_.front().
  if (write.cancelled || stopping_) return Finish(front, ERROR_OPERATION_ABORTED);
  int timeout_ms = -1;
  if (write.deadline) {
    const auto left = *write.deadline - Clock::now();
    // The write time-out ends the write successfully with what went out, as on Windows.
    if (left <= Clock::duration::zero()) return Finish(front, ERROR_SUCCESS);
    // Rounding up keeps a sub-millisecond remainder from becoming a zero timeout: 0.3 ms left
    // gives 1 ms, not an immediate return.
    timeout_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  }

  in_flight_ = &write;
  lock.unlock();
  pollfd fds[] = {{fd_, POLLOUT, 0}, {cancel_.get(), POLLIN, 0}};
  const int ready = ::poll(fds, std::size(fds), timeout_ms);
  // The eventfd is cleared so the next poll does not return at once.
  if ((fds[1].revents & POLLIN) != 0) posix::ClearWakeFd(cancel_.get());
  lock.lock();
  in_flight_ = nullptr;
  // If poll timed out (ready 0), the next pass reaches the expired deadline and finishes the write
  // successfully with what went out.
  if (ready <= 0 || write.cancelled || stopping_) return;  // the next pass decides

  if ((fds[0].revents & POLLOUT) != 0) {
    const ssize_t count =
        ::write(fd_, write.bytes.data() + write.sent, write.bytes.size() - write.sent);
    if (count > 0) write.sent += static_cast<std::size_t>(count);
    // A count of 0, or EAGAIN or EINTR, leaves the write at the front for the next pass.
    if (write.sent == write.bytes.size()) return Finish(front, ERROR_SUCCESS);
    if (count < 0 && errno != EAGAIN && errno != EINTR)
      return Finish(front, Win32ErrorFromErrno(errno));
  } else if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    Finish(front, ERROR_DEVICE_NOT_CONNECTED);
  }
}

void Transmitter::Drain(std::unique_lock<std::mutex>& lock) {
  // The flag is cleared before unlocking, so a write finished during tcdrain sets it again and
  // gets a drain of its own.
  drain_requested_ = false;
  lock.unlock();
  const bool drained = ::tcdrain(fd_) == 0;  // fails with EINTR when Stop() interrupts it
  lock.lock();
  // Writes that came meanwhile ask for a drain of their own.
  if (!drained || stopping_ || !pending_.empty() || drain_requested_) return;
  // The sink is called with mutex_ released.
  lock.unlock();
  post_events_(EV_TXEMPTY);
  lock.lock();
}

void Transmitter::Finish(std::list<PendingWrite>::iterator write, DWORD error) {
  // Bytes that went out before a cancel, a time-out or a failure still call for a drain and
  // EV_TXEMPTY.
  if (write->sent > 0) drain_requested_ = true;
  // The record gets the bytes actually sent. For example, a timed-out write of 100 bytes with 60
  // out completes with ERROR_SUCCESS and 60.
  CompleteOverlapped(write->record, error, static_cast<DWORD>(write->sent));
  pending_.erase(write);
  changed_.notify_all();
}

void Transmitter::Nudge() {
  posix::RingWakeFd(cancel_.get());
}

}  // namespace platform::win32emu
