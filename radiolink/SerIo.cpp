#include "radiolink/SerIo.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "serial/Serial4.h"

namespace civ {
namespace {

using Clock = std::chrono::steady_clock;

// A reply frame of the radio is short: FE FE to from cmd, up to ten data bytes, FD.
constexpr int kReplyFrameBytes = 16;
// SendFrame lets a reply that is on the line take this many reply frames to end...
constexpr int kReplyFramesToWaitFor = 4;
// ...and gives up on one that has received no byte for this long (in bytes on the line).
constexpr int kStallBytes = kReplyFrameBytes;
// Scheduling slack added to every line-time deadline.
constexpr std::chrono::milliseconds kSlack{20};

std::uint8_t LowByte(std::int32_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

TSerIo::TSerIo(std::int32_t port, std::int32_t address, std::int32_t baudrate)
    : vcl::TComponent(nullptr),
      port_(port),
      baudrate_(baudrate),
      address_(address),
      serial_(std::make_unique<TSerial>(nullptr)) {
  // The port number is passed whole: a number the component cannot open fails to open
  // rather than being cut down to another port.
  serial_->SetPort(port_);
  serial_->SetBaudrate(baudrate_);
  serial_->SetDataBits(d8bit);
  serial_->SetParity(paNone);
  serial_->SetFlowMode(fcNone);
  serial_->SetCheckParity(false);
  serial_->OnRxData = [this](vcl::TComponent* sender) { RxData(sender); };
  serial_->SetRxEventMode(rxNormal);
  ng_received_ = false;
  ok_received_ = false;
}

TSerIo::~TSerIo() {
  serial_->SetActive(false);
  serial_.reset();
}

bool TSerIo::Open() {
  serial_->SetActive(true);
  return serial_->Active();
}

void TSerIo::Close() {
  serial_->SetActive(false);
}

bool TSerIo::SetFreqMode(std::int32_t frequency, std::int32_t mode, std::int32_t filter) {
  ok_received_ = false;
  ng_received_ = false;
  const TAnswer freq_answer = SendFreq(frequency, address_ == kFourByteFreqAddr)
                                  ? AwaitAnswer(kFreqAnswerWait)
                                  : TAnswer::None;
  ok_received_ = false;
  ng_received_ = false;
  const TAnswer mode_answer = SendMode(mode, filter) ? AwaitAnswer(kModeAnswerWait) : TAnswer::None;

  // Afterwards the flags sum up both answers, so that the caller can tell a refusal
  // (NgReceived) from a radio that did not answer.
  ng_received_ = freq_answer == TAnswer::Ng || mode_answer == TAnswer::Ng;
  ok_received_ = freq_answer == TAnswer::Ok && mode_answer == TAnswer::Ok;
  return ok_received_;
}

TSerIo::TAnswer TSerIo::AwaitAnswer(std::chrono::milliseconds wait) {
  vcl::Application::WaitForHandOver(Clock::now() + wait,
                                    [this] { return ok_received_ || ng_received_; });
  if (ok_received_) return TAnswer::Ok;
  if (ng_received_) return TAnswer::Ng;
  return TAnswer::None;
}

bool TSerIo::SendFreq(std::int32_t frequency, bool four_byte) {
  auto frame = std::make_unique<TRigFrame>(MakeSetFreqFrame(LowByte(address_), frequency));
  if (four_byte) {
    frame->Data[kFreqBytes - 1] = 0;
    frame->DataLen = kFreqBytes - 1;
  } else {
    frame->DataLen = kFreqBytes;
  }
  return SendFrame(std::move(frame));
}

bool TSerIo::SendMode(std::int32_t mode, std::int32_t filter) {
  return SendFrame(std::make_unique<TRigFrame>(
      MakeSetModeFrame(LowByte(address_), LowByte(mode), LowByte(filter))));
}

bool TSerIo::SendFrame(std::unique_ptr<TRigFrame> frame) {
  if (rx_frame_ && !WaitForReceivedFrameToEnd()) return false;
  tx_text_ = SerializeFrame(*frame);
  serial_->Write(tx_text_);
  return true;
}

Clock::duration TSerIo::ByteTime() const {
  // Ten bit-times a byte: start bit, eight data bits, stop bit.
  const auto baud = std::max<std::int32_t>(serial_->Baudrate(), 1);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(10'000'000) / baud);
}

bool TSerIo::WaitForReceivedFrameToEnd() {
  const auto give_up =
      Clock::now() + ByteTime() * kReplyFrameBytes * kReplyFramesToWaitFor + kSlack;
  while (rx_frame_) {
    const auto stale_at = last_rx_byte_ + ByteTime() * kStallBytes + kSlack;
    vcl::Application::WaitForHandOver(std::min(stale_at, give_up),
                                      [this] { return rx_frame_ == nullptr; });
    if (!rx_frame_) break;
    const auto now = Clock::now();
    if (now >= last_rx_byte_ + ByteTime() * kStallBytes + kSlack) {
      ResetReceiver();  // nothing came for a while: what we hold is a fragment
      break;
    }
    if (now >= give_up) return false;
  }
  return true;
}

void TSerIo::RxData(vcl::TComponent* /*sender*/) {
  std::cout << "In rxdata" << std::endl;
  std::uint8_t b = 0;
  while (serial_->ReadByte(b) == 1) ConsumeRxByte(b);
}

void TSerIo::ResetReceiver() {
  rx_state_ = TRxState::Idle;
  rx_frame_.reset();
}

void TSerIo::ConsumeRxByte(std::uint8_t b) {
  last_rx_byte_ = Clock::now();
  switch (rx_state_) {
    case TRxState::Idle:
      if (b == kPreamble) rx_state_ = TRxState::Preamble;
      return;
    case TRxState::Preamble:
      if (b != kPreamble) return ResetReceiver();
      rx_frame_ = std::make_unique<TRigFrame>();
      rx_state_ = TRxState::ToAddress;
      return;
    case TRxState::ToAddress:
      if (!IsAcceptedToAddr(b)) return ResetReceiver();
      rx_frame_->ToAddr = b;
      rx_state_ = TRxState::FromAddress;
      return;
    case TRxState::FromAddress:
      if (!IsAcceptedFromAddr(b)) return ResetReceiver();
      rx_frame_->FromAddr = b;
      rx_state_ = TRxState::Command;
      return;
    case TRxState::Command:
      if (!IsAcceptedCmd(b)) return ResetReceiver();
      rx_frame_->Cmd = b;
      rx_state_ = TRxState::Data;
      return;
    case TRxState::Data:
      if (b == kEndOfMessage) {
        QueueReceivedFrame();
        rx_state_ = TRxState::Idle;
        ProcessFrames();
        return;
      }
      // A frame longer than the record holds is not a CI-V reply: drop it.
      if (rx_frame_->DataLen >= kFrameDataSize) return ResetReceiver();
      rx_frame_->Data[static_cast<std::size_t>(rx_frame_->DataLen)] = b;
      ++rx_frame_->DataLen;
      return;
  }
}

void TSerIo::QueueReceivedFrame() {
  TRigFrame* frame = rx_frame_.get();
  if (rx_queue_tail_) {
    rx_queue_tail_->Next = std::move(rx_frame_);
  } else {
    rx_queue_ = std::move(rx_frame_);
  }
  rx_queue_tail_ = frame;
}

void TSerIo::ProcessFrames() {
  while (rx_queue_) {
    std::unique_ptr<TRigFrame> frame = std::move(rx_queue_);
    rx_queue_ = std::move(frame->Next);
    if (!rx_queue_) rx_queue_tail_ = nullptr;
    ApplyFrame(*frame);
  }
}

bool TSerIo::IsAnswerFromRadio(const TRigFrame& frame) const {
  return frame.ToAddr == kControllerAddr && frame.FromAddr == LowByte(address_);
}

void TSerIo::ApplyFrame(const TRigFrame& frame) {
  switch (frame.Cmd) {
    case kCmdReadFreq:
    case kCmdSetFreq:
      rig_freq_ = DecodeBcdFreq(frame, 0);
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

}  // namespace civ
