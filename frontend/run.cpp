#include "frontend/run.h"

#include <memory>
#include <ostream>
#include <stdexcept>

#include "frontend/password.h"
#include "frontend/radio_search.h"
#include "frontend/readback.h"
#include "frontend/rigctld_run.h"
#include "frontend/settings_file.h"
#include "frontend/warnings.h"
#include "icomlan/IcomLine.h"
#include "net/Lines.h"
#include "platform/net/socket.h"
#include "platform/runtime/vcl.h"
#include "platform/win32.h"
#include "radiolink/Discovery.h"
#include "radiolink/Notation.h"
#include "radiolink/RigModels.h"
#include "radiolink/SerIo.h"

namespace frontend {
namespace {

// A run that finds the rate begins at the first rate a search tries; one that finds the
// address talks to no radio until it has found one (it sends only probes, to all).
std::int32_t StartingBaudrate(const TRunSettings& settings) {
  // A radio across the network has the rate the line tells (the serial component, unused
  // then, takes a rate it knows).
  if (settings.Icom || !settings.Baudrate) return radiolink::kScanRates.front();
  return *settings.Baudrate;
}
std::int32_t StartingAddress(const TRunSettings& settings) {
  return settings.Address.value_or(radiolink::kBroadcastAddr);
}

icomlan::TIcomAddress IcomAddressOf(const TIcomTarget& target) {
  return {target.User, target.Host, target.Port};
}

// The rate a line across the network is opened with: where the far end owns it (raw
// TCP), the rate -b says it runs at, or 0 (not known) without -b.
std::int32_t NetLineRate(const TRunSettings& settings) {
  if (!settings.Network->Scheme->SetsRate) return settings.Baudrate.value_or(0);
  return StartingBaudrate(settings);
}

// The CI-V link over the serial port, or over the byte line of a network target.
std::unique_ptr<radiolink::TSerIo> MakeLink(const TRunSettings& settings, const TRunOutput& output,
                                            const std::string& password) {
  if (settings.Icom) {
    icomlan::TIcomLineSettings line;
    line.Address = IcomAddressOf(*settings.Icom);
    line.Password = password;
    return std::make_unique<radiolink::TSerIo>(
        std::make_unique<icomlan::TIcomLine>(std::move(line)), StartingAddress(settings),
        output.Routine);
  }
  if (!settings.Network) {
    return std::make_unique<radiolink::TSerIo>(settings.ComPort, StartingAddress(settings),
                                               StartingBaudrate(settings), output.Routine);
  }
  const bool dtr = settings.Lines == serial::rlBoth || settings.Lines == serial::rlDTR;
  const bool rts = settings.Lines == serial::rlBoth || settings.Lines == serial::rlRTS;
  auto line = net::MakeByteLine(NetService(), *settings.Network,
                                radiolink::TLineSettings{NetLineRate(settings), dtr, rts});
  if (!line) return nullptr;
  return std::make_unique<radiolink::TSerIo>(std::move(line), StartingAddress(settings),
                                             output.Routine);
}

// The link's receive events ("In rxdata") go to the routine lines. A radio across the
// network through Icom's protocol comes with its password.
std::unique_ptr<radiolink::TSerIo> CreateLink(const TRunSettings& settings,
                                              const TRunOutput& output,
                                              const std::string& password) {
  try {
    auto link = MakeLink(settings, output, password);
    if (!link) return nullptr;
    if (settings.DevicePath) link->SetPortName(*settings.DevicePath);
    link->SetRaisedLines(settings.Lines);
    if (settings.Trace) link->SetTrace(&output.Err);
    return link;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void PrintAddress(std::uint8_t address, std::ostream& out) {
  out << "Using adress: " << radiolink::DollarHex(address) << std::endl;
}

TExitStatus StatusOf(radiolink::TSendOutcome outcome) {
  switch (outcome) {
    case radiolink::TSendOutcome::Accepted:
      return TExitStatus::Ok;
    case radiolink::TSendOutcome::Rejected:
      return TExitStatus::Rejected;
    case radiolink::TSendOutcome::BusBusy:
      return TExitStatus::BusBusy;
    case radiolink::TSendOutcome::Timeout:
    // The radio took nothing: to the user that is a radio that does not answer; the
    // write's time-out has been shown on its own.
    case radiolink::TSendOutcome::WriteFailed:
      break;
  }
  return TExitStatus::NoAnswer;
}

// "Error: Setting freq/mode data failed. ..." or "Error: Reading ...": `action` names
// what failed.
void PrintFailure(const char* action, radiolink::TSendOutcome outcome, std::ostream& out,
                  TRunResult& result) {
  std::string line = std::string("Error: ") + action + " freq/mode data failed. ";
  switch (outcome) {
    case radiolink::TSendOutcome::Rejected:
      line += "Rig rejected the command (NG)!";
      break;
    case radiolink::TSendOutcome::BusBusy:
      line += "CI-V bus busy!";
      break;
    case radiolink::TSendOutcome::Accepted:
    case radiolink::TSendOutcome::Timeout:
    case radiolink::TSendOutcome::WriteFailed:
      line += "Timeout! Rig not connected?";
      break;
  }
  ReportError(result, out, line);
}

// What the link sent and was answered, for the result.
void RecordExchanges(const radiolink::TSerIo& link, TRunResult& result) {
  const auto& exchanges = link.Exchanges();
  result.Exchanges.insert(result.Exchanges.end(), exchanges.begin(), exchanges.end());
}

TExitStatus SetFrequencyAndMode(radiolink::TSerIo& link, const TRunSettings& settings,
                                std::ostream& out, TRunResult& result) {
  // A radio that -r:auto found may not take what validation could not check.
  const auto not_carried =
      settings.FreqHz ? FrequencyNotCarried(*settings.FreqHz, radiolink::LowByte(link.Address()))
                      : std::nullopt;
  if (not_carried) {
    ReportError(result, out, "Error: " + *not_carried);
    return TExitStatus::InvalidCommandLine;
  }
  const radiolink::TSendOutcome outcome = link.SetSettings(SetRequestFor(settings));
  RecordExchanges(link, result);
  if (outcome == radiolink::TSendOutcome::Accepted) return TExitStatus::Ok;
  PrintFailure("Setting", outcome, out, result);
  return StatusOf(outcome);
}

// Reads the radio back and prints what it reports; with `compare`, also whether that is
// what the run set.
TExitStatus ReadBack(radiolink::TSerIo& link, const TRunSettings& settings, bool compare,
                     std::ostream& out, TRunResult& result) {
  radiolink::TRigReport report;
  const radiolink::TSendOutcome outcome = link.ReadSettings(DataModeReadFormOf(settings), report);
  RecordExchanges(link, result);
  if (outcome != radiolink::TSendOutcome::Accepted) {
    PrintFailure("Reading", outcome, out, result);
    return StatusOf(outcome);
  }
  result.Report = report;
  out << "Radio reports: " << DescribeRadioReport(report) << std::endl;
  if (!compare || !ReportDiffers(settings, report)) return TExitStatus::Ok;
  ReportError(result, out, "Error: Radio reports other settings!");
  return TExitStatus::VerifyMismatch;
}

// An error box or the trace's first line while the port opens must not run on in the
// Opening line.
bool OpenWithLineOpen(radiolink::TSerIo& link) {
  const vcl::TOpenOutputLine opening_line;
  return link.Open();
}

using TWithRadio = TExitStatus (*)(radiolink::TSerIo&, const TRunSettings&, std::ostream&,
                                   TRunResult&);

// The rate of the Opening line: " @9600 Bd" as given, " @auto Bd" when the run finds it;
// nothing where the run has no rate (raw TCP without -b).
std::string BaudrateText(const TRunSettings& settings) {
  if (settings.Icom) return "";  // the radio's own
  if (settings.Network && !settings.Network->Scheme->SetsRate && !settings.Baudrate) return "";
  return " @" + (settings.Baudrate ? std::to_string(*settings.Baudrate) : "auto") + " Bd";
}

// The line across the network beneath the link, or null on a serial port.
const icomlan::TIcomLine* IcomLineOf(const radiolink::TSerIo& link) {
  return dynamic_cast<const icomlan::TIcomLine*>(link.Line());
}

// Why the port or the line did not open, recorded and shown; the exit status for it.
TExitStatus ReportOpenFailure(const radiolink::TSerIo& link, TRunResult& result,
                              std::ostream& out) {
  result.PortError = link.OpenError();
  if (const icomlan::TIcomLine* line = IcomLineOf(link)) {
    result.PortErrorText = line->LastError().Text;
    ReportError(result, out, "Error: " + line->LastError().Text);
    return line->Outcome() == icomlan::TOutcome::BadLogin ? TExitStatus::LoginRefused
                                                          : TExitStatus::PortNotOpened;
  }
  result.PortErrorText = link.OpenErrorText();
  ReportError(result, out, "Error with COM port, aborting, no data written to radio.");
  return TExitStatus::PortNotOpened;
}

// A line across the network that failed during the run says why, after what the run said.
void ReportLineLost(const radiolink::TSerIo& link, TRunResult& result, std::ostream& out) {
  const icomlan::TIcomLine* line = IcomLineOf(link);
  if (line == nullptr || line->IsOpen() || line->LastError().Code == 0) return;
  ReportError(result, out, "Error: " + line->LastError().Text);
}

// What every run with the port does around its work: the link, the Opening line, and
// "Done." at the end.
TExitStatus WithOpenPort(const TRunSettings& settings, const TRunOutput& output, TRunResult& result,
                         TWithRadio work) {
  std::ostream& out = output.Out;
  TExitStatus status = TExitStatus::PortNotOpened;
  std::string password;
  if (settings.Icom) {
    TPassword found = FindPassword(settings.PasswordFile,
                                   icomlan::IcomAddressText(IcomAddressOf(*settings.Icom)));
    if (!found.Value) {
      ReportError(result, out, found.Error);
      output.Routine << "Done." << std::endl;
      return status;
    }
    password = std::move(*found.Value);
  }
  std::unique_ptr<radiolink::TSerIo> link = CreateLink(settings, output, password);
  if (!link) {
    ReportError(result, out, "*** Error initializing serial IO!");
  } else {
    result.Port = link->PortName();
    result.Baudrate = settings.Baudrate;
    result.Address = settings.Address;
    WarnAboutOtherHolders(settings, output.Err, result);
    // The line stays open while the port opens, so that the user sees what is going on.
    out << "Opening " << link->PortText() << BaudrateText(settings) << "... " << std::flush;
    const bool opened = OpenWithLineOpen(*link);
    result.PortOpened = opened;
    if (opened) {
      out << "Ok" << std::endl;
      status = work(*link, settings, out, result);
      ReportLineLost(*link, result, out);
    } else {
      out << "FAILED!" << std::endl;
      status = ReportOpenFailure(*link, result, out);
    }
    link->Close();
    link.reset();
  }
  output.Routine << "Done." << std::endl;
  return status;
}

// The radio of the run, found first where the run asks for that, and its address.
TExitStatus WithRadio(radiolink::TSerIo& link, const TRunSettings& given, std::ostream& out,
                      TRunResult& result, TWithRadio work) {
  TRunSettings settings = given;
  const TExitStatus found = FindRadioOfRun(link, settings, out, result);
  if (found != TExitStatus::Ok) return found;
  result.Baudrate = settings.Baudrate;
  result.Address = settings.Address;
  PrintAddress(settings.Address.value(), out);  // found, where the run was to find it
  return work(link, settings, out, result);
}

TExitStatus SetAndVerify(radiolink::TSerIo& link, const TRunSettings& settings, std::ostream& out,
                         TRunResult& result) {
  const TExitStatus status = SetFrequencyAndMode(link, settings, out, result);
  if (status != TExitStatus::Ok || !settings.Verify) return status;
  return ReadBack(link, settings, true, out, result);
}

TExitStatus SetRadio(radiolink::TSerIo& link, const TRunSettings& settings, std::ostream& out,
                     TRunResult& result) {
  return WithRadio(link, settings, out, result, SetAndVerify);
}

TExitStatus Query(radiolink::TSerIo& link, const TRunSettings& settings, std::ostream& out,
                  TRunResult& result) {
  return ReadBack(link, settings, false, out, result);
}

TExitStatus QueryRadio(radiolink::TSerIo& link, const TRunSettings& settings, std::ostream& out,
                       TRunResult& result) {
  return WithRadio(link, settings, out, result, Query);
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

TExitStatus ScanAndSave(radiolink::TSerIo& link, const TRunSettings& settings, std::ostream& out,
                        TRunResult& result) {
  const TExitStatus status = ScanForRadios(link, settings, out, result);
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
  const bool through_rigctld = settings.Network && !settings.Network->Scheme->CarriesCiv;
  if (through_rigctld && request.Kind == TRunKind::Set) {
    WarnAboutFrequency(settings, output.Err, result);
  }
  if (through_rigctld && (request.Kind == TRunKind::Set || request.Kind == TRunKind::Query)) {
    return RunThroughRigctld(request, output, result);
  }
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
