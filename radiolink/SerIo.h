// TSerIo: the CI-V controller. It owns one serial port, sends the set-frequency and
// set-mode frames to the radio and receives the radio's replies.
//
// Threads: every member runs on the main thread. RxData is the serial component's
// OnRxData handler; the component's event thread hands it to the main thread, which runs
// it while it services hand-overs (inside the answer waits of SetFreqMode and the wait of
// SendFrame). The receive state therefore needs no lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/runtime/vcl.h"
#include "radiolink/RigFrame.h"

class TSerial;

namespace civ {

// What the receiver waits for next.
enum class TRxState : std::uint8_t {
  Idle,         // first FEh
  Preamble,     // second FEh
  ToAddress,    // to-address byte
  FromAddress,  // from-address byte
  Command,      // command byte
  Data,         // data byte or FDh
};

// How long SetFreqMode waits for the radio's answer to each frame.
inline constexpr std::chrono::milliseconds kFreqAnswerWait{1000};
inline constexpr std::chrono::milliseconds kModeAnswerWait{500};

class TSerIo : public vcl::TComponent {
 public:
  // Builds and configures the serial component for the radio; does not open the port.
  TSerIo(std::int32_t port, std::int32_t address, std::int32_t baudrate);
  ~TSerIo() override;

  bool Open();
  void Close();

  // Sends the set-frequency frame and waits up to 1000 ms for the radio's answer, then
  // the set-mode frame and waits up to 500 ms. Each wait ends as soon as the answer to
  // its frame is in. True when both frames were sent and the radio accepted both (OK);
  // false when a frame could not be sent, got NG (NgReceived() tells) or no answer.
  bool SetFreqMode(std::int32_t frequency, std::int32_t mode, std::int32_t filter);

  // Build a frame and hand it to SendFrame; return what SendFrame returns.
  bool SendFreq(std::int32_t frequency, bool four_byte);
  bool SendMode(std::int32_t mode, std::int32_t filter);

  // Writes the frame. While a reply is being received it first waits, servicing the
  // hand-over, for that reply to end; a reply that stalls is discarded as stale, and when
  // replies keep the line busy beyond a few frame-times the frame is not sent: false.
  bool SendFrame(std::unique_ptr<TRigFrame> frame);

  // The OnRxData handler: prints "In rxdata", then drains the received bytes through the
  // frame parser.
  void RxData(vcl::TComponent* sender);
  // Feeds one received byte through the frame parser (what RxData does for each byte).
  void ConsumeRxByte(std::uint8_t b);
  // Applies and releases the queued frames, oldest first.
  void ProcessFrames();

  std::int32_t Address() const { return address_; }
  bool NgReceived() const { return ng_received_; }
  bool OkReceived() const { return ok_received_; }
  std::int32_t RigFreq() const { return rig_freq_; }
  std::int32_t RigMode() const { return rig_mode_; }
  std::int32_t RigFilter() const { return rig_filter_; }
  TRxState RxState() const { return rx_state_; }
  bool ReceivingFrame() const { return rx_frame_ != nullptr; }
  // The frame being received, or null between frames.
  const TRigFrame* RxFrame() const { return rx_frame_.get(); }
  const std::string& TxText() const { return tx_text_; }
  TSerial& Serial() { return *serial_; }

 private:
  enum class TAnswer { None, Ok, Ng };

  TAnswer AwaitAnswer(std::chrono::milliseconds wait);
  bool WaitForReceivedFrameToEnd();
  std::chrono::steady_clock::duration ByteTime() const;
  void ResetReceiver();
  void QueueReceivedFrame();
  bool IsAnswerFromRadio(const TRigFrame& frame) const;
  void ApplyFrame(const TRigFrame& frame);

  std::int32_t port_;
  std::int32_t baudrate_;
  std::int32_t address_;
  bool ng_received_ = false;
  bool ok_received_ = false;
  std::int32_t rig_freq_ = 0;
  std::int32_t rig_mode_ = 0;
  std::int32_t rig_filter_ = 0;
  std::unique_ptr<TSerial> serial_;  // created without an owner; ours
  TRxState rx_state_ = TRxState::Idle;
  std::unique_ptr<TRigFrame> rx_frame_;
  std::unique_ptr<TRigFrame> rx_queue_;  // head; frames chain through Next
  TRigFrame* rx_queue_tail_ = nullptr;
  std::chrono::steady_clock::time_point last_rx_byte_{};
  std::string tx_text_;
};

}  // namespace civ
