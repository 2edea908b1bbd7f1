#include "serial/Serial4.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/baud_rates.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kEventMask =
    EV_RXCHAR | EV_TXEMPTY | EV_CTS | EV_DSR | EV_RLSD | EV_BREAK | EV_RING;  // 017Dh
constexpr char kXonChar = 0x11;
constexpr char kXoffChar = 0x13;
constexpr char kErrorChar = 0x3F;

// How long a closed port lets the event thread leave its wait, and how long the thread
// idles between looks while the port is closed.
constexpr auto kEventThreadLeaveTime = std::chrono::milliseconds(750);
constexpr auto kIdleStep = std::chrono::milliseconds(100);
// How long ReadByte waits for a read that did not complete at once.
constexpr DWORD kReadWaitMs = 100;
// How long destruction waits for the event thread; it only has to leave an idle step or
// a hand-over that Terminate already released.
constexpr auto kEventThreadEndTime = std::chrono::seconds(5);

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
  for (const IoRecord* io : {&write_io_, &read_io_, &wait_io_}) {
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
  // free itself at any moment, so it is the last use of events_.
  events_->Resume();
  events_->Terminate();
  if (!vcl::TThread::WaitFinished(finished, Clock::now() + kEventThreadEndTime)) {
    // Freeing the storage now would pull it from under the thread.
    std::fputs("serial event thread did not end\n", stderr);
    std::abort();
  }
}

// ----- opening and closing

void TSerial::SetActive(bool value) {
  if (port_handle_.valid()) ClosePort();
  if (value) OpenPort();
}

void TSerial::ClosePort() {
  const HANDLE port = port_handle_.get();
  if (!PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT)) CheckError();
  SetModemLine(mlDTR, false);
  SetModemLine(mlRTS, false);
  active_ = false;
  closing_ = true;
  if (!SetCommMask(port, 0)) CheckError();
  events_->Wake();  // out of an idle step after a failed wait
  // The handle is closed only once the event thread has left its wait, so that it never
  // uses a closed handle.
  WaitForEventThreadToLeave();
  closing_ = false;
  if (!port_handle_.Close()) CheckError();
}

void TSerial::WaitForEventThreadToLeave() {
  // Inside a handler of ours the thread is parked in that hand-over; it looks at the
  // session before it touches the port again.
  if (handlers_running_ > 0) return;
  // Hand-overs are served meanwhile (and dropped, the port being closed), so that a thread
  // blocked in one is released at once.
  vcl::Application::WaitForHandOver(Clock::now() + kEventThreadLeaveTime,
                                    [this] { return !busy_; });
}

void TSerial::OpenPort() {
  if (port_ < 1 || port_ > 255) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    CheckError();
    return;
  }
  // The device namespace prefix lets COM10 and above open on Windows.
  const std::string name = "\\\\.\\COM" + std::to_string(port_);
  const HANDLE port = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    CheckError();
    return;
  }
  port_handle_.reset(port);
  if (!SetupComm(port, rx_queue_size_, tx_queue_size_)) CheckError();
  ++session_;
  active_ = true;
  ApplySettings();
  SetModemLine(mlDTR, true);
  SetModemLine(mlRTS, true);
  StartEvents();
}

void TSerial::StartEvents() {
  if (!SetCommMask(port_handle_.get(), kEventMask)) CheckError();
  events_->Resume();
  events_->Wake();  // end its idle step now rather than at the end of it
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
  const HANDLE port = port_handle_.get();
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
  if (ClearCommError(port_handle_.get(), &errors, &status_)) return true;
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

namespace {

// The time the line needs to send `bytes` characters with the given settings.
Clock::duration LineTime(std::size_t bytes, const DCB& dcb) {
  const int bits_per_char =
      1 + dcb.ByteSize + (dcb.Parity != NOPARITY ? 1 : 0) + (dcb.StopBits == TWOSTOPBITS ? 2 : 1);
  const auto rate = std::max<DWORD>(dcb.BaudRate, 1);
  const auto micros = (static_cast<long long>(bytes) * bits_per_char * 1000000 + rate - 1) / rate;
  return std::max<Clock::duration>(std::chrono::microseconds(micros), std::chrono::milliseconds(1));
}

}  // namespace

// Waits, serving hand-overs, until the transmit queue has room for `length` bytes. Each
// sleep lasts as long as the line needs to send the missing bytes. False when the port
// was closed meanwhile.
bool TSerial::WaitForTxRoom(std::size_t length) {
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
    vcl::Application::WaitForHandOver(Clock::now() + LineTime(missing, dcb_), room_or_gone);
  }
  if (active_) return true;
  ReportError(kErrPortNotActive);
  return false;
}

void TSerial::CancelAndRearm(IoRecord& io) {
  // The record (and on Windows the buffer) stays in use until the cancelled operation
  // has completed.
  if (CancelIoEx(port_handle_.get(), &io.overlapped)) {
    DWORD unused = 0;
    GetOverlappedResult(port_handle_.get(), &io.overlapped, &unused, TRUE);
  }
  io.Rearm();
}

void TSerial::Write(const std::string& text) {
  if (!active_) {
    ReportError(kErrPortNotActive);
    return;
  }
  if (wait_on_tx_full_) {
    if (text.size() > tx_queue_size_) {
      ReportError(kErrTxTooLong);
      return;
    }
    if (!WaitForTxRoom(text.size())) return;
  }
  DWORD written = 0;  // not looked at
  if (WriteFile(port_handle_.get(), text.data(), static_cast<DWORD>(text.size()), &written,
                &write_io_.overlapped)) {
    return;
  }
  if (GetLastError() != ERROR_IO_PENDING) {
    CheckError();  // failed outright: no completion to wait for
    return;
  }
  if (WaitForSingleObject(write_io_.event.get(), timeout_) == WAIT_OBJECT_0) return;
  CheckError();
  CancelAndRearm(write_io_);
}

// ----- reading

TSerial::ReadResult TSerial::ReadOneByte(std::uint8_t& b) {
  std::lock_guard lock(read_mutex_);
  const HANDLE port = port_handle_.get();
  BYTE ch = 0;
  DWORD count = 0;
  if (!ReadFile(port, &ch, 1, &count, &read_io_.overlapped)) {
    if (GetLastError() != ERROR_IO_PENDING) return {0, true};
    switch (WaitForSingleObject(read_io_.event.get(), kReadWaitMs)) {
      case WAIT_OBJECT_0:
        if (!GetOverlappedResult(port, &read_io_.overlapped, &count, FALSE)) count = 0;
        break;
      case WAIT_TIMEOUT:
        CancelAndRearm(read_io_);
        return {0, false};
      default: {
        const DWORD code = GetLastError();
        CancelAndRearm(read_io_);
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
  const ReadResult result = ReadOneByte(b);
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
  EscapeCommFunction(port_handle_.get(), function);
}

// ----- event wait (event thread)

bool TSerial::WaitForEvent(DWORD& mask) {
  const HANDLE port = port_handle_.get();
  if (WaitCommEvent(port, &mask, &wait_io_.overlapped)) return true;
  if (GetLastError() != ERROR_IO_PENDING) return false;
  DWORD unused = 0;
  return GetOverlappedResult(port, &wait_io_.overlapped, &unused, TRUE) != FALSE;
}

// ----- errors

bool TSerial::OnEventThread() const {
  return vcl::TThread::CurrentThread() == events_;
}

void TSerial::RunHandedOver(const std::function<void()>& call) {
  if (!active_) return;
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
    events_->Synchronize([this, code] { RunHandedOver([this, code] { CheckErrorCode(code); }); });
    return code != static_cast<int>(ERROR_IO_PENDING);
  }
  error_code_ = code;
  if (code == static_cast<int>(ERROR_IO_PENDING)) return false;
  Notify(code);
  return true;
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
    events_->Synchronize([this, code] { RunHandedOver([this, code] { ReportError(code); }); });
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
    if (serial_.active_) {
      serial_.busy_ = true;
      // Busy is raised before Active is looked at again: a closer that has lowered Active
      // either sees Busy and waits, or this pass leaves the port alone.
      if (serial_.active_) {
        WaitAndDispatch();
        continue;
      }
    }
    LeaveBusy();
    Idle(kIdleStep);
  }
  LeaveBusy();
}

void TEventThread::LeaveBusy() {
  // A closer may be waiting for Busy to fall.
  if (serial_.busy_.exchange(false)) vcl::Application::WakeMainThread();
}

void TEventThread::WaitAndDispatch() {
  const unsigned session = serial_.session_;
  DWORD mask = 0;
  if (!serial_.WaitForEvent(mask)) {
    const int code = static_cast<int>(GetLastError());
    const bool repeated = code == failed_code_ && session == failed_session_;
    failed_code_ = code;
    failed_session_ = session;
    if (serial_.active_ && !serial_.closing_ && !repeated) {
      HandOver([this, code] { serial_.CheckErrorCode(code); });
    }
    // The next wait may fail at once again; an idle step keeps that from becoming a busy
    // loop. Closing the port ends the step early.
    Idle(kIdleStep);
    return;
  }
  failed_code_ = 0;
  if (serial_.closing_) return;
  Dispatch(mask, session);
}

bool TEventThread::PortStillOpen(unsigned session) const {
  return serial_.active_ && !serial_.closing_ && serial_.session_ == session && !Terminated();
}

void TEventThread::Dispatch(DWORD mask, unsigned session) {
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
       [this, session] {
         if (serial_.rx_event_mode_ == rxNormal) {
           Notify(serial_.OnRxData);
         } else if (serial_.OnMessage) {
           ReceiveMessages(session);
         }  // else the bytes stay in the driver's queue
       }},
  };
  for (const Step& step : steps) {
    if (!PortStillOpen(session)) return;
    if (mask & step.bit) step.action();
  }
}

void TEventThread::SignalChange(eModemInSignal signal, DWORD status_bit, std::atomic<bool>& state) {
  DWORD status = 0;
  GetCommModemStatus(serial_.port_handle_.get(), &status);
  const bool on = (status & status_bit) != 0;
  state = on;
  if (serial_.OnSignalChange) {
    HandOver([this, signal, on] { serial_.OnSignalChange(&serial_, signal, on); });
  }
}

void TEventThread::Notify(const TNotifyEvent& handler) {
  if (handler) HandOver([this, &handler] { handler(&serial_); });
}

void TEventThread::ReceiveMessages(unsigned session) {
  std::uint8_t ch = 0;
  while (PortStillOpen(session) && serial_.ReadByte(ch) == 1) {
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

void TEventThread::HandOver(const std::function<void()>& call) {
  Synchronize([this, &call] { serial_.RunHandedOver(call); });
}
