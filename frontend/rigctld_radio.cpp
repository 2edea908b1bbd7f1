/*
 * Implements TRadio on top of a rigctld client instead of a CI-V link. Open connects and keeps a
 * TOpenFailure for OpenFailure to return. Set and Read send rigctld commands, each with its own
 * answer deadline, and turn the client's status into a TRadioAnswer through AnswerOf. Trace lines
 * are stamped with the time since the last Open.
 */
#include "frontend/rigctld_radio.h"

#include <map>
#include <ostream>
#include <string>

#include "frontend/lines.h"
#include "platform/runtime/vcl.h"
#include "radiolink/SerIo.h"
#include "rigctld/Protocol.h"

namespace frontend {
namespace {

using rigctld::TStatus;

// rigctld does the radio's exchanges itself, retries included: an answer may take longer
// than one CI-V answer, but not longer than this.
constexpr std::chrono::milliseconds kSetAnswerWait = radiolink::kFreqAnswerWait;
constexpr std::chrono::milliseconds kReadAnswerWait = radiolink::kFreqAnswerWait;

rigctld::Clock::time_point Within(std::chrono::milliseconds wait) {
  return rigctld::Clock::now() + wait;
}

// What a run reports for two answers: the radio's NG first, then a lost connection, then
// another error, then a missing answer.
TStatus Worse(TStatus a, TStatus b) {
  // For example, Worse(Error, Rejected) gives Rejected and Worse(Ok, NoAnswer) gives NoAnswer;
  // when neither status is in the list, the first is returned unless it is Ok.
  for (TStatus status : {TStatus::Rejected, TStatus::Lost, TStatus::NotOffered, TStatus::Error,
                         TStatus::Malformed}) {
    if (a == status || b == status) return status;
  }
  return a == TStatus::Ok ? b : a;
}

}  // namespace

TRigctldRadio::TRigctldRadio(const net::TNetTarget& target, std::ostream* trace)
    : target_(target), trace_(trace), client_(NetService(), target.Address) {
  // The trace callback reads trace_ and opened_at_ through this, and is installed only when there
  // is a stream to write to.
  if (trace_ == nullptr) return;
  client_.SetTrace([this](bool sent, const std::string& line) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - opened_at_);
    *trace_ << '+' << ms.count() << " ms " << (sent ? "> " : "< ") << line << std::endl;
  });
}

bool TRigctldRadio::Open() {
  opened_at_ = std::chrono::steady_clock::now();
  if (trace_ != nullptr) *trace_ << "+0 ms open " << target_.Text << std::endl;
  const TStatus status = client_.Connect();
  if (status == TStatus::Ok) return true;
  // A lost connection keeps the client's own error text, while any other failed status reads as
  // rigctld not answering; the code is the client's in both cases.
  failure_ = {TOpenFailureKind::PortNotOpened, client_.Error().Code,
              status == TStatus::Lost ? client_.Error().Text : "rigctld does not answer",
              std::nullopt};
  vcl::ShowErrorBox(failure_.Text);
  return false;
}

void TRigctldRadio::Close() {
  client_.Close();
}

TExitStatus TRigctldRadio::Find(TRunSettings& /*settings*/, std::ostream& /*out*/,
                                TRunResult& /*result*/) {
  // Nothing is searched for, and the settings stay as given, because rigctld owns the rate and the
  // address.
  return TExitStatus::Ok;
}

TExitStatus TRigctldRadio::Scan(const TRunSettings& /*settings*/, std::ostream& /*out*/,
                                TRunResult& /*result*/) {
  // A search cannot run through rigctld, so Scan refuses every time.
  return TExitStatus::InvalidCommandLine;
}

TRadioAnswer TRigctldRadio::Set(const TRadioSetting& setting) {
  TStatus status = TStatus::Ok;
  if (setting.FreqHz) status = client_.SetFrequency(*setting.FreqHz, Within(kSetAnswerWait));
  if (setting.Mode) {
    // Validation checked that rigctld has a token for it.
    const std::string_view token = rigctld::TokenFor(*setting.Mode, setting.DataMode).value().Token;
    const auto passband = Passband(token, setting.Filter);
    // A filter rigctld cannot express ends Set here, after any frequency has already been sent;
    // the frequency's status is not part of this answer.
    if (!passband) {
      return {TRadioOutcome::NotExpressible, "Filter " +
                                                 std::to_string(setting.Filter.value_or(0)) +
                                                 " not available through rigctld for this mode!"};
    }
    status = Worse(status, client_.SetMode(token, *passband, Within(kSetAnswerWait)));
  }
  return AnswerOf(status);
}

std::optional<std::int32_t> TRigctldRadio::Passband(std::string_view token,
                                                    std::optional<std::uint8_t> filter) {
  // Without a filter the passband is 0. With one, the bandwidth table is read from rigctld on each
  // call, and a failed read or a mode missing from the table gives no passband.
  if (!filter) return 0;
  std::map<std::string, rigctld::TBandwidths, std::less<>> bandwidths;
  if (client_.ReadBandwidths(bandwidths) != TStatus::Ok) return std::nullopt;
  const auto mode = bandwidths.find(token);
  if (mode == bandwidths.end()) return std::nullopt;
  return rigctld::PassbandForFilter(filter, mode->second);
}

TRadioAnswer TRigctldRadio::Read(radiolink::TRigReport& report) {
  std::int64_t hz = 0;
  TStatus status = client_.ReadFrequency(hz, Within(kReadAnswerWait));
  std::string token;
  std::int32_t passband = 0;
  if (status == TStatus::Ok) status = client_.ReadMode(token, passband, Within(kReadAnswerWait));
  const auto mode = rigctld::ModeOfToken(token);
  // An unknown mode token or a negative frequency counts as malformed. This check also ensures
  // mode holds a value before the report uses it. If the frequency read fails, the mode is never
  // asked for.
  if (status == TStatus::Ok && (!mode || hz < 0)) status = TStatus::Malformed;
  if (status != TStatus::Ok) return AnswerOf(status);
  report = {hz, mode->Mode, std::nullopt, mode->Data, passband};
  return {};
}

// rigctld's own words where the CI-V link has none.
TRadioAnswer TRigctldRadio::AnswerOf(TStatus status) {
  switch (status) {
    case TStatus::Ok:
      return {};
    case TStatus::Rejected:
      return {TRadioOutcome::Rejected, "Rig rejected the command (NG)!"};
    case TStatus::NotOffered:
      return {TRadioOutcome::NotOffered, "The radio does not offer this mode through rigctld!"};
    case TStatus::Error:
      return {TRadioOutcome::Error, "rigctld error " + std::to_string(client_.Code()) + "!"};
    case TStatus::Malformed:
      return {TRadioOutcome::OutOfStep, "rigctld answered out of step!"};
    case TStatus::Lost:
      // A lost connection is also shown in the error box before the answer carries the client's
      // text.
      vcl::ShowErrorBox(client_.Error().Text);
      return {TRadioOutcome::Lost, client_.Error().Text};
    case TStatus::NoAnswer:
      break;
  }
  return {TRadioOutcome::NoAnswer, "Timeout! Rig not connected?"};
}

}  // namespace frontend
