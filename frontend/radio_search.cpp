/*
 * Searches an open CI-V link for radios and prints and records what answers. Search chooses which
 * rates to try from the settings. ScanForRadios reports every radio found. FindRadioOfRun settles
 * the single radio of a set or query run and writes its address, model and rate back into the
 * settings it was given.
 */
#include "frontend/radio_search.h"

#include <array>
#include <ostream>
#include <span>

#include "radiolink/Discovery.h"
#include "radiolink/Notation.h"
#include "radiolink/RigModels.h"

namespace frontend {
namespace {

// These are the same words shown for a port that fails to open; here they are used when a search
// loses the port.
const char* const kComPortFailed = "Error with COM port, aborting, no data written to radio.";

// Without the rate where the line's far end owns one that is not known (raw TCP, no -b).
void PrintFound(std::uint8_t address, std::int32_t baudrate, std::ostream& out) {
  out << "Found " << radiolink::RadioName(address);
  if (baudrate > 0) out << " at " << baudrate << " Bd";
  out << std::endl;
}

void PrintAllFound(const radiolink::TRadiosFound& found, std::ostream& out, TRunResult& result) {
  // Every radio found shares the one rate the search found them at, and each is appended to
  // result.Found in the order the search returned them.
  for (std::uint8_t address : found.Addresses) {
    PrintFound(address, found.Baudrate, out);
    result.Found.push_back({address, found.Baudrate});
  }
}

// Every rate, most common first; or the one the link runs at (the rate of -b, as the
// serial component took it).
// A line whose far end owns the rate (raw TCP) has only the one.
bool OneRate(const TRunSettings& settings) {
  return settings.Network && !settings.Network->Scheme->SetsRate;
}

radiolink::TRadiosFound Search(radiolink::TSerIo& link, const TRunSettings& settings,
                               std::optional<std::uint8_t> wanted) {
  // Without -b, on a line that sets its own rate, every rate in kScanRates is tried. Otherwise
  // only the link's current rate is tried, so -b 9600 searches at 9600 alone.
  if (!settings.Baudrate && !OneRate(settings))
    return radiolink::FindRadios(link, radiolink::kScanRates, wanted);
  const std::array<std::int32_t, 1> rate = {link.Baudrate()};
  return radiolink::FindRadios(link, rate, wanted);
}

}  // namespace

void PrintPorts(const std::vector<platform::KnownPort>& ports, std::ostream& out,
                TRunResult& result) {
  if (ports.empty()) out << "No serial ports found." << std::endl;
  // Ports is set to an empty list even when no port exists, so the result holds a listing of none
  // rather than no listing at all.
  result.Ports.emplace();
  for (const platform::KnownPort& port : ports) {
    TPortListed& listed = result.Ports->emplace_back(TPortListed{port.Name, port.Device, {}});
    out << radiolink::EscapeControlBytes(port.Name);
    if (!port.Device.empty()) out << " -> " << radiolink::EscapeControlBytes(port.Device);
    if (port.OpenError == ERROR_SUCCESS) {
      out << ": can be opened" << std::endl;
    } else {
      listed.OpenError = platform::SystemErrorText(port.OpenError);
      out << ": cannot be opened: " << *listed.OpenError << std::endl;
    }
  }
}

TExitStatus ScanForRadios(radiolink::TSerIo& link, const TRunSettings& settings, std::ostream& out,
                          TRunResult& result) {
  const radiolink::TRadiosFound found = Search(link, settings, std::nullopt);
  // A lost port is checked before the empty list, because a search that lost the port has also
  // found nobody.
  if (found.PortLost) {
    ReportError(result, out, kComPortFailed);
    return TExitStatus::PortNotOpened;
  }
  if (found.Addresses.empty()) {
    ReportError(result, out, std::string("No radio found on ") + link.PortText());
    return TExitStatus::NoAnswer;
  }
  result.Baudrate = found.Baudrate;
  PrintAllFound(found, out, result);
  return TExitStatus::Ok;
}

TExitStatus FindRadioOfRun(radiolink::TSerIo& link, TRunSettings& settings, std::ostream& out,
                           TRunResult& result) {
  // There is nothing to find when the address is given and the rate is either given or fixed by
  // the line; the link already talks to that address at that rate.
  if ((settings.Baudrate || OneRate(settings)) && settings.Address) return TExitStatus::Ok;
  // With an address given, only that radio is searched for.
  const radiolink::TRadiosFound found = Search(link, settings, settings.Address);
  if (found.PortLost) {
    ReportError(result, out, kComPortFailed);
    return TExitStatus::PortNotOpened;
  }
  if (found.Addresses.empty()) {
    ReportError(result, out, std::string("Error: No radio answered on ") + link.PortText() + "!");
    return TExitStatus::NoAnswer;
  }
  // Two or more answers cannot settle the run's radio, so they are all listed for the user to pick
  // one with -r.
  if (found.Addresses.size() > 1) {
    ReportError(result, out, "Error: More than one radio answered, give -r!");
    PrintAllFound(found, out, result);
    return TExitStatus::NoAnswer;
  }
  const std::uint8_t address = found.Addresses.front();
  PrintFound(address, found.Baudrate, out);
  result.Found.push_back({address, found.Baudrate});
  settings.Baudrate = found.Baudrate;
  // With an address given, the link already targets it and the settings keep their model; only a
  // found address replaces the address, the model and the link's target.
  if (!settings.Address) {
    settings.Address = address;
    settings.Model = radiolink::FirstRigModelAt(address);
    link.SetAddress(address);
  }
  if (settings.Mode && DataModeUnsupported(settings.DataMode, settings.Model)) {
    ReportError(result, out, "Error: Data mode not supported by this radio!");
    return TExitStatus::InvalidCommandLine;
  }
  return TExitStatus::Ok;
}

}  // namespace frontend
