// The radio behind Hamlib's rigctld (-c:rigctld://HOST[:PORT]): rigctld holds the radio's
// port and speaks CI-V; civset asks it to set and read frequency and mode in its text
// protocol (rigctld/Client.h).
//
// rigctld's answers: RPRT 0 is accepted; RPRT -9 the radio's NG; RPRT -5 or nothing within
// the answer wait a missing answer; another code an error of rigctld's; a lost or refused
// connection fails as a port that cannot be opened, shown in the error box. --trace shows
// the text lines both ways ("+12 ms > F 14195000", "+15 ms < RPRT 0"). The radio's rate and
// address are rigctld's: Baudrate() and Address() are none, Find finds nothing, and a
// search (--scan, refused by validation) is no run through rigctld.
#pragma once

#include <chrono>
#include <iosfwd>

#include "frontend/radio.h"
#include "rigctld/Client.h"

namespace frontend {

class TRigctldRadio final : public TRadio {
 public:
  // `trace`: where --trace goes, null without it.
  TRigctldRadio(const net::TNetTarget& target, std::ostream* trace);

  std::string PortName() const override { return target_.Text; }
  std::string OpeningText() const override { return target_.Text; }
  std::optional<std::int32_t> Baudrate() const override { return std::nullopt; }
  std::optional<std::uint8_t> Address() const override { return std::nullopt; }

  // The connection and rigctld's first answer ("\chk_vfo"); the error box tells why not.
  bool Open() override;
  TOpenFailure OpenFailure() const override { return failure_; }
  void Close() override;
  std::optional<std::string> FailureDuringRun() const override { return std::nullopt; }

  TExitStatus Find(TRunSettings& settings, std::ostream& out, TRunResult& result) override;
  TExitStatus Scan(const TRunSettings& settings, std::ostream& out, TRunResult& result) override;

  // "F <hz>", then "M <token> <passband>" with the passband that makes rigctld choose the
  // filter (rigctld/Protocol.h), 0 (the radio's default) without one. A filter rigctld
  // has no passband for in the mode is not expressible (after the frequency was set).
  TRadioAnswer Set(const TRadioSetting& setting) override;
  // "f", then "m": the report with the passband; no filter.
  TRadioAnswer Read(radiolink::TRigReport& report) override;
  const std::vector<radiolink::TExchange>& Exchanges() const override { return no_frames_; }

 private:
  std::optional<std::int32_t> Passband(std::string_view token, std::optional<std::uint8_t> filter);
  TRadioAnswer AnswerOf(rigctld::TStatus status);

  net::TNetTarget target_;
  std::ostream* trace_;
  rigctld::TRigctldClient client_;
  TOpenFailure failure_;
  std::chrono::steady_clock::time_point opened_at_ = std::chrono::steady_clock::now();
  const std::vector<radiolink::TExchange> no_frames_;
};

}  // namespace frontend
