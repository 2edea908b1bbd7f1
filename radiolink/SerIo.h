// TSerIo: the CI-V controller. It owns one serial port, sends the set-frequency and
// set-mode frames to the radio, reads the radio's settings back and receives the radio's
// replies.
//
// What it offers: the run's calls (SetSettings, ReadSettings; SetFreqMode, SendFreq and
// SendMode for single settings), each returning the verdict of its exchanges; the frame
// sender; and, for the search for radios (Discovery.h), a listener of the whole bus and
// the line's waits and times. What it needs of the serial component beneath it: open and
// close, writes with a time limit, received bytes handed to the main thread, a
// transmit-empty event, the line time of a number of bytes, the rate, and a purge.
// Beneath it is either the serial component (a local port, as it always was) or another
// byte line (radiolink/ByteLine.h: raw TCP, RFC 2217), which offers the same, except the
// transmit-empty event: a probe's wait then begins after the probe's line time.
//
// Threads: every member runs on the main thread. RxData is the serial component's
// OnRxData handler; the component's event thread hands it to the main thread, which runs
// it while it services hand-overs (inside the answer waits, WaitOnLine and the wait of
// SendFrame). The receive state therefore needs no lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/vcl.h"
#include "radiolink/ByteLine.h"
#include "radiolink/Codec.h"
#include "radiolink/FrameParser.h"
#include "radiolink/Trace.h"
#include "serial/Serial4.h"

namespace radiolink {

// How long SetSettings waits for the radio's answer to each frame.
inline constexpr std::chrono::milliseconds kFreqAnswerWait{1000};
inline constexpr std::chrono::milliseconds kModeAnswerWait{500};
// The data-mode frame completes the mode setting: its answer is awaited as the mode's.
inline constexpr std::chrono::milliseconds kDataModeAnswerWait = kModeAnswerWait;
// How long a read waits for the radio's report.
inline constexpr std::chrono::milliseconds kReadAnswerWait{500};
// How often a frame is sent again after a jam code came while its answer was awaited.
inline constexpr int kMaxResends = 2;

// A reply frame of a radio is short: FE FE to from cmd, up to ten data bytes, FD. A line
// that has brought no byte for that long (and kLineSlack) is quiet: a frame still in
// progress then has stalled, and after a jam code the bus is free again.
inline constexpr std::size_t kReplyFrameBytes = 16;
// Scheduling slack added to every deadline that a line time sets.
inline constexpr std::chrono::milliseconds kLineSlack{20};

// What became of a frame sent to the radio.
enum class TSendOutcome : std::uint8_t {
  Accepted,  // the radio answered OK
  Rejected,  // the radio answered NG
  Timeout,   // no answer within the wait
  BusBusy,   // frames on the line kept it busy for longer than any frame lasts: not sent
  // The frame could not be written within its line time and some slack: a line that does
  // not drain (a radio that never reads). The serial component has reported the time-out.
  WriteFailed,
};

// The settings the radio reported when read back (ReadSettings).
struct TRigReport {
  std::int64_t FreqHz = 0;
  std::uint8_t Mode = 0;
  std::optional<std::uint8_t> Filter;  // when the mode report carried a filter
  std::optional<bool> DataMode;        // when the data mode was read

  bool operator==(const TRigReport&) const = default;
};

// One frame sent with its answer awaited, and what became of it.
struct TExchange {
  TRigFrame Frame;
  TSendOutcome Outcome;
};

// Bytes the receive handler takes from the port per call. A sender faster than the main
// thread can parse (a flood) must not keep it in the handler: the rest is taken in later
// batches, between which the waits look at their deadlines.
inline constexpr int kRxBatchBytes = 1024;

// Someone who listens to the whole bus for a while: the search for radios (Discovery.h).
struct TBusListener {
  std::function<void(const TRigFrame&)> Frame;  // each frame the receiver completes
  std::function<void()> TxEmpty;                // the transmit queue has run empty
};

class TSerIo : public vcl::TComponent {
 public:
  // Builds and configures the serial component for the radio; does not open the port.
  // The receiver reports each receive event on `out` ("In rxdata").
  TSerIo(std::int32_t port, std::int32_t address, std::int32_t baudrate, std::ostream& out);
  // The link over another byte line (a TCP stream, an RFC 2217 port across the network),
  // in place of the serial component; not opened yet. Each batch of bytes the line hands
  // over is one receive event ("In rxdata").
  TSerIo(std::unique_ptr<TByteLine> line, std::int32_t address, std::ostream& out);
  ~TSerIo() override;

  // The device to open instead of the COM port of the port number (a device path on
  // POSIX); set before Open.
  void SetPortName(const std::string& name);
  // Which of DTR and RTS the open port raises (both unless set before Open).
  void SetRaisedLines(serial::eRaisedLines lines);
  // Traces the open, every byte sent and received and the close on `trace` (see
  // radiolink/Trace.h) from the next Open; null stops it.
  void SetTrace(std::ostream* trace);
  // The port as the user named it, to be shown: "COM1", or the device's name with its
  // control bytes escaped (EscapeControlBytes).
  std::string PortText() const;
  // The same name as it is, control bytes and all: for what is stored or handed on
  // (the settings file, the JSON report), where the reader escapes by its own rules.
  std::string PortName() const;

  bool Open();
  void Close();
  // Why the last Open failed: the system's error code (ERROR_FILE_NOT_FOUND, ...); 0 while
  // the port is open.
  int OpenError() const;
  // The text for OpenError: the system's (Winsock's for a line across the network), or
  // the line's own words for a failure of its protocol. Empty while open.
  std::string OpenErrorText() const;
  // The line beneath the link: the serial component's own, or the byte line it was made with.
  const TByteLine* Line() const { return line_.get(); }

  // The frames of MakeSetFrames: the frequency's, then the mode's, whatever became of the
  // first (a request that sets only one of them sends only its frame); then, for a request
  // with a data-mode frame (on or off) and only once the radio accepted the mode, the data
  // mode's, each sent as SendAndAwaitAnswer sends it, with the answer waits of SendFreq,
  // SendMode and kDataModeAnswerWait. Accepted when the radio accepted every frame;
  // otherwise the worst that happened: an NG before a frame that could not go, before a
  // missing answer. What came in before the first frame is dropped unread (see
  // ForgetStaleInput); after a frame that could not be written nothing more is sent.
  TSendOutcome SetSettings(const TSetRequest& request);
  // SetSettings for frequency, mode and filter (each sent as its low byte); true when the
  // radio accepted both frames.
  bool SetFreqMode(std::int64_t frequency, std::int32_t mode, std::int32_t filter);

  // The set-frequency frame (in the radio's number of BCD bytes, FrequencyFormAt its
  // address; for a frequency that the form carries), its answer awaited for
  // up to kFreqAnswerWait; the set-mode frame (without a filter byte when none is given),
  // up to kModeAnswerWait.
  TSendOutcome SendFreq(std::int64_t frequency);
  TSendOutcome SendMode(std::int32_t mode, std::optional<std::int32_t> filter);

  // Reads the radio back, stale input forgotten first (ForgetStaleInput): frequency (03h),
  // mode and filter (04h) and, in `data_form` unless that is None, the data mode; each
  // read waits up to kReadAnswerWait. Only a whole report answers a read (IsWholeReportFor:
  // the radio's number of BCD bytes for the frequency, ...); a report that is not whole is
  // no answer, and the read goes on waiting. Stops at the first read that is not answered
  // with a report, and returns what became of it; Accepted when `report` holds all that was
  // read.
  TSendOutcome ReadSettings(TDataModeForm data_form, TRigReport& report);

  // The frames of the last SetSettings or ReadSettings, in the order they went, each with
  // what became of it (a frame sent again after a jam is one exchange).
  const std::vector<TExchange>& Exchanges() const { return exchanges_; }

  // Writes the frame. While a frame is being received it first waits, servicing the
  // hand-over, for that frame to end: a frame that stalls is dropped as stale; when the
  // line stays busy for longer than the longest frame lasts, the frame is not sent
  // (BusBusy). A write that does not end within the frame's line time and some slack is
  // cancelled (WriteFailed). Empty when the frame went.
  std::optional<TSendOutcome> SendFrame(const TRigFrame& frame);

  // While a listener is set, every frame the receiver completes goes to it before the
  // link applies its own rules (which count only our radio's answers), and so does each
  // transmit-empty event; the trace shows the frames of every radio as it shows our
  // radio's. None ends that.
  void SetBusListener(std::optional<TBusListener> listener);

  // Services the hand-over, taking received bytes, until done() holds or the deadline
  // passes; returns done().
  bool WaitOnLine(std::chrono::steady_clock::time_point deadline,
                  const std::function<bool()>& done);
  // The time the line takes for `bytes` characters at its settings.
  std::chrono::microseconds LineTime(std::size_t bytes) const;
  // When the line counts as quiet if nothing more arrives: kReplyFrameBytes' line time and
  // kLineSlack after its last byte.
  std::chrono::steady_clock::time_point QuietAt() const;

  // The line's rate. An open port is closed and opened again at the new rate (the serial
  // component re-applies); false when it did not open again. A rate the component does
  // not take is reported as it reports it, and the rate stays.
  bool SetBaudrate(std::int32_t baudrate);
  std::int32_t Baudrate() const { return baudrate_; }
  // The port's device is gone (unplugged), and that has been reported once.
  bool DeviceLost() const;

  // Drops what the port and the receiver hold: replies from before this exchange (a late
  // answer to an earlier run that was stopped, a broadcast) are not answers to what we
  // send next. Answers still due to copies of the last frame are waited out first (see
  // SendAndAwaitAnswer).
  void ForgetStaleInput();

  // The OnRxData handler: prints "In rxdata", then takes up to kRxBatchBytes received
  // bytes through the frame parser; more are left for the waits to take.
  void RxData(vcl::TComponent* sender);
  // Feeds one received byte through the frame parser and applies a frame it completes
  // (what RxData does for each byte).
  void ConsumeRxByte(std::uint8_t b);

  std::int32_t Address() const { return address_; }
  // The radio's address from now on (one found by probing).
  void SetAddress(std::int32_t address) { address_ = address; }
  bool NgReceived() const { return ng_received_; }
  bool OkReceived() const { return ok_received_; }
  std::int64_t RigFreq() const { return rig_freq_; }
  std::int32_t RigMode() const { return rig_mode_; }
  std::int32_t RigFilter() const { return rig_filter_; }
  TRxState RxState() const { return rx_parser_.State(); }
  // The frame being received, or null between frames.
  const TRigFrame* RxFrame() const { return rx_parser_.FrameInProgress(); }
  const std::string& TxText() const { return tx_text_; }

 private:
  // What answers a frame: OK or NG for a setting; for a read, the radio's report of what
  // was read (IsReportFor), or NG.
  enum class TAnswer : std::uint8_t { OkOrNg, Report };

  // One exchange with the radio: clears the answer flags, sends `frame` and waits up to
  // `wait` (from the first send) for OK or NG from our radio to the controller, or, for
  // TAnswer::Report, for its whole report of what `frame` reads (in `data_form` for a
  // data-mode read) or NG. When a jam code comes during the wait, the frame is sent again
  // once the line is quiet, up to kMaxResends times. The outcome is the exchange's verdict
  // (its first answer); the flags stay as the receiver left them.
  //
  // An answer belongs to its exchange. A radio may have heard a jammed copy and answer
  // every copy, the later answers after the verdict: before the next exchange sends its
  // frame, it waits (servicing the line) until every copy of the last frame has had its
  // answer, or until the last copy's answer wait has passed, whichever comes first.
  TSendOutcome SendAndAwaitAnswer(const TRigFrame& frame, std::chrono::milliseconds wait,
                                  TAnswer answer = TAnswer::OkOrNg,
                                  TDataModeForm data_form = TDataModeForm::None);
  // SendAndAwaitAnswer without the record in Exchanges().
  TSendOutcome ExchangeOnce(const TRigFrame& frame, std::chrono::milliseconds wait, TAnswer answer,
                            TDataModeForm data_form);

  // The exchange in progress, or the last one while answers may still be due to it.
  struct TInFlight {
    TRigFrame Frame;
    TAnswer Answer = TAnswer::OkOrNg;
    TDataModeForm DataForm = TDataModeForm::None;  // of a data-mode read
    std::chrono::milliseconds Wait{};
    bool Open = true;  // its verdict is not in yet
    int Copies = 0;    // how often the frame went
    int Answers = 0;   // answers heard to it, whole or not
    std::chrono::steady_clock::time_point LastCopyAt{};
  };
  std::optional<TSendOutcome> SendCopy();
  void WaitOutAnswersStillDue();
  // Whether `frame` is our radio's answer to the exchange: NG, OK to a setting, a report
  // with the read's command (whole or not) to a read.
  bool AnswersExchange(const TRigFrame& frame) const;
  // A report of what the exchange reads that is not whole: no answer (the trace says so).
  bool IsBrokenReport(const TRigFrame& frame) const;

  bool WaitForFrameOnLineToEnd();
  void TakeReceivedBatch();
  bool ReadLineByte(std::uint8_t& b);
  void ShowLineError();
  bool WaitOnByteLine(std::chrono::steady_clock::time_point deadline,
                      const std::function<bool()>& done);
  std::chrono::steady_clock::duration QuietTime() const;
  bool LineQuietAt(std::chrono::steady_clock::time_point now) const;
  void ApplyPieces();
  bool IsAnswerFromRadio(const TRigFrame& frame) const;
  void ApplyFrame(const TRigFrame& frame);
  std::optional<TRigFrame> ReadReport(const TRigFrame& read, TSendOutcome& outcome,
                                      TDataModeForm data_form = TDataModeForm::None);
  // How the radio carries its frequency: as the model table has it for its address.
  TFreqForm FreqForm() const;

  std::int32_t port_;
  std::int32_t baudrate_;
  std::int32_t address_;
  bool ng_received_ = false;
  bool ok_received_ = false;
  std::int64_t rig_freq_ = 0;
  std::int32_t rig_mode_ = 0;
  std::int32_t rig_filter_ = 0;
  std::ostream& out_;
  std::unique_ptr<serial::TSerial>
      serial_;  // created without an owner; ours; null over a byte line
  // The line beneath in place of the serial component, and what it handed over that the
  // link has not taken yet.
  std::unique_ptr<TByteLine> line_;
  std::vector<std::uint8_t> line_rx_;
  std::size_t line_rx_taken_ = 0;
  bool line_lost_ = false;
  bool line_rx_event_ = false;  // a batch came in the current wait: "In rxdata"
  TFrameParser rx_parser_{kControllerRules};
  std::vector<TRxPiece> rx_pieces_;  // what the parser completed; empty between bytes
  std::chrono::steady_clock::time_point last_rx_byte_{};
  bool rx_backlog_ = false;  // the last batch stopped at its bound: bytes may be waiting
  std::string tx_text_;
  std::optional<TInFlight> in_flight_;
  // The whole report the open exchange awaited, once it came.
  std::optional<TRigFrame> report_;
  std::optional<TTrace> trace_;
  std::optional<TBusListener> bus_listener_;
  std::vector<TExchange> exchanges_;
};

}  // namespace radiolink
