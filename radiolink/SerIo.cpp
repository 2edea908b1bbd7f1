#include "radiolink/SerIo.h"

#include <algorithm>
#include <ostream>

#include "platform/win32.h"
#include "radiolink/Notation.h"
#include "radiolink/RigModels.h"
#include "serial/Serial4.h"

namespace radiolink {
namespace {

using Clock = std::chrono::steady_clock;

// What the run reports for two frames: an NG first, then a frame that could not go, then
// a missing answer.
TSendOutcome Worse(TSendOutcome a, TSendOutcome b) {
  for (TSendOutcome outcome :
       {TSendOutcome::Rejected, TSendOutcome::BusBusy, TSendOutcome::WriteFailed}) {
    if (a == outcome || b == outcome) return outcome;
  }
  return a == TSendOutcome::Accepted ? b : a;
}

}  // namespace

TSerIo::TSerIo(std::int32_t port, std::int32_t address, std::int32_t baudrate, std::ostream& out)
    : vcl::TComponent(nullptr),
      port_(port),
      baudrate_(baudrate),
      address_(address),
      out_(out),
      serial_(std::make_unique<serial::TSerial>(nullptr)) {
  // The port number is passed whole: a number the component cannot open fails to open
  // rather than being cut down to another port.
  serial_->SetPort(port_);
  serial_->SetBaudrate(baudrate_);
  serial_->SetDataBits(serial::d8bit);
  serial_->SetParity(serial::paNone);
  serial_->SetFlowMode(serial::fcNone);
  serial_->SetCheckParity(false);
  serial_->OnRxData = [this](vcl::TComponent* sender) { RxData(sender); };
  // A probe's wait begins once the probe has left the line (see Discovery.cpp).
  serial_->OnTxEmpty = [this](vcl::TComponent* /*sender*/) {
    if (bus_listener_ && bus_listener_->TxEmpty) bus_listener_->TxEmpty();
  };
  serial_->SetRxEventMode(serial::rxNormal);
  ng_received_ = false;
  ok_received_ = false;
}

TSerIo::TSerIo(std::unique_ptr<TByteLine> line, std::int32_t address, std::ostream& out)
    : vcl::TComponent(nullptr),
      port_(0),
      baudrate_(line->Rate()),
      address_(address),
      out_(out),
      line_(std::move(line)) {
  line_->SetReceiver([this](std::span<const std::uint8_t> bytes) {
    line_rx_.insert(line_rx_.end(), bytes.begin(), bytes.end());
    line_rx_event_ = true;
  });
}

TSerIo::~TSerIo() {
  if (line_) {
    line_->Close();
    return;
  }
  serial_->SetActive(false);
  serial_.reset();
}

void TSerIo::SetPortName(const std::string& name) {
  if (serial_) serial_->SetPortName(name);
}

void TSerIo::SetRaisedLines(serial::eRaisedLines lines) {
  if (serial_) serial_->SetRaisedLines(lines);
}

void TSerIo::SetTrace(std::ostream* trace) {
  trace_.reset();
  if (trace != nullptr) trace_.emplace(*trace);
  if (!line_) return;
  if (trace == nullptr) {
    line_->SetNotes(nullptr);
  } else {
    line_->SetNotes([this](const std::string& note) {
      if (trace_) trace_->Line(note);
    });
  }
}

std::string TSerIo::PortText() const {
  return EscapeControlBytes(PortName());
}

std::string TSerIo::PortName() const {
  if (line_) return line_->Name();
  const std::string& name = serial_->PortName();
  return name.empty() ? "COM" + std::to_string(port_) : name;
}

int TSerIo::OpenError() const {
  if (line_) return line_->IsOpen() ? 0 : line_->LastError().Code;
  return serial_->Active() ? 0 : serial_->ErrorCode();
}

std::string TSerIo::OpenErrorText() const {
  if (line_) return line_->IsOpen() ? "" : line_->LastError().Text;
  const int code = OpenError();
  return code == 0 ? "" : platform::SystemErrorText(static_cast<DWORD>(code));
}

bool TSerIo::DeviceLost() const {
  return line_ ? line_lost_ : serial_->DeviceLost();
}

// A line across the network that cannot be opened or is lost says why in the error box,
// as the serial component does for a port.
void TSerIo::ShowLineError() {
  vcl::ShowErrorBox(line_->LastError().Text);
}

bool TSerIo::Open() {
  if (line_) {
    line_lost_ = false;
    const bool opened = line_->Open();
    if (!opened) ShowLineError();
    baudrate_ = line_->Rate();
    if (trace_) trace_->Open(PortText(), baudrate_, opened);
    return opened;
  }
  serial_->SetActive(true);
  if (trace_) trace_->Open(PortText(), baudrate_, serial_->Active());
  return serial_->Active();
}

void TSerIo::Close() {
  const bool was_open = line_ ? line_->IsOpen() : serial_->Active();
  if (line_) {
    line_->Close();
  } else {
    serial_->SetActive(false);
  }
  if (trace_ && was_open) trace_->Close();
}

TSendOutcome TSerIo::SetSettings(const TSetRequest& request) {
  const TSetFrames frames = MakeSetFrames(LowByte(address_), FreqForm(), request);
  ForgetStaleInput();
  exchanges_.clear();
  TSendOutcome outcome = TSendOutcome::Accepted;
  if (frames.Freq) outcome = SendAndAwaitAnswer(*frames.Freq, kFreqAnswerWait);
  // A line that took no frame in its time will not take the next one either; its one
  // report has been shown.
  if (!frames.Mode || outcome == TSendOutcome::WriteFailed) return outcome;
  const TSendOutcome mode = SendAndAwaitAnswer(*frames.Mode, kModeAnswerWait);
  outcome = Worse(outcome, mode);
  // The data mode belongs to the mode: it is switched on only in a mode the radio took.
  if (!frames.DataMode || mode != TSendOutcome::Accepted) return outcome;
  return Worse(outcome, SendAndAwaitAnswer(*frames.DataMode, kDataModeAnswerWait));
}

bool TSerIo::SetFreqMode(std::int64_t frequency, std::int32_t mode, std::int32_t filter) {
  return SetSettings({frequency, LowByte(mode), LowByte(filter)}) == TSendOutcome::Accepted;
}

TSendOutcome TSerIo::SendFreq(std::int64_t frequency) {
  return SendAndAwaitAnswer(MakeSetFreqFrame(LowByte(address_), FreqForm(), frequency),
                            kFreqAnswerWait);
}

TSendOutcome TSerIo::SendMode(std::int32_t mode, std::optional<std::int32_t> filter) {
  return SendAndAwaitAnswer(MakeSetModeFrame(LowByte(address_), LowByte(mode), LowByte(filter)),
                            kModeAnswerWait);
}

TSendOutcome TSerIo::SendAndAwaitAnswer(const TRigFrame& frame, std::chrono::milliseconds wait,
                                        TAnswer answer, TDataModeForm data_form) {
  const TSendOutcome outcome = ExchangeOnce(frame, wait, answer, data_form);
  exchanges_.push_back({frame, outcome});
  return outcome;
}

TSendOutcome TSerIo::ExchangeOnce(const TRigFrame& frame, std::chrono::milliseconds wait,
                                  TAnswer answer, TDataModeForm data_form) {
  WaitOutAnswersStillDue();
  ok_received_ = false;
  ng_received_ = false;
  report_.reset();
  in_flight_ = TInFlight{frame, answer, data_form, wait};
  if (const auto not_sent = SendCopy()) {
    in_flight_->Open = false;
    return *not_sent;
  }
  const auto deadline = Clock::now() + wait;
  const auto accepted = [this, answer] {
    return answer == TAnswer::Report ? report_.has_value() : ok_received_;
  };
  const auto answered = [this, &accepted] { return ng_received_ || accepted(); };
  std::uint64_t jams_at_send = rx_parser_.Jams();
  int resends = 0;
  while (!answered()) {
    // A jam code means a collision on the bus, which may have garbled the frame or its
    // answer: once the line is quiet again, the frame goes again.
    const std::uint64_t jams = rx_parser_.Jams();
    const bool resend_due = jams != jams_at_send && resends < kMaxResends;
    const auto wake = resend_due ? std::min(deadline, QuietAt()) : deadline;
    WaitOnLine(wake, [&] { return answered() || rx_parser_.Jams() != jams; });
    const auto now = Clock::now();
    if (answered() || now >= deadline || line_lost_) break;
    if (resend_due && rx_parser_.Jams() == jams && LineQuietAt(now)) {
      if (const auto not_sent = SendCopy()) {
        in_flight_->Open = false;
        return *not_sent;
      }
      ++resends;
      jams_at_send = rx_parser_.Jams();
    }
  }
  in_flight_->Open = false;
  if (accepted()) return TSendOutcome::Accepted;
  if (ng_received_) return TSendOutcome::Rejected;
  return TSendOutcome::Timeout;
}

std::optional<TSendOutcome> TSerIo::SendCopy() {
  if (const auto not_sent = SendFrame(in_flight_->Frame)) return not_sent;
  ++in_flight_->Copies;
  in_flight_->LastCopyAt = Clock::now();
  return std::nullopt;
}

void TSerIo::WaitOutAnswersStillDue() {
  if (!in_flight_) return;
  const auto all_answered = [this] { return in_flight_->Answers >= in_flight_->Copies; };
  if (!all_answered()) WaitOnLine(in_flight_->LastCopyAt + in_flight_->Wait, all_answered);
  // What comes later is no answer to it, nor to what we send next.
  in_flight_.reset();
}

bool TSerIo::AnswersExchange(const TRigFrame& frame) const {
  if (!in_flight_ || !IsAnswerFromRadio(frame)) return false;
  if (frame.Cmd == kNg) return true;
  if (in_flight_->Answer == TAnswer::OkOrNg) return frame.Cmd == kOk;
  return frame.Cmd == in_flight_->Frame.Cmd;
}

bool TSerIo::IsBrokenReport(const TRigFrame& frame) const {
  return in_flight_ && in_flight_->Answer == TAnswer::Report && frame.Cmd != kNg &&
         AnswersExchange(frame) &&
         !IsWholeReportFor(in_flight_->Frame, frame, FreqForm(), in_flight_->DataForm);
}

std::optional<TRigFrame> TSerIo::ReadReport(const TRigFrame& read, TSendOutcome& outcome,
                                            TDataModeForm data_form) {
  outcome = SendAndAwaitAnswer(read, kReadAnswerWait, TAnswer::Report, data_form);
  if (outcome != TSendOutcome::Accepted) return std::nullopt;
  return report_;
}

TSendOutcome TSerIo::ReadSettings(TDataModeForm data_form, TRigReport& report) {
  const std::uint8_t radio = LowByte(address_);
  ForgetStaleInput();
  exchanges_.clear();
  TSendOutcome outcome = TSendOutcome::Timeout;
  const auto freq = ReadReport(MakeReadFrame(radio, kCmdReadFreq), outcome);
  if (!freq) return outcome;
  report.FreqHz = DecodeFrequencyData(*freq);

  const auto mode = ReadReport(MakeReadFrame(radio, kCmdReadMode), outcome);
  if (!mode) return outcome;
  report.Mode = mode->Data[0];
  report.Filter.reset();
  if (mode->DataLen >= 2) report.Filter = mode->Data[1];

  report.DataMode.reset();
  if (data_form == TDataModeForm::None) return outcome;
  // 1A 06 <on> [<filter>]: the switch follows the sub-command.
  const auto data = ReadReport(MakeReadDataModeFrame(radio, data_form), outcome, data_form);
  if (data) report.DataMode = data->Data[1] == kDataOn;
  return outcome;
}

TFreqForm TSerIo::FreqForm() const {
  return FrequencyFormAt(LowByte(address_));
}

void TSerIo::SetBusListener(std::optional<TBusListener> listener) {
  bus_listener_ = std::move(listener);
}

bool TSerIo::SetBaudrate(std::int32_t baudrate) {
  if (line_) {
    // Where the far end owns the rate (raw TCP), the one rate there is stays.
    const TLineStatus status = line_->SetRate(baudrate);
    if (status == TLineStatus::Unsupported) return true;
    if (status != TLineStatus::Ok) {
      line_lost_ = true;
      ShowLineError();
      return false;
    }
    baudrate_ = line_->Rate();
    if (trace_) trace_->Rate(baudrate_);
    return true;
  }
  serial_->SetBaudrate(baudrate);
  baudrate_ = serial_->Baudrate();
  if (trace_) trace_->Rate(baudrate_);
  return serial_->Active();
}

std::optional<TSendOutcome> TSerIo::SendFrame(const TRigFrame& frame) {
  if (rx_parser_.InFrame() && !WaitForFrameOnLineToEnd()) return TSendOutcome::BusBusy;
  tx_text_ = SerializeFrame(frame);
  // A frame takes its line time to go; a line that takes it no faster does not drain.
  if (line_) {
    if (line_lost_) return TSendOutcome::WriteFailed;
    const TLineStatus written =
        line_->Write(BytesOf(tx_text_), Clock::now() + LineTime(tx_text_.size()) + kLineSlack);
    if (written != TLineStatus::Ok) {
      line_lost_ = written == TLineStatus::Lost || written == TLineStatus::Failed;
      ShowLineError();
      return TSendOutcome::WriteFailed;
    }
  } else if (!serial_->WriteWithin(tx_text_, LineTime(tx_text_.size()) + kLineSlack)) {
    return TSendOutcome::WriteFailed;
  }
  if (trace_) trace_->Sent(BytesOf(tx_text_));
  return std::nullopt;
}

void TSerIo::ForgetStaleInput() {
  WaitOutAnswersStillDue();
  if (line_) {
    if (!line_lost_) line_->Purge();
    line_rx_.clear();
    line_rx_taken_ = 0;
  } else {
    serial_->PurgeInput();
  }
  rx_backlog_ = false;
  rx_parser_.DropFrameInProgress(rx_pieces_);
  // Dropped unapplied: none of it answers what comes next. The trace still shows it.
  if (trace_) {
    for (const TRxPiece& piece : rx_pieces_) trace_->Received(piece, LowByte(address_));
  }
  rx_pieces_.clear();
  ok_received_ = false;
  ng_received_ = false;
}

std::chrono::microseconds TSerIo::LineTime(std::size_t bytes) const {
  if (line_) return std::chrono::duration_cast<std::chrono::microseconds>(line_->LineTimeOf(bytes));
  return serial_->LineTime(bytes);
}

Clock::duration TSerIo::QuietTime() const {
  return LineTime(kReplyFrameBytes) + kLineSlack;
}

Clock::time_point TSerIo::QuietAt() const {
  return last_rx_byte_ + QuietTime();
}

bool TSerIo::LineQuietAt(Clock::time_point now) const {
  return now >= QuietAt();
}

bool TSerIo::WaitForFrameOnLineToEnd() {
  // No frame a receiver takes lasts longer than this on the line; a busier line is not
  // one frame that we could wait for.
  const auto give_up = Clock::now() + LineTime(kMaxFrameBytes) + kLineSlack;
  while (rx_parser_.InFrame()) {
    WaitOnLine(std::min(QuietAt(), give_up), [this] { return !rx_parser_.InFrame(); });
    if (!rx_parser_.InFrame()) break;
    const auto now = Clock::now();
    if (LineQuietAt(now)) {
      // Nothing came for a while: what we hold is a fragment.
      rx_parser_.DropFrameInProgress(rx_pieces_);
      ApplyPieces();
      break;
    }
    if (now >= give_up || line_lost_) return false;
  }
  return true;
}

bool TSerIo::WaitOnLine(Clock::time_point deadline, const std::function<bool()>& done) {
  if (line_) return WaitOnByteLine(deadline, done);
  for (;;) {
    vcl::Application::WaitForHandOver(deadline, [&] { return done() || rx_backlog_; });
    if (done() || Clock::now() >= deadline) return done();
    TakeReceivedBatch();
  }
}

// Each batch the line hands over is a receive event, as the serial component's are; a lost
// line ends every wait at once (it has been reported).
bool TSerIo::WaitOnByteLine(Clock::time_point deadline, const std::function<bool()>& done) {
  for (;;) {
    if (rx_backlog_) TakeReceivedBatch();
    if (done() || line_lost_) return done();
    const TLineStatus status = line_->Wait(deadline, [&] { return done() || line_rx_event_; });
    if (line_rx_event_) {
      line_rx_event_ = false;
      out_ << "In rxdata" << std::endl;
      TakeReceivedBatch();
    }
    if (status == TLineStatus::Lost || status == TLineStatus::Failed) {
      line_lost_ = true;
      ShowLineError();
      return done();
    }
    if (Clock::now() >= deadline) return done();
  }
}

bool TSerIo::ReadLineByte(std::uint8_t& b) {
  if (line_rx_taken_ >= line_rx_.size()) {
    line_rx_.clear();
    line_rx_taken_ = 0;
    return false;
  }
  b = line_rx_[line_rx_taken_++];
  return true;
}

void TSerIo::RxData(vcl::TComponent* /*sender*/) {
  out_ << "In rxdata" << std::endl;
  TakeReceivedBatch();
}

void TSerIo::TakeReceivedBatch() {
  int taken = 0;
  std::uint8_t b = 0;
  const auto read = [&] { return line_ ? ReadLineByte(b) : serial_->ReadByte(b) == 1; };
  while (taken < kRxBatchBytes && read()) {
    ConsumeRxByte(b);
    ++taken;
  }
  rx_backlog_ = taken == kRxBatchBytes;
  // Junk between frames has no effect; it is not kept past the batch.
  rx_parser_.FlushJunk(rx_pieces_);
  ApplyPieces();
}

void TSerIo::ConsumeRxByte(std::uint8_t b) {
  last_rx_byte_ = Clock::now();
  rx_parser_.Feed(b, rx_pieces_);
  ApplyPieces();
}

void TSerIo::ApplyPieces() {
  for (const TRxPiece& piece : rx_pieces_) {
    const bool frame = piece.Kind == TRxPiece::TKind::Frame;
    if (frame && bus_listener_ && bus_listener_->Frame) bus_listener_->Frame(piece.Frame);
    if (trace_) {
      // While the bus is listened to, every radio is the radio the trace speaks of.
      const bool any_radio = bus_listener_ && frame && IsRadioAddress(piece.Frame.FromAddr);
      trace_->Received(piece, any_radio ? piece.Frame.FromAddr : LowByte(address_),
                       frame && IsBrokenReport(piece.Frame));
    }
    if (frame) ApplyFrame(piece.Frame);
  }
  rx_pieces_.clear();
}

bool TSerIo::IsAnswerFromRadio(const TRigFrame& frame) const {
  return frame.ToAddr == kControllerAddr && frame.FromAddr == LowByte(address_);
}

void TSerIo::ApplyFrame(const TRigFrame& frame) {
  if (AnswersExchange(frame)) {
    ++in_flight_->Answers;
    if (in_flight_->Open && in_flight_->Answer == TAnswer::Report &&
        IsWholeReportFor(in_flight_->Frame, frame, FreqForm(), in_flight_->DataForm)) {
      report_ = frame;
    }
  }
  switch (frame.Cmd) {
    case kCmdReadFreq:
    case kCmdSetFreq:
      rig_freq_ = DecodeFrequencyData(frame);
      break;
    case kCmdReadMode:
    case kCmdSetMode:
      rig_mode_ = frame.Data[0];
      rig_filter_ = frame.Data[1];
      break;
    case kNg:
      // Only our radio's answer to us counts; other stations on the bus may answer
      // their own controllers.
      if (IsAnswerFromRadio(frame)) ng_received_ = true;
      break;
    case kOk:
      if (IsAnswerFromRadio(frame)) ok_received_ = true;
      break;
    default:
      break;
  }
}

}  // namespace radiolink
