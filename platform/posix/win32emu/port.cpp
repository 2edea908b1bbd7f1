#include "platform/posix/win32emu/port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <iterator>

#include "platform/posix/terminal/wake_fd.h"
#include "platform/posix/win32emu/dcb_termios.h"
#include "platform/posix/win32emu/errors.h"
#include "platform/posix/win32emu/overlapped.h"

namespace platform::win32emu {
namespace {

using posix::DeviceHold;
using posix::OutputLine;
using posix::RequestOutputLine;
using posix::UniqueFd;

// Input queue size until SetupComm says otherwise, and the most SetupComm may ask for.
constexpr std::size_t kDefaultInputQueue = 4096;
constexpr std::size_t kMaxInputQueue = std::size_t{1} << 20;
constexpr std::size_t kReadChunk = 1024;
constexpr DWORD kDefaultRate = 9600;  // for a device left at rate 0 (hung up)
constexpr DWORD kModemEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING;
constexpr DWORD kPurgeFlags = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

// Opening a serial device node without hardware behind it fails with ENXIO, ENODEV or
// EIO; Windows reports a port that does not exist as a missing file.
DWORD OpenError(int error_number) {
  if (error_number == ENXIO || error_number == ENODEV || error_number == EIO) {
    return ERROR_FILE_NOT_FOUND;
  }
  return Win32ErrorFromErrno(error_number);
}

// Raw 8N1 without flow control at the device's current rate.
DCB OpeningState(DCB dcb) {
  if (dcb.BaudRate == 0) dcb.BaudRate = kDefaultRate;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.fParity = 0;
  dcb.StopBits = ONESTOPBIT;
  dcb.fOutxCtsFlow = 0;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fOutX = 0;
  dcb.fInX = 0;
  return dcb;
}

// Whether `a` and `b` are one terminal, whichever device nodes they were opened through.
bool SameTerminal(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::isatty(a) != 0 && ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 &&
         S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

// The terminal this program runs in: its controlling terminal, or the terminal of its
// standard input, output or error (a program started without a controlling terminal, as
// by setsid, still has the user's terminal there). Frames written there would land on
// the user's console and the port settings would leave it unusable.
bool IsOwnConsole(int fd) {
  if (::tcgetsid(fd) >= 0) return true;
  for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (SameTerminal(standard, fd)) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<Port> Port::Open(const std::string& path, DWORD& error) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    error = OpenError(errno);
    return nullptr;
  }
  if (::isatty(fd.get()) == 0) {
    error = ERROR_NOT_SUPPORTED;  // a file, a pipe or /dev/null is no serial port
    return nullptr;
  }
  if (IsOwnConsole(fd.get())) {
    error = ERROR_PORT_IS_CONSOLE;
    return nullptr;
  }
  UniqueFd wake = posix::MakeWakeFd();
  UniqueFd cancel_writes = posix::MakeWakeFd();
  if (!wake || !cancel_writes) {
    error = Win32ErrorFromErrno(errno);
    return nullptr;
  }
  int hold_error = 0;
  std::unique_ptr<DeviceHold> hold = DeviceHold::Take(fd.get(), hold_error);
  if (!hold) {
    error = Win32ErrorFromErrno(hold_error);
    return nullptr;
  }
  // Opening a terminal has raised DTR and RTS; a Windows port leaves them to the program.
  // They go down as soon as the device is ours (not before: the lines of a device that
  // someone else holds are not ours to touch). A device without lines ignores this.
  RequestOutputLine(fd.get(), OutputLine::Dtr, false);
  RequestOutputLine(fd.get(), OutputLine::Rts, false);
  const bool has_modem_lines = posix::HasModemLines(fd.get());
  std::shared_ptr<Port> port(new Port(std::move(fd), std::move(hold), std::move(wake),
                                      std::move(cancel_writes), has_modem_lines));

  DCB current{};
  if (!ReadDeviceDcb(port->fd_.get(), current)) {
    error = Win32ErrorFromErrno(errno);
    return nullptr;
  }
  error = WriteDeviceDcb(port->fd_.get(), *port->hold_, OpeningState(current));
  if (error != ERROR_SUCCESS) return nullptr;
  return port;
}

Port::Port(UniqueFd fd, std::unique_ptr<DeviceHold> hold, UniqueFd wake, UniqueFd cancel_writes,
           bool has_modem_lines)
    : fd_(std::move(fd)),
      hold_(std::move(hold)),
      wake_(std::move(wake)),
      has_modem_lines_(has_modem_lines),
      input_capacity_(kDefaultInputQueue),
      transmitter_(fd_.get(), std::move(cancel_writes),
                   [this](DWORD events) { PostEvents(events); }),
      modem_watcher_(fd_.get(), [this](DWORD events) { PostEvents(events); }) {}

void Port::Close() {
  {
    std::unique_lock lock(mutex_);
    if (closed_) return;
    closed_ = true;
    Wake();
    idle_.wait(lock, [this] { return calls_ == 0; });
  }
  transmitter_.Stop();
  modem_watcher_.Stop();
  hold_->GiveBack();
  fd_.reset();
  wake_.reset();
}

Port::CallGuard::CallGuard(Port& port) : port_(port) {
  std::lock_guard lock(port_.mutex_);
  admitted_ = !port_.closed_;
  if (admitted_) {
    ++port_.calls_;
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
  }
}

Port::CallGuard::~CallGuard() {
  if (!admitted_) return;
  std::lock_guard lock(port_.mutex_);
  if (--port_.calls_ == 0) port_.idle_.notify_all();
}

BOOL Port::Setup(DWORD in_queue) {
  std::lock_guard lock(mutex_);
  input_capacity_ =
      in_queue == 0 ? kDefaultInputQueue : std::min<std::size_t>(in_queue, kMaxInputQueue);
  Wake();  // a waiter that saw the queue full looks at the new size
  return TRUE;
}

BOOL Port::SetState(const DCB& dcb) {
  if (const DWORD error = WriteDeviceDcb(fd_.get(), *hold_, dcb)) return Fail(error);
  // DTR_CONTROL_ENABLE/DISABLE and RTS_CONTROL_ENABLE/DISABLE raise or lower the line
  // now, as on Windows; under RTS/CTS handshake the driver drives RTS.
  if (!SetOutputLine(OutputLine::Dtr, dcb.fDtrControl == DTR_CONTROL_ENABLE)) return FALSE;
  if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) return TRUE;
  return SetOutputLine(OutputLine::Rts, dcb.fRtsControl == RTS_CONTROL_ENABLE);
}

BOOL Port::SetMask(DWORD mask) {
  std::lock_guard lock(mutex_);
  mask_ = mask;
  ++mask_generation_;  // releases a wait in progress
  history_ = 0;
  Wake();
  if (has_modem_lines_ && (mask & kModemEvents) != 0) modem_watcher_.Start();
  return TRUE;
}

BOOL Port::WaitEvent(DWORD& events, OVERLAPPED* record) {
  std::unique_lock lock(mutex_);
  // One wait at a time, as one overlapped wait at a time on Windows; and, as Windows
  // drivers do, none on an empty mask: it could only end by being released.
  if (waiting_ || mask_ == 0) return Fail(ERROR_INVALID_PARAMETER);
  waiting_ = true;
  wait_record_ = record;
  wait_cancelled_ = false;
  if (record != nullptr) BeginOverlapped(record);
  const BOOL result = WaitLocked(lock, mask_generation_, events);
  waiting_ = false;
  wait_record_ = nullptr;
  return result;
}

BOOL Port::WaitLocked(std::unique_lock<std::mutex>& lock, unsigned generation, DWORD& events) {
  for (;;) {
    if (closed_ || wait_cancelled_) return Fail(ERROR_OPERATION_ABORTED);
    if (mask_generation_ != generation) {
      events = 0;  // released by SetCommMask, whatever the new mask
      return TRUE;
    }
    if (const DWORD due = history_ & mask_) {
      history_ &= ~due;
      events = due;
      return TRUE;
    }
    // A vanished device is reported once; afterwards the wait only ends when released,
    // since the descriptor would report the hang-up again at once, forever.
    if (gone_ && !gone_reported_) {
      gone_reported_ = true;
      return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    const bool watch_device = !gone_;
    const bool want_input = (mask_ & EV_RXCHAR) != 0 && input_.size() < input_capacity_;
    lock.unlock();
    const short device_events = PollDevice(watch_device, want_input);
    lock.lock();
    if ((device_events & POLLIN) != 0) MoveArrivedBytes();
    if ((device_events & (POLLHUP | POLLERR | POLLNVAL)) != 0) gone_ = true;
  }
}

short Port::PollDevice(bool watch_device, bool want_input) {
  pollfd fds[] = {{watch_device ? fd_.get() : -1, static_cast<short>(want_input ? POLLIN : 0), 0},
                  {wake_.get(), POLLIN, 0}};
  if (::poll(fds, std::size(fds), -1) < 0) return 0;  // interrupted: look again
  if ((fds[1].revents & POLLIN) != 0) posix::ClearWakeFd(wake_.get());
  return fds[0].revents;
}

std::size_t Port::ReadDevice(BYTE* into, std::size_t room) {
  if (room == 0) return 0;  // a read of 0 bytes would look like end of file
  for (;;) {
    const ssize_t count = ::read(fd_.get(), into, room);
    if (count > 0) return static_cast<std::size_t>(count);
    if (count < 0 && errno == EINTR) continue;
    // End of file or a read error other than "nothing there": the device hung up or failed.
    if (count == 0 || errno != EAGAIN) gone_ = true;
    return 0;
  }
}

bool Port::MoveArrivedBytes() {
  BYTE chunk[kReadChunk];
  bool arrived = false;
  while (!gone_ && input_.size() < input_capacity_) {
    const std::size_t count =
        ReadDevice(chunk, std::min(sizeof chunk, input_capacity_ - input_.size()));
    if (count == 0) break;
    input_.insert(input_.end(), chunk, chunk + count);
    arrived = true;
  }
  if (arrived && (mask_ & EV_RXCHAR) != 0) history_ |= EV_RXCHAR;
  return arrived;
}

std::size_t Port::TakeQueued(BYTE* into, std::size_t size) {
  const std::size_t count = std::min(size, input_.size());
  std::copy_n(input_.begin(), count, into);
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(count));
  return count;
}

void Port::PostEvents(DWORD events) {
  std::lock_guard lock(mutex_);
  const DWORD due = events & mask_;
  if (due == 0) return;
  history_ |= due;
  Wake();
}

void Port::Wake() {
  posix::RingWakeFd(wake_.get());
}

BOOL Port::ModemStatus(DWORD& status) {
  int lines = 0;
  if (const int error_number = posix::ReadModemLines(fd_.get(), lines)) {
    return FailWithErrno(error_number);
  }
  status = ModemStatusFromLines(lines);
  return TRUE;
}

BOOL Port::SetOutputLine(OutputLine line, bool on) {
  const int error_number = RequestOutputLine(fd_.get(), line, on);
  if (error_number == 0 || posix::MeansNoModemLines(error_number)) return TRUE;
  // A vanished device has no line left to lower; closing a port after its adapter was
  // pulled should not produce errors of its own.
  if (!on && Win32ErrorFromErrno(error_number) == ERROR_DEVICE_NOT_CONNECTED) return TRUE;
  return FailWithErrno(error_number);
}

BOOL Port::Escape(DWORD function) {
  switch (function) {
    case SETRTS:
      return SetOutputLine(OutputLine::Rts, true);
    case CLRRTS:
      return SetOutputLine(OutputLine::Rts, false);
    case SETDTR:
      return SetOutputLine(OutputLine::Dtr, true);
    case CLRDTR:
      return SetOutputLine(OutputLine::Dtr, false);
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
}

BOOL Port::ClearError(DWORD* errors, COMSTAT* status) {
  // Line errors are not tracked: without PARMRK a terminal does not report them.
  if (errors != nullptr) *errors = 0;
  int device_input = 0;
  int device_output = 0;
  if (::ioctl(fd_.get(), FIONREAD, &device_input) != 0 ||
      ::ioctl(fd_.get(), TIOCOUTQ, &device_output) != 0) {
    return FailWithErrno(errno);
  }
  if (status == nullptr) return TRUE;
  *status = COMSTAT{};
  {
    std::lock_guard lock(mutex_);
    status->cbInQue = static_cast<DWORD>(input_.size() + static_cast<std::size_t>(device_input));
  }
  status->cbOutQue = static_cast<DWORD>(device_output) + transmitter_.PendingBytes();
  return TRUE;
}

BOOL Port::Purge(DWORD flags) {
  if ((flags & ~kPurgeFlags) != 0) return Fail(ERROR_INVALID_PARAMETER);
  // PURGE_RXABORT has nothing to do: reads never stay pending.
  if ((flags & PURGE_TXABORT) != 0) transmitter_.Cancel(nullptr);
  if ((flags & PURGE_TXCLEAR) != 0 && ::tcflush(fd_.get(), TCOFLUSH) != 0) {
    return FailWithErrno(errno);
  }
  if ((flags & PURGE_RXCLEAR) != 0) {
    {
      std::lock_guard lock(mutex_);
      input_.clear();
      Wake();
    }
    if (::tcflush(fd_.get(), TCIFLUSH) != 0) return FailWithErrno(errno);
  }
  return TRUE;
}

BOOL Port::Read(void* buffer, DWORD size, DWORD& transferred) {
  transferred = 0;
  if (buffer == nullptr && size != 0) return Fail(ERROR_INVALID_PARAMETER);
  auto* into = static_cast<BYTE*>(buffer);
  std::lock_guard lock(mutex_);
  const bool was_full = input_.size() >= input_capacity_;
  const bool was_gone = gone_;
  // The queue first, then what the device holds, through the queue so that the bytes stay
  // in order. The device is read a queue's worth at a time: a read() for every byte would
  // cost a system call per byte and cap the rate well below a fast line's.
  std::size_t count = TakeQueued(into, size);
  bool arrived = false;
  while (count < size && MoveArrivedBytes()) {
    arrived = true;
    count += TakeQueued(into + count, size - count);
  }
  // Bytes taken here arrived all the same; the waiter reports them, as it reports a
  // device lost here. It may also watch for input again once the queue has room.
  const bool report = arrived && (mask_ & EV_RXCHAR) != 0;
  if (report || gone_ != was_gone || (was_full && input_.size() < input_capacity_)) Wake();
  if (count == 0 && size != 0 && gone_) return Fail(ERROR_DEVICE_NOT_CONNECTED);
  transferred = static_cast<DWORD>(count);
  return TRUE;
}

BOOL Port::Cancel(const OVERLAPPED* record) {
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    if (waiting_ && (record == nullptr || record == wait_record_)) {
      wait_cancelled_ = true;
      Wake();
      found = true;
    }
  }
  // Pending writes are finished before this returns; the wait ends on its own thread.
  if (transmitter_.Cancel(record)) found = true;
  if (!found) return Fail(ERROR_NOT_FOUND);
  return TRUE;
}

}  // namespace platform::win32emu
