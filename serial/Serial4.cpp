#include "serial/Serial4.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/baud_rates.h"
#include "platform/com_ports.h"

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kEventMask =
    EV_RXCHAR | EV_TXEMPTY | EV_CTS | EV_DSR | EV_RLSD | EV_BREAK | EV_RING;  // 017Dh
constexpr char kXonChar = 0x11;
constexpr char kXoffChar = 0x13;
constexpr char kErrorChar = 0x3F;

// A wait for events that failed at once is likely to fail at once again (a device that is
// gone, a driver that cannot wait): the event thread tries again after this pause rather
// than in a tight loop. Closing the port ends the pause.
constexpr auto kRetryPause = std::chrono::milliseconds(100);
// How long ReadByte waits for a read that did not complete at once.
constexpr DWORD kReadWaitMs = 100;
// How long a cancelled read or write may take to end before it is cancelled again.
constexpr DWORD kCancelRepeatMs = 100;

// Errors with which Windows drivers, and the POSIX layer, fail the calls on a port whose
// device has gone (a USB adapter pulled): the layer's ERROR_DEVICE_NOT_CONNECTED, and what
// USB serial drivers give, ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND and ERROR_GEN_FAILURE.
// On an open port none of these passes by itself.
bool MeansDeviceLost(int code) {
  switch (code) {
    case static_cast<int>(ERROR_DEVICE_NOT_CONNECTED):
    case static_cast<int>(ERROR_ACCESS_DENIED):
    case static_cast<int>(ERROR_BAD_COMMAND):
    case static_cast<int>(ERROR_GEN_FAILURE):
      return true;
    default:
      return false;
  }
}

// Milliseconds from now to `deadline`, rounded up, for a wait call.
DWORD MillisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
}

}  // namespace

// ----- handles and records

void TSerial::OwnedHandle::reset(HANDLE handle) {
  Close();
  handle_ = handle;
}

BOOL TSerial::OwnedHandle::Close() {
  if (!valid()) return TRUE;
  const HANDLE handle = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  return CloseHandle(handle);
}

// Unnamed and owned by this instance: a named event would be shared by every instance in
// every process.
TSerial::IoRecord::IoRecord() : event(CreateEventA(nullptr, FALSE, TRUE, nullptr)) {
  overlapped.hEvent = event.get();
}

void TSerial::IoRecord::Rearm() {
  ResetEvent(event.get());
  overlapped.Offset = 0;
  overlapped.OffsetHigh = 0;
}

// ----- creation and destruction

TSerial::TSerial(vcl::TComponent* owner) : TComponent(owner), events_(new TEventThread(*this)) {
  for (const IoRecord* io : {&write_io_, &read_io_}) {
    if (!io->event.valid()) CheckError();
  }
  FillLineSettings();
}

TSerial::~TSerial() {
  SetActive(false);
  EndEventThread();
}

void TSerial::EndEventThread() {
  const auto finished = events_->Finished();
  // A thread that never ran must run to see the request; after Terminate the thread may
  // free itself at any moment, so it is the last use of events_. The port is closed by
  // now, so the thread is idle or letting go of the session, and Terminate ends either.
  events_->Resume();
  events_->Terminate();
  vcl::TThread::WaitFinished(finished, Clock::time_point::max());
}

// ----- opening and closing

void TSerial::SetActive(bool value) {
  if (session_) ClosePort();
  if (value) OpenPort();
}

void TSerial::ClosePort() {
  // Kept until the end: the session may outlive this close in the event thread's hands.
  const std::shared_ptr<PortSession> session = session_;
  const HANDLE port = session->Handle();
  if (!PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT)) CheckError();
  SetModemLine(mlDTR, false);
  SetModemLine(mlRTS, false);
  active_ = false;
  {
    std::lock_guard lock(published_mutex_);
    published_.reset();  // from here on the thread cannot take it
  }
  session->BeginClose();
  ReleaseEventWait(*session);
  WaitForEventThreadToLetGo();
  if (!session->CloseHandle()) CheckError();
  session_.reset();
}

// Ends a wait in progress on the session, or one the thread is about to make: the empty
// mask releases it on a proper driver (and fails a wait made after it), CancelIoEx ends
// it on a driver that ignores the mask. The thread, for its part, releases a wait that it
// made after the session began closing (see TEventThread::WaitForEvent).
void TSerial::ReleaseEventWait(PortSession& session) {
  if (!SetCommMask(session.Handle(), 0)) CheckError();
  CancelIoEx(session.Handle(), session.WaitRecord());  // nothing pending: ERROR_NOT_FOUND
  events_->Wake();                                     // out of the pause after a failed wait
}

void TSerial::WaitForEventThreadToLetGo() {
  // Inside a handler of ours the thread is parked in that hand-over: it does not use the
  // handle there, and lets go of the session when the hand-over returns. Waiting for that
  // here would wait for ourselves.
  if (handlers_running_ > 0) return;
  // No time limit: the wait has been released, and hand-overs are served meanwhile (and
  // dropped, the session being closed), so that a thread blocked in one goes on at once.
  vcl::Application::WaitForHandOver(Clock::time_point::max(), [this] { return !busy_; });
}

std::shared_ptr<TSerial::PortSession> TSerial::TakePublishedSession() {
  std::lock_guard lock(published_mutex_);
  busy_ = published_ != nullptr;
  return published_;
}

std::optional<std::string> TSerial::NameToOpen() const {
  if (!port_name_.empty()) return port_name_;
  if (!platform::IsComPortNumber(port_)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  // The device namespace prefix lets COM10 and above open on Windows.
  return "\\\\.\\COM" + std::to_string(port_);
}

void TSerial::OpenPort() {
  const std::optional<std::string> name = NameToOpen();
  if (!name) {
    CheckError();
    return;
  }
  const HANDLE port = CreateFileA(name->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    CheckError();
    return;
  }
  session_ = std::make_shared<PortSession>(port, ++opens_);
  if (!SetupComm(port, rx_queue_size_, tx_queue_size_)) CheckError();
  // A reply an earlier user of the port never read is nobody's answer now.
  if (!PurgeComm(port, PURGE_RXCLEAR)) CheckError();
  active_ = true;
  ApplySettings();  // the line settings keep both lines low
  RaiseLines();
  StartEvents();
}

void TSerial::RaiseLines() {
  if (raised_lines_ == rlBoth || raised_lines_ == rlDTR) SetModemLine(mlDTR, true);
  if (raised_lines_ == rlBoth || raised_lines_ == rlRTS) SetModemLine(mlRTS, true);
}

void TSerial::StartEvents() {
  if (!session_) {
    ReportError(kErrPortNotActive);
    return;
  }
  // Armed before the thread can wait: a wait on an empty mask fails.
  if (!SetCommMask(session_->Handle(), kEventMask)) CheckError();
  {
    std::lock_guard lock(published_mutex_);
    published_ = session_;
  }
  events_->Resume();
  events_->Wake();  // it idles until a session is published
}

// ----- settings

void TSerial::FillLineSettings() {
  dcb_ = DCB{};
  dcb_.DCBlength = sizeof(DCB);
  dcb_.BaudRate = static_cast<DWORD>(baudrate_);
  dcb_.fBinary = 1;
  dcb_.fParity = check_parity_ ? 1 : 0;
  dcb_.fDtrControl = DTR_CONTROL_DISABLE;  // the lines are driven by SetModemLine
  dcb_.fRtsControl = RTS_CONTROL_DISABLE;
  switch (flow_mode_) {
    case fcRTS_CTS:
      dcb_.fOutxCtsFlow = 1;
      dcb_.fRtsControl = RTS_CONTROL_HANDSHAKE;
      break;
    case fcDTR_DSR:
      dcb_.fOutxDsrFlow = 1;
      dcb_.fDtrControl = DTR_CONTROL_HANDSHAKE;
      break;
    case fcXON_XOF:
      dcb_.fOutX = 1;
      dcb_.fInX = 1;
      break;
    case fcNone:
      break;
  }
  dcb_.XonLim = static_cast<WORD>(rx_queue_size_ / 3);
  dcb_.XoffLim = static_cast<WORD>(rx_queue_size_ / 3);
  dcb_.ByteSize = data_bits_ == d8bit ? 8 : 7;
  dcb_.Parity = static_cast<BYTE>(parity_);
  dcb_.StopBits = stop_bits_ == st2bit ? TWOSTOPBITS : ONESTOPBIT;
  dcb_.XonChar = kXonChar;
  dcb_.XoffChar = kXoffChar;
  dcb_.ErrorChar = kErrorChar;
}

void TSerial::ApplySettings() {
  FillLineSettings();
  if (!active_) return;
  const HANDLE port = session_->Handle();
  if (!SetCommState(port, &dcb_)) CheckError();
  // Reads return at once with what has arrived.
  timeouts_.ReadIntervalTimeout = MAXDWORD;
  timeouts_.ReadTotalTimeoutMultiplier = 0;
  timeouts_.ReadTotalTimeoutConstant = 0;
  if (flow_mode_ != fcNone) {
    timeouts_.WriteTotalTimeoutMultiplier = 0;
    timeouts_.WriteTotalTimeoutConstant = timeout_;
  }
  if (!SetCommTimeouts(port, &timeouts_)) CheckError();
}

void TSerial::Reapply() {
  SetActive(active_);
}

template <typename T>
void TSerial::ChangeSetting(T& setting, T value) {
  if (value == setting) return;
  setting = value;
  Reapply();
}

void TSerial::SetPort(sPorts value) {
  ChangeSetting(port_, value);
}

void TSerial::SetPortName(const std::string& value) {
  ChangeSetting(port_name_, value);
}

void TSerial::SetRaisedLines(eRaisedLines value) {
  ChangeSetting(raised_lines_, value);
}

void TSerial::SetBaudrate(int value) {
  if (!platform::IsBaudRate(value)) {
    vcl::ShowErrorBox("Baudrate is not valid");
    return;
  }
  ChangeSetting(baudrate_, value);
}

void TSerial::SetParity(eParity value) {
  ChangeSetting(parity_, value);
}

void TSerial::SetDataBits(eDataBits value) {
  ChangeSetting(data_bits_, value);
}

void TSerial::SetStopBits(eStopBits value) {
  ChangeSetting(stop_bits_, value);
}

void TSerial::SetRxQueueSize(std::uint16_t value) {
  rx_queue_size_ = value;
  Reapply();
}

void TSerial::SetTxQueueSize(std::uint16_t value) {
  tx_queue_size_ = value;
  Reapply();
}

void TSerial::SetFlowMode(eFlowControl value) {
  ChangeSetting(flow_mode_, value);
}

void TSerial::SetCheckParity(bool value) {
  ChangeSetting(check_parity_, value);
}

void TSerial::SetTimeout(std::uint32_t value) {
  ChangeSetting(timeout_, value);
}

// ----- queues

bool TSerial::QueryStatus() {
  DWORD errors = 0;  // the error bits are cleared and not looked at
  if (ClearCommError(session_->Handle(), &errors, &status_)) return true;
  CheckError();
  return false;
}

void TSerial::UpdateStatus() {
  if (active_) QueryStatus();
}

int TSerial::RxWaiting() {
  if (!active_) return 0;
  UpdateStatus();
  return static_cast<int>(status_.cbInQue);
}

int TSerial::TxWaiting() {
  if (!active_) return 0;
  UpdateStatus();
  return static_cast<int>(status_.cbOutQue);
}

// ----- writing

std::chrono::microseconds TSerial::LineTime(std::size_t bytes) const {
  // Start bit, data bits, parity bit, stop bits.
  const int bits_per_char = 1 + (data_bits_ == d8bit ? 8 : 7) + (parity_ != paNone ? 1 : 0) +
                            (stop_bits_ == st2bit ? 2 : 1);
  const long long rate = std::max(baudrate_, 1);
  return std::chrono::microseconds(
      (static_cast<long long>(bytes) * bits_per_char * 1000000 + rate - 1) / rate);
}

// Waits, serving hand-overs, until the transmit queue has room for `length` bytes, the
// port has been closed meanwhile (reported) or the deadline has passed. Each sleep lasts
// as long as the line needs to send the missing bytes.
TSerial::TxRoom TSerial::WaitForTxRoom(std::size_t length, Clock::time_point deadline) {
  std::size_t missing = 0;
  const auto room_or_gone = [&] {
    // A status query that fails will not start working: let the write meet the error.
    if (!active_ || !QueryStatus()) return true;
    const long long room = static_cast<long long>(tx_queue_size_) - status_.cbOutQue;
    const long long short_by = static_cast<long long>(length) - room;
    missing = short_by > 0 ? static_cast<std::size_t>(short_by) : 0;
    return missing == 0;
  };
  while (!room_or_gone()) {
    if (Clock::now() >= deadline) return TxRoom::kTimedOut;
    const auto step = std::max<Clock::duration>(LineTime(missing), std::chrono::milliseconds(1));
    vcl::Application::WaitForHandOver(std::min(Clock::now() + step, deadline), room_or_gone);
  }
  if (active_) return TxRoom::kRoom;
  ReportError(kErrPortNotActive);
  return TxRoom::kPortClosed;
}

bool TSerial::CancelAndRearm(HANDLE port, IoRecord& io, std::size_t length) {
  // The record (and on Windows the buffer) stays in use until the cancelled operation
  // has completed, which sets the record's event. A cancel can miss an operation that is
  // moving bytes at that moment (Wine's does, now and then), so it is made again until
  // the operation has ended. One that completed meanwhile may have all its bytes.
  DWORD transferred = 0;
  for (;;) {
    CancelIoEx(port, &io.overlapped);  // nothing pending any more: ERROR_NOT_FOUND
    if (WaitForSingleObject(io.event.get(), kCancelRepeatMs) != WAIT_TIMEOUT) break;
    if (GetOverlappedResult(port, &io.overlapped, &transferred, FALSE) ||
        GetLastError() != ERROR_IO_INCOMPLETE) {
      break;  // ended, its event taken by someone else
    }
  }
  const bool complete =
      GetOverlappedResult(port, &io.overlapped, &transferred, FALSE) && transferred == length;
  io.Rearm();
  return complete;
}

void TSerial::Write(const std::string& text) {
  WriteBefore(text, Clock::now() + std::chrono::milliseconds(timeout_));
}

bool TSerial::WriteWithin(const std::string& text, Clock::duration limit) {
  return WriteBefore(text, Clock::now() + limit);
}

bool TSerial::WriteBefore(const std::string& text, Clock::time_point deadline) {
  if (!active_) {
    ReportError(kErrPortNotActive);
    return false;
  }
  if (wait_on_tx_full_) {
    if (text.size() > tx_queue_size_) {
      ReportError(kErrTxTooLong);
      return false;
    }
    switch (WaitForTxRoom(text.size(), deadline)) {
      case TxRoom::kRoom:
        break;
      case TxRoom::kPortClosed:
        return false;
      case TxRoom::kTimedOut:
        return ReportWriteTimeOut();
    }
  }
  DWORD written = 0;
  if (WriteFile(session_->Handle(), text.data(), static_cast<DWORD>(text.size()), &written,
                &write_io_.overlapped)) {
    return written == text.size();
  }
  if (GetLastError() != ERROR_IO_PENDING) {
    CheckError();  // failed outright: no completion to wait for
    return false;
  }
  return AwaitWrite(text.size(), deadline);
}

// Waits for a write that went pending, until the deadline; one that does not complete in
// time is cancelled and reported.
bool TSerial::AwaitWrite(std::size_t length, Clock::time_point deadline) {
  switch (WaitForSingleObject(write_io_.event.get(), MillisecondsUntil(deadline))) {
    case WAIT_OBJECT_0: {
      DWORD written = 0;
      if (!GetOverlappedResult(session_->Handle(), &write_io_.overlapped, &written, FALSE)) {
        CheckError();  // the write failed while pending (the device went, for one)
        return false;
      }
      // Fewer bytes: the driver's own write time-out (flow control on) ended it.
      return written == length || ReportWriteTimeOut();
    }
    case WAIT_TIMEOUT:
      if (CancelAndRearm(session_->Handle(), write_io_, length)) return true;  // just in time
      return ReportWriteTimeOut();
    default:
      CheckError();
      CancelAndRearm(session_->Handle(), write_io_, length);
      return false;
  }
}

// The one report of a write that did not go in time: ERROR_SEM_TIMEOUT, the code a serial
// write that times out gives on Windows.
bool TSerial::ReportWriteTimeOut() {
  CheckErrorCode(static_cast<int>(ERROR_SEM_TIMEOUT));
  return false;
}

// ----- reading

void TSerial::PurgeInput() {
  if (!active_) {
    ReportError(kErrPortNotActive);
    return;
  }
  if (!PurgeComm(session_->Handle(), PURGE_RXCLEAR)) CheckError();
}

TSerial::PortSession& TSerial::CallersSession() {
  // Each thread reads through the session it holds; while the event thread reads (not
  // parked in a hand-over) the main thread does not change its own.
  return OnEventThread() ? *events_->session_ : *session_;
}

TSerial::ReadResult TSerial::ReadOneByte(PortSession& session, std::uint8_t& b) {
  std::lock_guard lock(read_mutex_);
  const HANDLE port = session.Handle();
  BYTE ch = 0;
  DWORD count = 0;
  if (!ReadFile(port, &ch, 1, &count, &read_io_.overlapped)) {
    if (GetLastError() != ERROR_IO_PENDING) return {0, true};
    switch (WaitForSingleObject(read_io_.event.get(), kReadWaitMs)) {
      case WAIT_OBJECT_0:
        if (!GetOverlappedResult(port, &read_io_.overlapped, &count, FALSE)) count = 0;
        break;
      case WAIT_TIMEOUT:
        // A byte that came just as the read was cancelled is still the caller's.
        count = CancelAndRearm(port, read_io_, 1) ? 1 : 0;
        if (count == 1) b = ch;
        return {static_cast<int>(count), false};
      default: {
        const DWORD code = GetLastError();
        CancelAndRearm(port, read_io_, 1);
        SetLastError(code);
        return {0, true};
      }
    }
  }
  read_io_.Rearm();
  if (count == 1) b = ch;
  return {static_cast<int>(count), false};
}

int TSerial::ReadByte(std::uint8_t& b) {
  if (!active_) {
    ReportError(kErrPortNotActive);
    return 0;
  }
  // Reported once the read record is free again: a report from the event thread waits
  // for the main thread, which may be about to read.
  const ReadResult result = ReadOneByte(CallersSession(), b);
  if (result.failed) CheckError();
  return result.count;
}

void TSerial::SetModemLine(TModemLine line, bool on) {
  if (!active_) {
    ReportError(kErrPortNotActive);
    return;
  }
  const DWORD function = line == mlRTS ? (on ? SETRTS : CLRRTS) : (on ? SETDTR : CLRDTR);
  // Not checked: some drivers refuse the lines of a port that has none.
  EscapeCommFunction(session_->Handle(), function);
}

// ----- errors

bool TSerial::OnEventThread() const {
  return vcl::TThread::CurrentThread() == events_;
}

void TSerial::RunHandedOver(const PortSession& session, const std::function<void()>& call) {
  if (session.Closing()) return;
  ++handlers_running_;
  struct Leave {
    int& count;
    ~Leave() { --count; }
  } leave{handlers_running_};
  call();
}

bool TSerial::CheckError() {
  return CheckErrorCode(static_cast<int>(GetLastError()));
}

bool TSerial::CheckErrorCode(int code) {
  if (OnEventThread()) {
    events_->HandOver([this, code] { CheckErrorCode(code); });
    return code != static_cast<int>(ERROR_IO_PENDING);
  }
  error_code_ = code;
  if (code == static_cast<int>(ERROR_IO_PENDING)) return false;
  if (!LossReportedAlready(code)) Notify(code);
  return true;
}

// A lost device makes every call on its port fail the same way; each would be a report
// of its own (on a terminal, each an error box waiting for Return).
bool TSerial::LossReportedAlready(int code) {
  if (!session_ || !MeansDeviceLost(code)) return false;
  if (session_->lost_code == code) return true;
  session_->lost_code = code;
  return false;
}

bool TSerial::DeviceLost() const {
  return session_ && session_->lost_code != 0;
}

void TSerial::Notify(int code) {
  switch (notify_errors_) {
    case neDialog:
      ShowError(code);
      break;
    case neEvent:
      if (OnError) OnError(this);
      break;
    case neNone:
      break;
  }
}

void TSerial::ReportError(int code) {
  if (OnEventThread()) {
    events_->HandOver([this, code] { ReportError(code); });
    return;
  }
  if (notify_errors_ == neEvent && OnError) error_code_ = code;
  Notify(code);
}

void TSerial::ShowError(int code) {
  std::string text;
  if (code >= 1) {
    text = platform::SystemErrorText(static_cast<DWORD>(code));
  } else if (code == kErrPortNotActive) {
    text = "The port is not active";
  } else if (code == kErrTxTooLong) {
    text = "String too long for Tx buffer";
  } else if (code == 0) {
    text = "The operation failed without an error code";
  } else {
    text = "Unknown error " + std::to_string(code);
  }
  vcl::ShowErrorBox(text);
}

// ----- the event thread

TEventThread::TEventThread(TSerial& serial) : serial_(serial) {
  SetFreeOnTerminate(true);
}

void TEventThread::Execute() {
  while (!Terminated()) {
    if (!session_) {
      session_ = serial_.TakePublishedSession();
      if (!session_) {
        Idle();  // until a port is published, or the end
        continue;
      }
    }
    if (session_->Closing()) {
      LetGo();
      continue;
    }
    WaitAndDispatch();
  }
  LetGo();
}

void TEventThread::LetGo() {
  session_.reset();
  {
    std::lock_guard lock(serial_.published_mutex_);
    serial_.busy_ = false;
  }
  vcl::Application::WakeMainThread();  // a closer waits for Busy to fall
}

void TEventThread::WaitAndDispatch() {
  DWORD mask = 0;
  if (!WaitForEvent(mask)) {
    ReportFailedWait(static_cast<int>(GetLastError()));
    Idle(kRetryPause);
    return;
  }
  failed_code_ = 0;
  Dispatch(mask);
}

bool TEventThread::WaitForEvent(DWORD& mask) {
  const HANDLE port = session_->Handle();
  OVERLAPPED* const record = session_->WaitRecord();
  if (WaitCommEvent(port, &mask, record)) return true;
  if (GetLastError() != ERROR_IO_PENDING) return false;
  // A close that began while the wait was being made may have released nothing (on
  // Windows a mask set while a wait is still starting can be missed): release it again
  // from here. Either this sees Closing, or the closer's release comes after the wait.
  if (session_->Closing()) {
    SetCommMask(port, 0);
    CancelIoEx(port, record);
  }
  DWORD unused = 0;
  return GetOverlappedResult(port, record, &unused, TRUE) != FALSE;
}

void TEventThread::ReportFailedWait(int code) {
  // A wait ended by the close is no failure.
  if (session_->Closing()) return;
  const bool repeated = code == failed_code_ && session_->Number() == failed_session_;
  failed_code_ = code;
  failed_session_ = session_->Number();
  if (!repeated) serial_.CheckErrorCode(code);
}

bool TEventThread::PortStillOpen() const {
  return !session_->Closing() && !Terminated();
}

void TEventThread::Dispatch(DWORD mask) {
  // A handler may close the port (or close and reopen it): after each hand-over the rest
  // of this event belongs to a port that is gone.
  struct Step {
    DWORD bit;
    std::function<void()> action;
  };
  const Step steps[] = {
      {EV_CTS, [this] { SignalChange(msCTS, MS_CTS_ON, serial_.cts_state_); }},
      {EV_DSR, [this] { SignalChange(msDSR, MS_DSR_ON, serial_.dsr_state_); }},
      {EV_RLSD, [this] { SignalChange(msRLSD, MS_RLSD_ON, serial_.rlsd_state_); }},
      {EV_TXEMPTY, [this] { Notify(serial_.OnTxEmpty); }},
      {EV_BREAK, [this] { Notify(serial_.OnBreak); }},
      {EV_RING, [this] { Notify(serial_.OnRing); }},
      {EV_RXCHAR,
       [this] {
         if (serial_.rx_event_mode_ == rxNormal) {
           Notify(serial_.OnRxData);
         } else if (serial_.OnMessage) {
           ReceiveMessages();
         }  // else the bytes stay in the driver's queue
       }},
  };
  for (const Step& step : steps) {
    if (!PortStillOpen()) return;
    if (mask & step.bit) step.action();
  }
}

void TEventThread::SignalChange(eModemInSignal signal, DWORD status_bit, std::atomic<bool>& state) {
  DWORD status = 0;
  GetCommModemStatus(session_->Handle(), &status);
  const bool on = (status & status_bit) != 0;
  state = on;
  if (serial_.OnSignalChange) {
    HandOver([this, signal, on] { serial_.OnSignalChange(&serial_, signal, on); });
  }
}

void TEventThread::Notify(const TNotifyEvent& handler) {
  if (handler) HandOver([this, &handler] { handler(&serial_); });
}

void TEventThread::ReceiveMessages() {
  std::uint8_t ch = 0;
  while (PortStillOpen() && serial_.ReadByte(ch) == 1) {
    const TMessageFraming framing{serial_.message_start_char_, serial_.message_end_char_,
                                  serial_.message_append_count_};
    if (serial_.message_assembler_.Take(ch, framing)) Deliver();
  }
}

void TEventThread::Deliver() {
  if (!serial_.OnMessage) return;
  HandOver(
      [this, text = serial_.message_assembler_.MessageText] { serial_.OnMessage(&serial_, text); });
}

// The hand-over carries the session it was made for, which this thread holds until the
// hand-over returns: a call for a port closed meanwhile is dropped.
void TEventThread::HandOver(const std::function<void()>& call) {
  const std::shared_ptr<PortSession> session = session_;
  if (!session) return;  // a report with no port behind it: nobody to tell
  Synchronize([this, &session, &call] { serial_.RunHandedOver(*session, call); });
}

}  // namespace serial
