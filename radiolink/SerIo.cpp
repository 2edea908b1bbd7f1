#include "radiolink/SerIo.h"

#include <algorithm>
#include <ostream>

#include "radiolink/Notation.h"
#include "radiolink/RigModels.h"
#include "radiolink/SerialLine.h"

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
    : TSerIo(std::make_unique<TSerialLine>(port, baudrate), address, out) {}

TSerIo::TSerIo(std::unique_ptr<TByteLine> line, std::int32_t address, std::ostream& out)
    : vcl::TComponent(nullptr),
      baudrate_(line->Rate()),
      address_(address),
      out_(out),
      line_(std::move(line)) {
  line_->SetReceiver(
      [this](std::span<const std::uint8_t> bytes, bool event) { RxData(bytes, event); });
  // A probe's wait begins once the probe has left the line (see Discovery.cpp).
  line_->SetTxEmpty([this] {
    if (bus_listener_ && bus_listener_->TxEmpty) bus_listener_->TxEmpty();
  });
  ng_received_ = false;
  ok_received_ = false;
}

TSerIo::~TSerIo() {
  line_->Close();
  line_.reset();
}

void TSerIo::SetTrace(std::ostream* trace) {
  trace_.reset();
  if (trace != nullptr) trace_.emplace(*trace);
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
  return line_->Name();
}

int TSerIo::OpenError() const {
  return line_->IsOpen() ? 0 : line_->LastError().Code;
}

std::string TSerIo::OpenErrorText() const {
  return line_->IsOpen() ? "" : line_->LastError().Text;
}

bool TSerIo::LineFailed(TLineStatus status) {
  if (status != TLineStatus::Lost && status != TLineStatus::Failed) return false;
  line_lost_ = true;
  line_->ShowFailure();
  return true;
}

bool TSerIo::Open() {
  line_lost_ = false;
  const bool opened = line_->Open();
  if (!opened) line_->ShowFailure();
  baudrate_ = line_->Rate();
  if (trace_) trace_->Open(PortText(), baudrate_, opened);
  return opened;
}

void TSerIo::Close() {
  const bool was_open = line_->IsOpen();
  line_->Close();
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
  const TLineStatus status = line_->SetRate(baudrate);
  if (status == TLineStatus::Unsupported) return true;
  if (status != TLineStatus::Ok) {
    // Not open again at any rate: a line as good as lost.
    line_lost_ = true;
    line_->ShowFailure();
    return false;
  }
  baudrate_ = line_->Rate();
  if (trace_) trace_->Rate(baudrate_);
  return true;
}

std::optional<TSendOutcome> TSerIo::SendFrame(const TRigFrame& frame) {
  if (rx_parser_.InFrame() && !WaitForFrameOnLineToEnd()) return TSendOutcome::BusBusy;
  tx_text_ = SerializeFrame(frame);
  if (line_lost_) return TSendOutcome::WriteFailed;
  // A frame takes its line time to go; a line that takes it no faster does not drain.
  const TLineStatus written =
      line_->Write(BytesOf(tx_text_), Clock::now() + LineTime(tx_text_.size()) + kLineSlack);
  if (written != TLineStatus::Ok) {
    // A time-out is shown as well: the line's own report of it, or the error box.
    if (!LineFailed(written)) line_->ShowFailure();
    return TSendOutcome::WriteFailed;
  }
  if (trace_) trace_->Sent(BytesOf(tx_text_));
  return std::nullopt;
}

void TSerIo::ForgetStaleInput() {
  WaitOutAnswersStillDue();
  if (!line_lost_) line_->Purge();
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
  return std::chrono::duration_cast<std::chrono::microseconds>(line_->LineTimeOf(bytes));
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

// A lost line ends every wait at once (it has been shown).
bool TSerIo::WaitOnLine(Clock::time_point deadline, const std::function<bool()>& done) {
  while (!done() && !line_lost_) {
    if (LineFailed(line_->Wait(deadline, done)) || Clock::now() >= deadline) break;
  }
  return done();
}

void TSerIo::RxData(std::span<const std::uint8_t> bytes, bool event) {
  if (event) out_ << "In rxdata" << std::endl;
  for (const std::uint8_t b : bytes) ConsumeRxByte(b);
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
