#include "frontend/radio_search.h"

#include <array>
#include <ostream>
#include <span>

#include "frontend/params.h"
#include "radiolink/Discovery.h"
#include "radiolink/RigModels.h"

namespace frontend {
namespace {

const char* const kComPortFailed = "Error with COM port, aborting, no data written to radio.";

void PrintFound(std::uint8_t address, std::int32_t baudrate, std::ostream& out) {
  out << "Found " << civ::RadioName(address) << " at " << baudrate << " Bd" << std::endl;
}

void PrintAllFound(const civ::TRadiosFound& found, std::ostream& out) {
  for (std::uint8_t address : found.Addresses) PrintFound(address, found.Baudrate, out);
}

// Every rate, most common first; or the one the link runs at (the rate of -b, as the
// serial component took it).
civ::TRadiosFound Search(civ::TSerIo& link, const RunSettings& settings,
                         std::optional<std::uint8_t> wanted) {
  if (FindsBaudrate(settings)) return civ::FindRadios(link, civ::kScanRates, wanted);
  const std::array<std::int32_t, 1> rate = {link.Baudrate()};
  return civ::FindRadios(link, rate, wanted);
}

}  // namespace

bool FindsBaudrate(const RunSettings& settings) {
  return settings.Baudrate == params::kAuto || settings.Baudrate == params::kInvalid;
}

bool FindsAddress(const RunSettings& settings) {
  return settings.Address == params::kAuto;
}

void PrintPorts(const std::vector<platform::KnownPort>& ports, std::ostream& out) {
  if (ports.empty()) out << "No serial ports found." << std::endl;
  for (const platform::KnownPort& port : ports) {
    out << port.Name;
    if (!port.Device.empty()) out << " -> " << port.Device;
    if (port.OpenError == ERROR_SUCCESS) {
      out << ": can be opened" << std::endl;
    } else {
      out << ": cannot be opened: " << platform::SystemErrorText(port.OpenError) << std::endl;
    }
  }
}

TExitStatus RunPorts(const RunSettings& /*settings*/, std::ostream& out) {
  PrintPorts(platform::ListSerialPorts(), out);
  out << "Done." << std::endl;
  return TExitStatus::Ok;
}

TExitStatus ScanForRadios(civ::TSerIo& link, const RunSettings& settings, std::ostream& out) {
  const civ::TRadiosFound found = Search(link, settings, std::nullopt);
  if (found.PortLost) {
    out << kComPortFailed << std::endl;
    return TExitStatus::PortNotOpened;
  }
  if (found.Addresses.empty()) {
    out << "No radio found on " << link.PortText() << std::endl;
    return TExitStatus::NoAnswer;
  }
  PrintAllFound(found, out);
  return TExitStatus::Ok;
}

TExitStatus FindRadioOfRun(civ::TSerIo& link, RunSettings& settings, std::ostream& out) {
  if (!FindsBaudrate(settings) && !FindsAddress(settings)) return TExitStatus::Ok;
  std::optional<std::uint8_t> wanted;
  if (!FindsAddress(settings)) wanted = static_cast<std::uint8_t>(settings.Address);
  const civ::TRadiosFound found = Search(link, settings, wanted);
  if (found.PortLost) {
    out << kComPortFailed << std::endl;
    return TExitStatus::PortNotOpened;
  }
  if (found.Addresses.empty()) {
    out << "Error: No radio answered on " << link.PortText() << "!" << std::endl;
    return TExitStatus::NoAnswer;
  }
  if (found.Addresses.size() > 1) {
    out << "Error: More than one radio answered, give -r!" << std::endl;
    PrintAllFound(found, out);
    return TExitStatus::NoAnswer;
  }
  const std::uint8_t address = found.Addresses.front();
  PrintFound(address, found.Baudrate, out);
  settings.Baudrate = found.Baudrate;
  if (FindsAddress(settings)) {
    settings.Address = address;
    settings.Model = civ::FirstRigModelAt(address);
    link.SetAddress(address);
  }
  if (DataModeUnsupported(settings)) {
    out << "Error: Data mode not supported by this radio!" << std::endl;
    return TExitStatus::InvalidCommandLine;
  }
  return TExitStatus::Ok;
}

}  // namespace frontend
