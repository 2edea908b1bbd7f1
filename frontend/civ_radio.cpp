/*
 * Puts the run's CI-V link behind the TRadio interface. The port name, opening text, open failure
 * and failure during a run all come from the link and its byte line. Find and Scan hand the same
 * link to the search functions of radio_search.h. Set and Read become the link's SetSettings and
 * ReadSettings, and AnswerOf turns the outcome of each into the run's answer. settings_ begins as
 * the run's settings, and Find replaces it with what the search found, so later calls use those.
 */
#include "frontend/civ_radio.h"

#include <string>

#include "frontend/radio_search.h"
#include "frontend/readback.h"
#include "radiolink/Codec.h"

namespace frontend {
namespace {

// The answer a frame's outcome gives the run, in the words of the CI-V link.
TRadioAnswer AnswerOf(radiolink::TSendOutcome outcome) {
  // Accepted gives the default answer. Timeout, WriteFailed and any value outside the listed ones
  // all fall through to NoAnswer with the timeout text.
  switch (outcome) {
    case radiolink::TSendOutcome::Accepted:
      return {};
    case radiolink::TSendOutcome::Rejected:
      return {TRadioOutcome::Rejected, "Rig rejected the command (NG)!"};
    case radiolink::TSendOutcome::BusBusy:
      return {TRadioOutcome::BusBusy, "CI-V bus busy!"};
    case radiolink::TSendOutcome::Timeout:
    // The radio took nothing: to the user that is a radio that does not answer; the
    // write's failure has been shown on its own.
    case radiolink::TSendOutcome::WriteFailed:
      break;
  }
  return {TRadioOutcome::NoAnswer, "Timeout! Rig not connected?"};
}

}  // namespace

TCivRadio::TCivRadio(std::unique_ptr<radiolink::TSerIo> link, const TRunSettings& settings)
    : link_(std::move(link)), settings_(settings) {}

TCivRadio::~TCivRadio() = default;

std::string TCivRadio::PortName() const {
  return link_->PortName();
}

std::string TCivRadio::OpeningText() const {
  std::string text = link_->PortText();
  const net::TNetTarget* target = settings_.Network ? &*settings_.Network : nullptr;
  // For a line whose scheme reports the rate, the port text stands alone, without " @… Bd".
  if (target != nullptr && target->Scheme->TellsRate) return text;  // the radio's own
  // A network line whose scheme sets no rate, run without -b, has no rate to show. Otherwise the
  // text gets -b's rate, e.g. " @9600 Bd", or " @auto Bd" where the rate is searched for.
  if (target != nullptr && !target->Scheme->SetsRate && !settings_.Baudrate) return text;
  return text + " @" + (settings_.Baudrate ? std::to_string(*settings_.Baudrate) : "auto") + " Bd";
}

bool TCivRadio::Open() {
  return link_->Open();
}

TOpenFailure TCivRadio::OpenFailure() const {
  const radiolink::TLineError& error = link_->Line().LastError();
  // The starting failure is PortNotOpened with the link's open error and text, and no words of the
  // line.
  TOpenFailure failure{TOpenFailureKind::PortNotOpened, link_->OpenError(), link_->OpenErrorText(),
                       std::nullopt};
  // A port failure stays as it is. Any other line failure adds the line's error text as its words,
  // and only LoginRefused changes the kind.
  if (error.Kind == radiolink::TLineFailure::Port) return failure;
  failure.Words = error.Text;
  if (error.Kind == radiolink::TLineFailure::LoginRefused) {
    failure.Kind = TOpenFailureKind::LoginRefused;
  }
  return failure;
}

void TCivRadio::Close() {
  link_->Close();
}

std::optional<std::string> TCivRadio::FailureDuringRun() const {
  const radiolink::TByteLine& line = link_->Line();
  const radiolink::TLineError& error = line.LastError();
  // Nothing is reported while the line is still open, for a port failure (already reported when
  // opening), or when the error code is 0.
  if (error.Kind == radiolink::TLineFailure::Port || line.IsOpen() || error.Code == 0) {
    return std::nullopt;
  }
  return error.Text;
}

TExitStatus TCivRadio::Find(TRunSettings& settings, std::ostream& out, TRunResult& result) {
  const TExitStatus status = FindRadioOfRun(*link_, settings, out, result);
  // Keeps what the search found, so Baudrate, Address, OpeningText, Set and Read use the found
  // rate and address.
  settings_ = settings;
  return status;
}

TExitStatus TCivRadio::Scan(const TRunSettings& settings, std::ostream& out, TRunResult& result) {
  return ScanForRadios(*link_, settings, out, result);
}

TRadioAnswer TCivRadio::Set(const TRadioSetting& setting) {
  // A radio that -r:auto found may not take what validation could not check.
  if (setting.FreqHz) {
    // The frequency is checked for the model at the low byte of the link's address. A frequency it
    // cannot carry returns NotExpressible and sends nothing.
    if (const auto not_carried =
            FrequencyNotCarried(*setting.FreqHz, radiolink::LowByte(link_->Address()))) {
      return {TRadioOutcome::NotExpressible, *not_carried};
    }
  }
  // Starts from the run's (or found) settings and replaces only the five fields the setting
  // carries, so the rest of the request stays the run's.
  TRunSettings asked = settings_;
  asked.FreqHz = setting.FreqHz;
  asked.Mode = setting.Mode;
  asked.Filter = setting.Filter;
  asked.DataMode = setting.DataMode;
  asked.ModeByCode = setting.ModeByCode;
  return AnswerOf(link_->SetSettings(SetRequestFor(asked)));
}

TRadioAnswer TCivRadio::Read(radiolink::TRigReport& report) {
  // The data mode is read in the form DataModeReadFormOf picks for the current settings.
  return AnswerOf(link_->ReadSettings(DataModeReadFormOf(settings_), report));
}

}  // namespace frontend
