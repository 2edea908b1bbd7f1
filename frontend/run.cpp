#include "frontend/run.h"

#include <memory>
#include <ostream>
#include <stdexcept>

#include "frontend/lines.h"
#include "frontend/password.h"
#include "frontend/radio_search.h"
#include "frontend/readback.h"
#include "frontend/rigctld_run.h"
#include "frontend/settings_file.h"
#include "frontend/warnings.h"
#include "icomlan/IcomLine.h"
#include "platform/net/socket.h"
#include "platform/runtime/vcl.h"
#include "platform/win32.h"
#include "radiolink/Discovery.h"
#include "radiolink/Notation.h"
#include "radiolink/RigModels.h"
#include "radiolink/SerIo.h"

namespace frontend {
namespace {

std::int32_t StartingAddress(const TRunSettings& settings) {
  return settings.Address.value_or(radiolink::kBroadcastAddr);
}

// The address of an icom:// target as its password is looked up.
std::string IcomAddressText(const net::TNetTarget& target) {
  return icomlan::IcomAddressText({target.User, target.Address.Host, target.Address.Port});
}

// The CI-V link over the run's line (lines.h). Its receive events ("In rxdata") go to the
// routine lines. A radio across the network through Icom's protocol comes with its
// password.
std::unique_ptr<radiolink::TSerIo> CreateLink(const TRunSettings& settings,
                                              const TRunOutput& output,
                                              const std::string& password) {
  try {
    auto line = MakeLine(settings, password);
    if (!line) return nullptr;
    auto link = std::make_unique<radiolink::TSerIo>(std::move(line), StartingAddress(settings),
                                                    output.Routine);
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
  if (settings.Network && settings.Network->Scheme->TellsRate) return "";  // the radio's own
  if (settings.Network && !settings.Network->Scheme->SetsRate && !settings.Baudrate) return "";
  return " @" + (settings.Baudrate ? std::to_string(*settings.Baudrate) : "auto") + " Bd";
}

// Another program that holds the device open may be talking to the radio too: the user is
// told how to share it, and the run goes on (the other program may be idle).
void WarnAboutOtherHolders(const TRunSettings& settings, std::ostream& err) {
  if (!settings.DevicePath) return;
  for (const platform::PortHolder& holder : platform::OtherHoldersOf(*settings.DevicePath)) {
    err << "Warning: " << radiolink::EscapeControlBytes(*settings.DevicePath) << " is also open in "
        << radiolink::EscapeControlBytes(holder.Program) << " (pid " << holder.Pid
        << "); to share the radio use -c:rigctld://localhost:4532" << std::endl;
  }
}

// Why the port or the line did not open, recorded and shown; the exit status for it. A
// session's failure is said in its own words.
TExitStatus ReportOpenFailure(const radiolink::TSerIo& link, TRunResult& result,
                              std::ostream& out) {
  result.PortError = link.OpenError();
  result.PortErrorText = link.OpenErrorText();
  const radiolink::TLineError& error = link.Line().LastError();
  if (error.Kind == radiolink::TLineFailure::Port) {
    ReportError(result, out, "Error with COM port, aborting, no data written to radio.");
    return TExitStatus::PortNotOpened;
  }
  ReportError(result, out, "Error: " + error.Text);
  return error.Kind == radiolink::TLineFailure::LoginRefused ? TExitStatus::LoginRefused
                                                             : TExitStatus::PortNotOpened;
}

// A session that failed during the run says why, after what the run said.
void ReportLineLost(const radiolink::TSerIo& link, TRunResult& result, std::ostream& out) {
  const radiolink::TByteLine& line = link.Line();
  const radiolink::TLineError& error = line.LastError();
  if (error.Kind == radiolink::TLineFailure::Port || line.IsOpen() || error.Code == 0) return;
  ReportError(result, out, "Error: " + error.Text);
}

// What every run with the port does around its work: the link, the Opening line, and
// "Done." at the end.
TExitStatus WithOpenPort(const TRunSettings& settings, const TRunOutput& output, TRunResult& result,
                         TWithRadio work) {
  std::ostream& out = output.Out;
  TExitStatus status = TExitStatus::PortNotOpened;
  std::string password;
  if (settings.Network && settings.Network->Scheme->TakesUser) {
    TPassword found = FindPassword(settings.PasswordFile, IcomAddressText(*settings.Network));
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
    WarnAboutOtherHolders(settings, output.Err);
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
  if (const auto warning = FrequencyWarning(settings)) output.Err << *warning << std::endl;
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
    if (const auto warning = FrequencyWarning(settings)) output.Err << *warning << std::endl;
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
