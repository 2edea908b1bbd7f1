// The CI-V radio: the CI-V link (radiolink/SerIo.h) over the run's line, and the search for
// the radio on it (radio_search.h) where the run does not know its rate or its address.
#pragma once

#include <memory>

#include "frontend/radio.h"
#include "radiolink/SerIo.h"

namespace frontend {

class TCivRadio final : public TRadio {
 public:
  // `link` is not opened yet; `settings` are the run's.
  TCivRadio(std::unique_ptr<radiolink::TSerIo> link, const TRunSettings& settings);
  ~TCivRadio() override;
  TCivRadio(const TCivRadio&) = delete;
  TCivRadio& operator=(const TCivRadio&) = delete;

  std::string PortName() const override;
  // The port and the rate: " @9600 Bd" as given, " @auto Bd" where the run finds it;
  // none where the run has no rate (raw TCP without -b) or the line tells it (icom://).
  std::string OpeningText() const override;
  std::optional<std::int32_t> Baudrate() const override { return settings_.Baudrate; }
  std::optional<std::uint8_t> Address() const override { return settings_.Address; }

  bool Open() override;
  // The port's line for a port or a connection; a session's own words (icom://).
  TOpenFailure OpenFailure() const override;
  void Close() override;
  std::optional<std::string> FailureDuringRun() const override;

  TExitStatus Find(TRunSettings& settings, std::ostream& out, TRunResult& result) override;
  TExitStatus Scan(const TRunSettings& settings, std::ostream& out, TRunResult& result) override;

  // The frames of TSerIo::SetSettings for what the model of the radio takes (SetRequestFor).
  TRadioAnswer Set(const TRadioSetting& setting) override;
  // TSerIo::ReadSettings, the data mode in the model's form (DataModeReadFormOf).
  TRadioAnswer Read(radiolink::TRigReport& report) override;
  const std::vector<radiolink::TExchange>& Exchanges() const override { return link_->Exchanges(); }

 private:
  std::unique_ptr<radiolink::TSerIo> link_;
  TRunSettings settings_;  // the run's, with what Find found
};

}  // namespace frontend
