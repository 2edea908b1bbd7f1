#include "frontend/run.h"

#include <iostream>
#include <memory>
#include <stdexcept>

#include "frontend/radio_search.h"
#include "frontend/readback.h"
#include "frontend/warnings.h"
#include "platform/runtime/vcl.h"
#include "platform/win32.h"
#include "radiolink/Discovery.h"
#include "radiolink/Notation.h"
#include "radiolink/SerIo.h"

namespace frontend {
namespace {

// A run that finds the rate begins at the first rate a search tries; one that finds the
// address talks to no radio until it has found one (it sends only probes, to all).
std::int32_t StartingBaudrate(const TRunSettings& settings) {
  return settings.Baudrate.value_or(civ::kScanRates.front());
}
std::int32_t StartingAddress(const TRunSettings& settings) {
  return settings.Address.value_or(civ::kBroadcastAddr);
}

std::unique_ptr<civ::TSerIo> CreateLink(const TRunSettings& settings, std::ostream& out,
                                        std::ostream& trace) {
  try {
    auto link = std::make_unique<civ::TSerIo>(settings.ComPort, StartingAddress(settings),
                                              StartingBaudrate(settings), out);
    if (settings.DevicePath) link->SetPortName(*settings.DevicePath);
    link->SetRaisedLines(settings.Lines);
    if (settings.Trace) link->SetTrace(&trace);
    return link;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void PrintAddress(std::uint8_t address, std::ostream& out) {
  out << "Using adress: " << civ::DollarHex(address) << std::endl;
}

TExitStatus StatusOf(civ::TSendOutcome outcome) {
  switch (outcome) {
    case civ::TSendOutcome::Accepted:
      return TExitStatus::Ok;
    case civ::TSendOutcome::Rejected:
      return TExitStatus::Rejected;
    case civ::TSendOutcome::BusBusy:
      return TExitStatus::BusBusy;
    case civ::TSendOutcome::Timeout:
    // The radio took nothing: to the user that is a radio that does not answer; the
    // write's time-out has been shown on its own.
    case civ::TSendOutcome::WriteFailed:
      break;
  }
  return TExitStatus::NoAnswer;
}

// "Error: Setting freq/mode data failed. ..." or "Error: Reading ...": `action` names
// what failed.
void PrintFailure(const char* action, civ::TSendOutcome outcome, std::ostream& out) {
  out << "Error: " << action << " freq/mode data failed. ";
  switch (outcome) {
    case civ::TSendOutcome::Rejected:
      out << "Rig rejected the command (NG)!";
      break;
    case civ::TSendOutcome::BusBusy:
      out << "CI-V bus busy!";
      break;
    case civ::TSendOutcome::Accepted:
    case civ::TSendOutcome::Timeout:
    case civ::TSendOutcome::WriteFailed:
      out << "Timeout! Rig not connected?";
      break;
  }
  out << std::endl;
}

TExitStatus SetFrequencyAndMode(civ::TSerIo& link, const TRunSettings& settings,
                                std::ostream& out) {
  const civ::TSendOutcome outcome = link.SetSettings(SetRequestFor(settings));
  if (outcome == civ::TSendOutcome::Accepted) return TExitStatus::Ok;
  PrintFailure("Setting", outcome, out);
  return StatusOf(outcome);
}

// Reads the radio back and prints what it reports; with `compare`, also whether that is
// what the run set.
TExitStatus ReadBack(civ::TSerIo& link, const TRunSettings& settings, bool compare,
                     std::ostream& out) {
  civ::TRigReport report;
  const civ::TSendOutcome outcome = link.ReadSettings(DataModeReadFormOf(settings), report);
  if (outcome != civ::TSendOutcome::Accepted) {
    PrintFailure("Reading", outcome, out);
    return StatusOf(outcome);
  }
  out << "Radio reports: " << DescribeRadioReport(report) << std::endl;
  if (!compare || !ReportDiffers(settings, report)) return TExitStatus::Ok;
  out << "Error: Radio reports other settings!" << std::endl;
  return TExitStatus::VerifyMismatch;
}

// An error box while the port opens must not run on in the Opening line.
bool OpenWithLineOpen(civ::TSerIo& link) {
  const vcl::TOpenOutputLine opening_line;
  return link.Open();
}

using TWithRadio = TExitStatus (*)(civ::TSerIo&, const TRunSettings&, std::ostream&);

// The rate of the Opening line: as given, or "auto" when the run finds it.
std::string BaudrateText(const TRunSettings& settings) {
  return settings.Baudrate ? std::to_string(*settings.Baudrate) : "auto";
}

// What every run with the port does around its work: the link, the Opening line, and
// "Done." at the end.
TExitStatus WithOpenPort(const TRunSettings& settings, std::ostream& out, std::ostream& trace,
                         TWithRadio work) {
  TExitStatus status = TExitStatus::PortNotOpened;
  std::unique_ptr<civ::TSerIo> link = CreateLink(settings, out, trace);
  if (!link) {
    out << "*** Error initializing serial IO!" << std::endl;
  } else {
    // The line stays open while the port opens, so that the user sees what is going on.
    out << "Opening " << link->PortText() << " @" << BaudrateText(settings) << " Bd... "
        << std::flush;
    if (OpenWithLineOpen(*link)) {
      out << "Ok" << std::endl;
      status = work(*link, settings, out);
    } else {
      out << "FAILED!" << std::endl;
      out << "Error with COM port, aborting, no data written to radio." << std::endl;
    }
    link->Close();
    link.reset();
  }
  out << "Done." << std::endl;
  return status;
}

// The radio of the run, found first where the run asks for that, and its address.
TExitStatus WithRadio(civ::TSerIo& link, const TRunSettings& given, std::ostream& out,
                      TWithRadio work) {
  TRunSettings settings = given;
  const TExitStatus found = FindRadioOfRun(link, settings, out);
  if (found != TExitStatus::Ok) return found;
  PrintAddress(settings.Address.value(), out);  // found, where the run was to find it
  return work(link, settings, out);
}

TExitStatus SetAndVerify(civ::TSerIo& link, const TRunSettings& settings, std::ostream& out) {
  const TExitStatus status = SetFrequencyAndMode(link, settings, out);
  if (status != TExitStatus::Ok || !settings.Verify) return status;
  return ReadBack(link, settings, true, out);
}

TExitStatus SetRadio(civ::TSerIo& link, const TRunSettings& settings, std::ostream& out) {
  return WithRadio(link, settings, out, SetAndVerify);
}

TExitStatus Query(civ::TSerIo& link, const TRunSettings& settings, std::ostream& out) {
  return ReadBack(link, settings, false, out);
}

TExitStatus QueryRadio(civ::TSerIo& link, const TRunSettings& settings, std::ostream& out) {
  return WithRadio(link, settings, out, Query);
}

}  // namespace

TExitStatus RunSequence(const TRunSettings& settings, std::ostream& out, std::ostream& err) {
  if (const auto warning = FrequencyWarning(settings)) err << *warning << std::endl;
  return WithOpenPort(settings, out, err, SetRadio);
}

TExitStatus RunSequence(const TRunSettings& settings, std::ostream& out) {
  return RunSequence(settings, out, std::cerr);
}

TExitStatus RunQuery(const TRunSettings& settings, std::ostream& out, std::ostream& trace) {
  return WithOpenPort(settings, out, trace, QueryRadio);
}

TExitStatus RunScan(const TRunSettings& settings, std::ostream& out, std::ostream& trace) {
  return WithOpenPort(settings, out, trace, ScanForRadios);
}

TExitStatus RunPorts(std::ostream& out) {
  PrintPorts(platform::ListSerialPorts(), out);
  out << "Done." << std::endl;
  return TExitStatus::Ok;
}

TExitStatus Run(const TRunRequest& request, std::ostream& out) {
  const TRunSettings& settings = request.Settings;
  switch (request.Kind) {
    case TRunKind::Ports:
      return RunPorts(out);
    case TRunKind::Scan:
      return RunScan(settings, out, std::cerr);
    case TRunKind::Query:
      return RunQuery(settings, out, std::cerr);
    case TRunKind::Set:
      return RunSequence(settings, out, std::cerr);
    case TRunKind::Usage:
    case TRunKind::Help:
    case TRunKind::Version:
      break;
  }
  return TExitStatus::InvalidCommandLine;  // not a run: the command line's own business
}

}  // namespace frontend
