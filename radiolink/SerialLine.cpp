/*
 * A local serial port as a byte line. The constructor sets up the component, routes its receive
 * event to TakeBatch as a receive event, and routes its transmit-empty event to TxEmptied. Each
 * TakeBatch drains up to kMaxHandOverBytes from the port and hands them over as one batch. When a
 * batch fills up, backlog_ is set, and Wait keeps taking the remaining bytes in further batches
 * that are not receive events. Write and Wait both check for a lost device first.
 */
#include "radiolink/SerialLine.h"

#include <array>

#include "platform/runtime/vcl.h"
#include "platform/win32.h"
#include "serial/Serial4.h"

namespace radiolink {

TSerialLine::TSerialLine(std::int32_t port, std::int32_t rate)
    : port_(port), rate_(rate), serial_(std::make_unique<serial::TSerial>(nullptr)) {
  // The port number is passed whole: a number the component cannot open fails to open
  // rather than being cut down to another port.
  serial_->SetPort(port_);
  serial_->SetBaudrate(rate_);
  serial_->SetDataBits(serial::d8bit);
  serial_->SetParity(serial::paNone);
  serial_->SetFlowMode(serial::fcNone);
  serial_->SetCheckParity(false);
  // Each receive event takes one bounded batch only. Bytes beyond it stay in the port for Wait to
  // take.
  serial_->OnRxData = [this](vcl::TComponent* /*sender*/) { TakeBatch(true); };
  serial_->OnTxEmpty = [this](vcl::TComponent* /*sender*/) { TxEmptied(); };
  serial_->SetRxEventMode(serial::rxNormal);
}

TSerialLine::~TSerialLine() {
  serial_->SetActive(false);
  serial_.reset();
}

void TSerialLine::SetPortName(const std::string& name) {
  serial_->SetPortName(name);
}

void TSerialLine::SetRaisedLines(serial::eRaisedLines lines) {
  serial_->SetRaisedLines(lines);
}

std::string TSerialLine::Name() const {
  const std::string& name = serial_->PortName();
  return name.empty() ? "COM" + std::to_string(port_) : name;
}

bool TSerialLine::Open() {
  // A backlog left over from before a close would otherwise make the first Wait read at once, as
  // if bytes were still waiting.
  backlog_ = false;
  serial_->SetActive(true);
  return serial_->Active();
}

void TSerialLine::Close() {
  serial_->SetActive(false);
}

bool TSerialLine::IsOpen() const {
  return serial_->Active();
}

TLineStatus TSerialLine::Write(std::span<const std::uint8_t> bytes,
                               LineClock::time_point deadline) {
  if (serial_->DeviceLost()) return TLineStatus::Lost;
  const std::string text(bytes.begin(), bytes.end());
  // The time limit is what remains until the deadline, measured at the moment of the call.
  if (serial_->WriteWithin(text, deadline - LineClock::now())) return TLineStatus::Ok;
  // The component has reported it: a time-out once per write, a lost device once.
  return serial_->DeviceLost() ? TLineStatus::Lost : TLineStatus::TimedOut;
}

TLineStatus TSerialLine::Wait(LineClock::time_point deadline, const std::function<bool()>& done) {
  for (;;) {
    if (done()) return TLineStatus::Ok;
    if (serial_->DeviceLost()) return TLineStatus::Lost;
    // The loss is reported through a hand-over: it ends the wait as it comes.
    vcl::Application::WaitForHandOver(deadline,
                                      [&] { return done() || backlog_ || serial_->DeviceLost(); });
    if (done()) return TLineStatus::Ok;
    if (serial_->DeviceLost()) return TLineStatus::Lost;
    // The deadline is checked only after done and lost. An answer that arrives right at the
    // deadline still counts as Ok.
    if (LineClock::now() >= deadline) return TLineStatus::TimedOut;
    if (backlog_) TakeBatch(false);
  }
}

TLineStatus TSerialLine::SetRate(std::int32_t rate) {
  serial_->SetBaudrate(rate);
  // The rate is read back from the component, so a rate the component refused leaves rate_ at the
  // component's own rate.
  rate_ = serial_->Baudrate();
  return serial_->Active() ? TLineStatus::Ok : TLineStatus::Failed;
}

void TSerialLine::Purge() {
  serial_->PurgeInput();
  backlog_ = false;
}

const TLineError& TSerialLine::LastError() const {
  // The code is 0 while the port is open. Only a port that is not open reports an error.
  const int code = serial_->Active() ? 0 : serial_->ErrorCode();
  error_ = {code, code == 0 ? "" : platform::SystemErrorText(static_cast<DWORD>(code)),
            TLineFailure::Port};
  return error_;
}

LineClock::duration TSerialLine::LineTimeOf(std::size_t bytes) const {
  return serial_->LineTime(bytes);
}

void TSerialLine::TakeBatch(bool event) {
  std::array<std::uint8_t, kMaxHandOverBytes> batch{};
  std::size_t taken = 0;
  while (taken < batch.size() && serial_->ReadByte(batch[taken]) == 1) ++taken;
  // Example: 2.5 batches waiting are taken as full, full, half. Only the half batch clears
  // backlog_. An exactly full batch sets it even if nothing follows; the next pass then reads an
  // empty batch and clears it.
  backlog_ = taken == batch.size();
  HandOver(std::span(batch.data(), taken), event);
}

}  // namespace radiolink
