// TSerialLine: a local serial port as the line beneath the CI-V link, through the serial
// component (serial/Serial4.h), which it creates without an owner and owns.
//
// The component is set up as the radio link has always set it up, in this order: Port,
// Baudrate (a rate it does not take is shown as "Baudrate is not valid" and the component
// keeps its rate), DataBits d8bit, Parity paNone, FlowMode fcNone, CheckParity false,
// OnRxData, OnTxEmpty, RxEventMode rxNormal; everything else keeps the component's defaults
// (NotifyErrors neDialog: the component shows its errors in the error box as they
// happen, so ShowFailure shows nothing more).
//
// Beyond the byte line's contract:
// - Receive events come through the main thread's hand-over (see serial/Serial4.h): the
//   receiver runs wherever the main thread services hand-overs, inside Write's wait for
//   room in the transmit queue and inside an error box too, not only inside Wait. Each
//   OnRxData takes at most kMaxHandOverBytes from the port and hands them over as one
//   receive event; Wait takes the rest in batches of that size, as no event.
// - The transmit-empty event is told (TellsTxEmpty).
// - Rate() is the rate the line was asked for (shown as given, even one the component
//   refused and kept its own for), and after SetRate the component's; line times are the
//   component's, at the rate it runs at.
// - The device lost (the component reported it, once): Write and Wait fail with Lost
//   until the port is opened again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "radiolink/ByteLine.h"
#include "serial/RaisedLines.h"

namespace serial {
class TSerial;
}

namespace radiolink {

class TSerialLine final : public TByteLine {
 public:
  // COM<port> at `rate`; the component is made and set up, the port not opened.
  TSerialLine(std::int32_t port, std::int32_t rate);
  ~TSerialLine() override;
  TSerialLine(const TSerialLine&) = delete;
  TSerialLine& operator=(const TSerialLine&) = delete;

  // The device to open instead of COM<port> (a device path on POSIX); set before Open.
  void SetPortName(const std::string& name);
  // Which of DTR and RTS the open port raises (both unless set before Open).
  void SetRaisedLines(serial::eRaisedLines lines);

  // "COM1", or the device's name as set.
  std::string Name() const override;
  bool Open() override;
  void Close() override;
  bool IsOpen() const override;
  TLineStatus Write(std::span<const std::uint8_t> bytes, LineClock::time_point deadline) override;
  TLineStatus Wait(LineClock::time_point deadline, const std::function<bool()>& done) override;
  std::int32_t Rate() const override { return rate_; }
  // Closes and reopens an open port at `rate`: Ok when it is open afterwards (at the rate,
  // or at its old one where the component did not take the rate), Failed when it did not
  // open again.
  TLineStatus SetRate(std::int32_t rate) override;
  void Purge() override;
  // The component's last error code with the system's text for it.
  const TLineError& LastError() const override;
  void ShowFailure() const override {}
  bool TellsTxEmpty() const override { return true; }
  LineClock::duration LineTimeOf(std::size_t bytes) const override;

  const serial::TSerial& Component() const { return *serial_; }

 private:
  // Takes at most kMaxHandOverBytes from the port and hands them over.
  void TakeBatch(bool event);

  std::int32_t port_;
  std::int32_t rate_;
  std::unique_ptr<serial::TSerial> serial_;
  bool backlog_ = false;  // the last batch stopped at its bound: bytes may be waiting
  mutable TLineError error_;
};

}  // namespace radiolink
