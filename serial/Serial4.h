// TSerial: a non-visual component that owns one COM port, and TEventThread, its
// background thread that turns serial events into calls of the component's handlers.
//
// The port is opened for overlapped I/O through the Win32 communications calls
// ("platform/win32.h"); the same code runs on Windows and, through our own layer, on POSIX.
//
// Threads. The main thread (see platform/runtime/vcl.h) makes every public call and runs
// every handler. The event thread waits for serial events and hands each handler call and
// each error report it meets to the main thread, blocking until the main thread has run
// it; the main thread runs such calls only while it services hand-overs: inside the wait
// of Write for room in the transmit queue, while an error box is open, and in
// vcl::Application::WaitForHandOver. A handed-over call that reaches the main thread after
// the port has been closed is dropped: it belonged to the port that is gone.
//
// One open port is one session: its handle and the record of the event wait. The main
// thread opens it, arms the event mask and only then hands it to the event thread. To
// close it, the main thread releases the event wait and waits, with no time limit and
// serving hand-overs meanwhile, until the thread has let go of the session; only then is
// the handle closed, so that no thread ever uses a closed handle. A handler that closes
// (or reopens) its own port runs while the event thread is parked in that hand-over, not
// using the handle: the handle is closed at once, and the thread leaves the old session
// when the hand-over returns.
//
// Handlers are assigned while the port is closed (the event thread tests whether OnMessage
// is assigned). A handler must not destroy its own component.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/runtime/vcl.h"
#include "platform/win32.h"
#include "serial/MessageAssembler.h"
#include "serial/RaisedLines.h"

namespace serial {

enum eParity { paNone, PaOdd, paEven, paMark, paSpace };
enum eDataBits { d7bit, d8bit };
enum eStopBits { st1bit, st2bit };
// COM port number. COM1 to COM255 exist; any other number fails to open like a port that
// is not there.
using sPorts = int;
enum eFlowControl { fcNone, fcRTS_CTS, fcDTR_DSR, fcXON_XOF };
enum eOpModes { rxNormal, rxMessage };
enum eNotifyErr { neDialog, neEvent, neNone };
enum eModemInSignal { msCTS, msDSR, msRLSD };
enum TModemLine { mlRTS, mlDTR };

class TSerial;
using TNotifyEvent = std::function<void(TSerial* Sender)>;
using TRxMessageEvent = std::function<void(TSerial* Sender, const std::string& RxMessage)>;
using TSignalChangeEvent =
    std::function<void(TSerial* Sender, eModemInSignal Signal, bool SignalState)>;

// The component's own error codes, beside the system's.
inline constexpr int kErrPortNotActive = -1;  // "The port is not active"
inline constexpr int kErrTxTooLong = -2;      // "String too long for Tx buffer"

class TEventThread;

class TSerial : public vcl::TComponent {
 public:
  explicit TSerial(vcl::TComponent* owner);
  // Closes the port and ends the event thread before the storage goes.
  ~TSerial() override;

  // Line settings. Each change of an open port closes and reopens it.
  sPorts Port() const { return port_; }
  void SetPort(sPorts value);
  // The device to open instead of COM<Port> when not empty: a name the system opens as it
  // is (on POSIX a device path, "/dev/ttyUSB0"). Empty by default.
  const std::string& PortName() const { return port_name_; }
  void SetPortName(const std::string& value);
  // DTR and RTS: raised while the port is open (rlBoth, the default), one of them, or
  // neither. A line that stays low is set so in the line settings before the port's first
  // SetCommState and never raised; how soon after the open that is depends on the system
  // (see platform/posix/win32emu/port.h for POSIX).
  eRaisedLines RaisedLines() const { return raised_lines_; }
  void SetRaisedLines(eRaisedLines value);
  // One of the supported rates (110 ... 256000); another shows "Baudrate is not valid"
  // in an error box, whatever NotifyErrors says, and changes nothing.
  int Baudrate() const { return baudrate_; }
  void SetBaudrate(int value);
  eParity Parity() const { return parity_; }
  void SetParity(eParity value);
  eDataBits DataBits() const { return data_bits_; }
  void SetDataBits(eDataBits value);
  eStopBits StopBits() const { return stop_bits_; }
  void SetStopBits(eStopBits value);
  std::uint16_t RxQueueSize() const { return rx_queue_size_; }
  void SetRxQueueSize(std::uint16_t value);  // re-applies even when unchanged
  std::uint16_t TxQueueSize() const { return tx_queue_size_; }
  void SetTxQueueSize(std::uint16_t value);  // re-applies even when unchanged
  eFlowControl FlowMode() const { return flow_mode_; }
  void SetFlowMode(eFlowControl value);
  bool CheckParity() const { return check_parity_; }
  void SetCheckParity(bool value);

  // Bytes in the driver's input and output queues; 0 for a closed port.
  int RxWaiting();
  int TxWaiting();

  // Receive mode and message framing (see TEventThread). Stored only.
  eOpModes RxEventMode() const { return rx_event_mode_; }
  void SetRxEventMode(eOpModes value) { rx_event_mode_ = value; }
  char MessageStartChar() const { return message_start_char_; }
  void SetMessageStartChar(char value) { message_start_char_ = value; }
  char MessageEndChar() const { return message_end_char_; }
  void SetMessageEndChar(char value) { message_end_char_ = value; }
  std::uint16_t MessageAppendCount() const { return message_append_count_; }
  void SetMessageAppendCount(std::uint16_t value) { message_append_count_ = value; }

  // Error reporting.
  eNotifyErr NotifyErrors() const { return notify_errors_; }
  void SetNotifyErrors(eNotifyErr value) { notify_errors_ = value; }
  int ErrorCode() const { return error_code_; }  // the last error recorded

  // Write waits for room in the transmit queue.
  bool WaitOnTxFull() const { return wait_on_tx_full_; }
  void SetWaitOnTxFull(bool value) { wait_on_tx_full_ = value; }
  // Milliseconds a write may take, the wait for room in the transmit queue included; also
  // the driver's write time-out when flow control is on.
  std::uint32_t Timeout() const { return timeout_; }
  void SetTimeout(std::uint32_t value);

  // Handlers; each runs on the main thread with this component as Sender.
  TNotifyEvent OnRxData;
  TNotifyEvent OnTxEmpty;
  TRxMessageEvent OnMessage;
  TNotifyEvent OnError;
  TNotifyEvent OnBreak;
  TNotifyEvent OnRing;
  TSignalChangeEvent OnSignalChange;

  bool Active() const { return active_; }
  // Closes the port if it is open, then opens it if `value` is true.
  void SetActive(bool value);

  // Modem input lines as the event thread last saw them.
  bool CtsState() const { return cts_state_; }
  bool DsrState() const { return dsr_state_; }
  bool RlsdState() const { return rlsd_state_; }
  // The event thread holds the open port's session.
  bool Busy() const { return busy_; }

  // Fills the line-settings and time-out records and, when open, hands them to the driver.
  void ApplySettings();
  // Arms the event mask, then hands the open port to the event thread and starts (or
  // wakes) it. On a closed port: kErrPortNotActive.
  void StartEvents();
  // Refreshes the status record (and clears the device's error condition).
  void UpdateStatus();
  // Sends the bytes of `text`, taking at most Timeout milliseconds. Under WaitOnTxFull it
  // first waits, servicing hand-overs, until the transmit queue has room; a text longer
  // than TxQueueSize can never fit and is reported with kErrTxTooLong instead, nothing
  // written. A write that does not end in time is cancelled and reported once, with
  // ERROR_SEM_TIMEOUT (121).
  void Write(const std::string& text);
  // Write with a time limit of the caller's instead of Timeout, for a sender that knows how
  // long its bytes may take (their LineTime and some slack). True when all bytes went.
  bool WriteWithin(const std::string& text, std::chrono::steady_clock::duration limit);
  // The time the line needs to send `bytes` characters at the current settings.
  std::chrono::microseconds LineTime(std::size_t bytes) const;
  // Reads at most one byte: 1 when `b` was filled, else 0.
  int ReadByte(std::uint8_t& b);
  // Drops what has arrived and not been read (PurgeComm with PURGE_RXCLEAR). Opening the
  // port does it too: bytes left on the line before the open belong to whoever used it.
  void PurgeInput();
  void SetModemLine(TModemLine line, bool on);

  // Records the calling thread's last system error and reports it (not ERROR_IO_PENDING,
  // for which it returns false). Called on the event thread, the report is handed over.
  // Once an error has said that the device of the open port is lost, further failures
  // with that error on the same open port are recorded but not reported again: one
  // report per loss.
  bool CheckError();
  // Such an error has been reported for the open port: its device is gone, and each call
  // on the port will fail the same way until it is opened again. False for a closed port.
  bool DeviceLost() const;
  // Reports `code` as NotifyErrors says.
  void ReportError(int code);
  // The error box for `code`.
  void ShowError(int code);

  // The records last filled by ApplySettings.
  const DCB& LineSettings() const { return dcb_; }
  const COMMTIMEOUTS& TimeoutSettings() const { return timeouts_; }

 private:
  friend class TEventThread;

  // A handle closed with the object (events); the port uses Close() to see the result.
  class OwnedHandle {
   public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() { Close(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle);
    BOOL Close();  // TRUE when there was nothing to close

   private:
    HANDLE handle_ = nullptr;
  };

  // One overlapped record with its own completion event.
  struct IoRecord {
    IoRecord();
    void Rearm();  // after an operation: event reset, offsets zeroed
    OwnedHandle event;
    OVERLAPPED overlapped{};
  };

  // One open port: its handle and the record of the event wait made on it. Shared by the
  // main thread, which opens and closes it, and the event thread, which holds it while it
  // waits and dispatches (see the top of this file).
  class PortSession {
   public:
    PortSession(HANDLE handle, unsigned number) : handle_(handle), number_(number) {}

    HANDLE Handle() const { return handle_.get(); }
    OVERLAPPED* WaitRecord() { return &wait_.overlapped; }
    unsigned Number() const { return number_; }  // counts the component's opens

    // Set by the main thread when it starts closing; the event thread lets go of the
    // session when it sees it, and calls handed over for it are dropped.
    bool Closing() const { return closing_; }
    void BeginClose() { closing_ = true; }
    // Main thread, once the event thread cannot use the handle any more.
    BOOL CloseHandle() { return handle_.Close(); }

    // Main thread: the error that said the device is lost, once reported; 0 before.
    int lost_code = 0;

   private:
    OwnedHandle handle_;
    IoRecord wait_;
    const unsigned number_;
    std::atomic<bool> closing_{false};
  };

  // The result of a read, reported once the read record is released.
  struct ReadResult {
    int count = 0;
    bool failed = false;
  };

  enum class TxRoom { kRoom, kPortClosed, kTimedOut };

  // An open port is closed and opened again with the new values; a closed port stays
  // closed.
  void Reapply();
  template <typename T>
  void ChangeSetting(T& setting, T value);  // stores and re-applies a changed value
  void ClosePort();
  void OpenPort();
  // The name CreateFileA gets: PortName, else the device name of COM<Port>; none (with
  // the last error set) for a port number that cannot exist.
  std::optional<std::string> NameToOpen() const;
  void RaiseLines();
  void ReleaseEventWait(PortSession& session);
  void WaitForEventThreadToLetGo();
  // Event thread: the session it may wait on, with Busy raised; null while closed.
  std::shared_ptr<PortSession> TakePublishedSession();
  void FillLineSettings();
  bool QueryStatus();
  bool WriteBefore(const std::string& text, std::chrono::steady_clock::time_point deadline);
  TxRoom WaitForTxRoom(std::size_t length, std::chrono::steady_clock::time_point deadline);
  bool AwaitWrite(std::size_t length, std::chrono::steady_clock::time_point deadline);
  bool ReportWriteTimeOut();
  // Cancels what `io` has pending and waits for it; true when it had all `length` bytes.
  bool CancelAndRearm(HANDLE port, IoRecord& io, std::size_t length);
  PortSession& CallersSession();
  ReadResult ReadOneByte(PortSession& session, std::uint8_t& b);
  bool CheckErrorCode(int code);
  bool LossReportedAlready(int code);
  void Notify(int code);
  bool OnEventThread() const;
  // Runs a call handed over by the event thread for `session`, unless that port has been
  // closed meanwhile.
  void RunHandedOver(const PortSession& session, const std::function<void()>& call);
  void EndEventThread();

  // Settings: main thread only; the event thread reads none of them.
  sPorts port_ = 1;
  std::string port_name_;
  eRaisedLines raised_lines_ = rlBoth;
  int baudrate_ = 9600;
  eParity parity_ = paNone;
  eDataBits data_bits_ = d7bit;
  eStopBits stop_bits_ = st1bit;
  std::uint16_t rx_queue_size_ = 1024;
  std::uint16_t tx_queue_size_ = 1024;
  eFlowControl flow_mode_ = fcNone;
  bool check_parity_ = true;
  eNotifyErr notify_errors_ = neDialog;
  int error_code_ = 0;  // written only on the main thread: reports are handed over
  bool wait_on_tx_full_ = true;
  std::uint32_t timeout_ = 10000;

  // Settings the event thread reads; the main thread may change them at any time.
  std::atomic<eOpModes> rx_event_mode_{rxNormal};
  std::atomic<char> message_start_char_{'\x02'};
  std::atomic<char> message_end_char_{'\x03'};
  std::atomic<std::uint16_t> message_append_count_{0};

  // Main thread only.
  DCB dcb_{};
  COMMTIMEOUTS timeouts_{};
  COMSTAT status_{};
  IoRecord write_io_;
  int handlers_running_ = 0;  // handed-over calls of this component on the stack
  unsigned opens_ = 0;
  // The open port, null while closed. The event thread has its own share of it.
  std::shared_ptr<PortSession> session_;

  // Reads: the main thread's in rxNormal mode, the event thread's in rxMessage mode.
  std::mutex read_mutex_;
  IoRecord read_io_;  // guarded by read_mutex_

  // The session the event thread may take, and whether it holds one (Busy): both change
  // under published_mutex_, so that a closer that has withdrawn the session either sees
  // Busy or knows that the thread cannot take it any more.
  std::mutex published_mutex_;
  std::shared_ptr<PortSession> published_;  // guarded by published_mutex_
  std::atomic<bool> busy_{false};

  // Shared between the two threads.
  std::atomic<bool> active_{false};
  std::atomic<bool> cts_state_{false};
  std::atomic<bool> dsr_state_{false};
  std::atomic<bool> rlsd_state_{false};

  // Message assembler: event thread only. Kept across closing and reopening.
  TMessageAssembler message_assembler_;

  // Created with the component, frees itself once terminated by the destructor.
  TEventThread* events_;
};

// Waits for the port's events while it is open and hands each to the main thread as a
// call of the matching handler. In rxMessage mode with OnMessage assigned it reads the
// incoming bytes itself and delivers messages: from MessageStartChar to MessageEndChar,
// plus MessageAppendCount bytes after the end character.
class TEventThread : public vcl::TThread {
 public:
  explicit TEventThread(TSerial& serial);

 protected:
  void Execute() override;

 private:
  friend class TSerial;
  using PortSession = TSerial::PortSession;

  void LetGo();
  void WaitAndDispatch();
  bool WaitForEvent(DWORD& mask);
  void ReportFailedWait(int code);
  void Dispatch(DWORD mask);
  bool PortStillOpen() const;
  void SignalChange(eModemInSignal signal, DWORD status_bit, std::atomic<bool>& state);
  void Notify(const TNotifyEvent& handler);
  void ReceiveMessages();
  void Deliver();
  void HandOver(const std::function<void()>& call);

  TSerial& serial_;
  // The session this thread holds (its own variable): taken when the port is published,
  // let go when it is closing.
  std::shared_ptr<PortSession> session_;
  // The last failed wait, so that a wait that keeps failing in one session (a device
  // that is gone, a driver that cannot wait) is reported once, not on every pass.
  int failed_code_ = 0;
  unsigned failed_session_ = 0;
};

}  // namespace serial
