#include "frontend/run.h"

#include <iomanip>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "frontend/params.h"
#include "platform/runtime/vcl.h"
#include "radiolink/SerIo.h"

namespace frontend {
namespace {

std::unique_ptr<civ::TSerIo> CreateLink(const RunSettings& settings, std::ostream& out) {
  try {
    return std::make_unique<civ::TSerIo>(settings.ComPort, settings.Address, settings.Baudrate,
                                         out);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void PrintAddress(std::int32_t address, std::ostream& out) {
  out << "Using adress: $" << std::uppercase << std::hex << std::setw(2) << std::setfill('0')
      << address << std::dec << std::setfill(' ') << std::nouppercase << std::endl;
}

const char* FailureLine(civ::TSendOutcome outcome) {
  switch (outcome) {
    case civ::TSendOutcome::Rejected:
      return "Error: Setting freq/mode data failed. Rig rejected the command (NG)!";
    case civ::TSendOutcome::BusBusy:
      return "Error: Setting freq/mode data failed. CI-V bus busy!";
    case civ::TSendOutcome::Accepted:
    case civ::TSendOutcome::Timeout:
    // The radio took nothing: to the user that is a radio that does not answer; the
    // write's time-out has been shown on its own.
    case civ::TSendOutcome::WriteFailed:
      break;
  }
  return "Error: Setting freq/mode data failed. Timeout! Rig not connected?";
}

std::uint8_t LowByte(std::int32_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

void SetFrequencyAndMode(civ::TSerIo& link, const RunSettings& settings, std::ostream& out) {
  if (link.SetFreqMode(SetRequestFor(settings))) return;
  out << FailureLine(link.Outcome()) << std::endl;
}

// An error box while the port opens must not run on in the Opening line.
bool OpenWithLineOpen(civ::TSerIo& link) {
  const vcl::TOpenOutputLine opening_line;
  return link.Open();
}

}  // namespace

civ::TDataModeForm DataModeFormOf(const RunSettings& settings) {
  return settings.Model != nullptr ? settings.Model->DataMode : civ::TDataModeForm::WithFilter;
}

civ::TSetRequest SetRequestFor(const RunSettings& settings) {
  civ::TSetRequest request;
  request.FreqHz = settings.FreqHz;
  request.Mode = LowByte(settings.Mode);
  if (settings.Filter != params::kNoFilter) request.Filter = LowByte(settings.Filter);
  if (settings.DataMode) request.DataMode = DataModeFormOf(settings);
  return request;
}

void RunSequence(const RunSettings& settings, std::ostream& out) {
  std::unique_ptr<civ::TSerIo> link = CreateLink(settings, out);
  if (!link) {
    out << "*** Error initializing serial IO!" << std::endl;
  } else {
    // The line stays open while the port opens, so that the user sees what is going on.
    out << "Opening COM" << settings.ComPort << " @" << settings.Baudrate << " Bd... "
        << std::flush;
    if (OpenWithLineOpen(*link)) {
      out << "Ok" << std::endl;
      PrintAddress(settings.Address, out);
      SetFrequencyAndMode(*link, settings, out);
    } else {
      out << "FAILED!" << std::endl;
      out << "Error with COM port, aborting, no data written to radio." << std::endl;
    }
    link->Close();
    link.reset();
  }
  out << "Done." << std::endl;
}

}  // namespace frontend
