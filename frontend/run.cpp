#include "frontend/run.h"

#include <memory>
#include <ostream>

#include "frontend/radio.h"
#include "frontend/radio_search.h"
#include "frontend/radios.h"
#include "frontend/readback.h"
#include "frontend/settings_file.h"
#include "frontend/warnings.h"
#include "platform/runtime/vcl.h"
#include "platform/win32.h"
#include "radiolink/Discovery.h"
#include "radiolink/Notation.h"
#include "radiolink/RigModels.h"

namespace frontend {
namespace {

const char* const kPortFailed = "Error with COM port, aborting, no data written to radio.";

void PrintAddress(std::uint8_t address, std::ostream& out) {
  out << "Using adress: " << radiolink::DollarHex(address) << std::endl;
}

// The exit status of a setting's or a read's failure.
TExitStatus StatusOf(TRadioOutcome outcome) {
  switch (outcome) {
    case TRadioOutcome::Accepted:
      return TExitStatus::Ok;
    case TRadioOutcome::Rejected:
    case TRadioOutcome::NotOffered:
      return TExitStatus::Rejected;
    case TRadioOutcome::BusBusy:
      return TExitStatus::BusBusy;
    case TRadioOutcome::Lost:
      return TExitStatus::PortNotOpened;
    case TRadioOutcome::NotExpressible:
      return TExitStatus::InvalidCommandLine;
    case TRadioOutcome::NoAnswer:
    case TRadioOutcome::Error:
    case TRadioOutcome::OutOfStep:
      break;
  }
  return TExitStatus::NoAnswer;
}

// "Error: Setting freq/mode data failed. <the radio's words>" or "Error: Reading ...":
// `action` names what failed. A connection that went away is a port that failed; what
// could not be said to the back end is said in its own words.
TExitStatus ReportFailure(const char* action, const TRadioAnswer& answer, std::ostream& out,
                          TRunResult& result) {
  switch (answer.Outcome) {
    case TRadioOutcome::Lost:
      ReportError(result, out, kPortFailed);
      break;
    case TRadioOutcome::NotExpressible:
      ReportError(result, out, "Error: " + answer.Words);
      break;
    default:
      ReportError(result, out,
                  std::string("Error: ") + action + " freq/mode data failed. " + answer.Words);
      break;
  }
  return StatusOf(answer.Outcome);
}

// What the radio sent and was answered, for the result.
void RecordExchanges(const TRadio& radio, TRunResult& result) {
  const auto& exchanges = radio.Exchanges();
  result.Exchanges.insert(result.Exchanges.end(), exchanges.begin(), exchanges.end());
}

TExitStatus SetFrequencyAndMode(TRadio& radio, const TRunSettings& settings, std::ostream& out,
                                TRunResult& result) {
  const TRadioAnswer answer = radio.Set(RadioSettingOf(settings));
  RecordExchanges(radio, result);
  if (answer.Accepted()) return TExitStatus::Ok;
  return ReportFailure("Setting", answer, out, result);
}

// Reads the radio back and prints what it reports; with `compare`, also whether that is
// what the run set.
TExitStatus ReadBack(TRadio& radio, const TRunSettings& settings, bool compare, std::ostream& out,
                     TRunResult& result) {
  radiolink::TRigReport report;
  const TRadioAnswer answer = radio.Read(report);
  RecordExchanges(radio, result);
  if (!answer.Accepted()) return ReportFailure("Reading", answer, out, result);
  result.Report = report;
  out << "Radio reports: " << DescribeRadioReport(report) << std::endl;
  if (!compare || !ReportDiffers(settings, report)) return TExitStatus::Ok;
  ReportError(result, out, "Error: Radio reports other settings!");
  return TExitStatus::VerifyMismatch;
}

// An error box or the trace's first line while the port opens must not run on in the
// Opening line.
bool OpenWithLineOpen(TRadio& radio) {
  const vcl::TOpenOutputLine opening_line;
  return radio.Open();
}

using TWithRadio = TExitStatus (*)(TRadio&, const TRunSettings&, std::ostream&, TRunResult&);

// Why the radio did not open, recorded and shown; the exit status for it.
TExitStatus ReportOpenFailure(const TOpenFailure& failure, TRunResult& result, std::ostream& out) {
  result.PortError = failure.Code;
  result.PortErrorText = failure.Text;
  ReportError(result, out, failure.Words ? "Error: " + *failure.Words : kPortFailed);
  return failure.Kind == TOpenFailureKind::LoginRefused ? TExitStatus::LoginRefused
                                                        : TExitStatus::PortNotOpened;
}

// What every run with a radio does around its work: the radio, the Opening line, and
// "Done." at the end.
TExitStatus WithOpenPort(const TRunSettings& settings, const TRunOutput& output, TRunResult& result,
                         TWithRadio work) {
  std::ostream& out = output.Out;
  TExitStatus status = TExitStatus::PortNotOpened;
  TMadeRadio made = MakeRadio(settings, output);
  if (!made.Radio) {
    ReportError(result, out, made.Error);
  } else {
    TRadio& radio = *made.Radio;
    result.Port = radio.PortName();
    result.Baudrate = radio.Baudrate();
    result.Address = radio.Address();
    WarnAboutOtherHolders(settings, output.Err, result);
    // The line stays open while the port opens, so that the user sees what is going on.
    out << "Opening " << radio.OpeningText() << "... " << std::flush;
    const bool opened = OpenWithLineOpen(radio);
    result.PortOpened = opened;
    if (opened) {
      out << "Ok" << std::endl;
      status = work(radio, settings, out, result);
      if (const auto failure = radio.FailureDuringRun()) {
        ReportError(result, out, "Error: " + *failure);
      }
    } else {
      out << "FAILED!" << std::endl;
      status = ReportOpenFailure(radio.OpenFailure(), result, out);
    }
    radio.Close();
    made.Radio.reset();
  }
  output.Routine << "Done." << std::endl;
  return status;
}

// The radio of the run, found first where the run asks for that, and its address where
// the run talks CI-V to it.
TExitStatus WithRadio(TRadio& radio, const TRunSettings& given, std::ostream& out,
                      TRunResult& result, TWithRadio work) {
  TRunSettings settings = given;
  const TExitStatus found = radio.Find(settings, out, result);
  if (found != TExitStatus::Ok) return found;
  if (const auto address = radio.Address()) {
    result.Baudrate = radio.Baudrate();
    result.Address = address;
    PrintAddress(*address, out);  // found, where the run was to find it
  }
  return work(radio, settings, out, result);
}

TExitStatus SetAndVerify(TRadio& radio, const TRunSettings& settings, std::ostream& out,
                         TRunResult& result) {
  const TExitStatus status = SetFrequencyAndMode(radio, settings, out, result);
  if (status != TExitStatus::Ok || !settings.Verify) return status;
  return ReadBack(radio, settings, true, out, result);
}

TExitStatus SetRadio(TRadio& radio, const TRunSettings& settings, std::ostream& out,
                     TRunResult& result) {
  return WithRadio(radio, settings, out, result, SetAndVerify);
}

TExitStatus Query(TRadio& radio, const TRunSettings& settings, std::ostream& out,
                  TRunResult& result) {
  return ReadBack(radio, settings, false, out, result);
}

TExitStatus QueryRadio(TRadio& radio, const TRunSettings& settings, std::ostream& out,
                       TRunResult& result) {
  return WithRadio(radio, settings, out, result, Query);
}

// --save: the one radio found goes to the settings file, under the port as civset names
// it, the rate it answered at and its model (the first of the table at its address), or
// its address where no model has it.
TExitStatus SaveRadioFound(const TRunSettings& settings, std::ostream& out, TRunResult& result) {
  if (result.Found.size() != 1) {
    ReportError(result, out, "Error: More than one radio answered, nothing saved!");
    return TExitStatus::NotSaved;
  }
  if (!settings.SavePath) {
    ReportError(result, out,
                "Error: No place for the settings file (HOME is not set), nothing saved!");
    return TExitStatus::NotSaved;
  }
  const TRadioFound& radio = result.Found.front();
  const radiolink::TRigModel* model = radiolink::FirstRigModelAt(radio.Address);
  const std::string rig =
      model != nullptr ? std::string(model->Name) : radiolink::DollarHex(radio.Address);
  const std::string rate = std::to_string(radio.Baudrate);
  out << "Saving port " << radiolink::EscapeControlBytes(result.Port) << ", rate " << rate
      << " and rig " << rig << " to " << *settings.SavePath << std::endl;
  const auto failed =
      SaveSettings(*settings.SavePath, {{kPortKey, result.Port}, {kRateKey, rate}, {kRigKey, rig}});
  if (failed) {
    ReportError(result, out, "Error: Cannot write " + *settings.SavePath + ": " + *failed);
    return TExitStatus::NotSaved;
  }
  result.SavedTo = settings.SavePath;
  return TExitStatus::Ok;
}

TExitStatus ScanAndSave(TRadio& radio, const TRunSettings& settings, std::ostream& out,
                        TRunResult& result) {
  const TExitStatus status = radio.Scan(settings, out, result);
  if (status != TExitStatus::Ok || !settings.Save) return status;
  return SaveRadioFound(settings, out, result);
}

}  // namespace

TExitStatus RunSequence(const TRunSettings& settings, const TRunOutput& output,
                        TRunResult& result) {
  WarnAboutFrequency(settings, output.Err, result);
  return WithOpenPort(settings, output, result, SetRadio);
}

TExitStatus RunSequence(const TRunSettings& settings, std::ostream& out) {
  TRunResult result;
  return RunSequence(settings, TRunOutput{out, out, vcl::StandardErrorLines()}, result);
}

TExitStatus RunQuery(const TRunSettings& settings, const TRunOutput& output, TRunResult& result) {
  return WithOpenPort(settings, output, result, QueryRadio);
}

TExitStatus RunScan(const TRunSettings& settings, const TRunOutput& output, TRunResult& result) {
  return WithOpenPort(settings, output, result, ScanAndSave);
}

TExitStatus RunPorts(const TRunOutput& output, TRunResult& result) {
  PrintPorts(platform::ListSerialPorts(), output.Out, result);
  output.Routine << "Done." << std::endl;
  return TExitStatus::Ok;
}

TExitStatus Run(const TRunRequest& request, const TRunOutput& output, TRunResult& result) {
  const TRunSettings& settings = request.Settings;
  switch (request.Kind) {
    case TRunKind::Ports:
      return RunPorts(output, result);
    case TRunKind::Scan:
      return RunScan(settings, output, result);
    case TRunKind::Query:
      return RunQuery(settings, output, result);
    case TRunKind::Set:
      return RunSequence(settings, output, result);
    case TRunKind::Usage:
    case TRunKind::Help:
    case TRunKind::Version:
      break;
  }
  return TExitStatus::InvalidCommandLine;  // not a run: the command line's own business
}

}  // namespace frontend
