#include "frontend/run.h"

#include <iomanip>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "platform/runtime/vcl.h"
#include "radiolink/SerIo.h"

namespace frontend {
namespace {

std::unique_ptr<civ::TSerIo> CreateLink(const RunSettings& settings) {
  try {
    return std::make_unique<civ::TSerIo>(settings.ComPort, settings.Address, settings.Baudrate);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void PrintAddress(std::int32_t address) {
  std::cout << "Using adress: $" << std::uppercase << std::hex << std::setw(2) << std::setfill('0')
            << address << std::dec << std::setfill(' ') << std::nouppercase << std::endl;
}

void SetFrequencyAndMode(civ::TSerIo& link, const RunSettings& settings) {
  if (link.SetFreqMode(settings.FreqHz, settings.Mode, settings.Filter)) return;
  if (link.NgReceived()) {
    std::cout << "Error: Setting freq/mode data failed. Rig rejected the command (NG)!"
              << std::endl;
  } else {
    std::cout << "Error: Setting freq/mode data failed. Timeout! Rig not connected?" << std::endl;
  }
}

// An error box while the port opens must not run on in the Opening line.
bool OpenWithLineOpen(civ::TSerIo& link) {
  const vcl::TOpenOutputLine opening_line;
  return link.Open();
}

}  // namespace

void RunSequence(const RunSettings& settings) {
  std::unique_ptr<civ::TSerIo> link = CreateLink(settings);
  if (!link) {
    std::cout << "*** Error initializing serial IO!" << std::endl;
  } else {
    // The line stays open while the port opens, so that the user sees what is going on.
    std::cout << "Opening COM" << settings.ComPort << " @" << settings.Baudrate << " Bd... "
              << std::flush;
    if (OpenWithLineOpen(*link)) {
      std::cout << "Ok" << std::endl;
      PrintAddress(settings.Address);
      SetFrequencyAndMode(*link, settings);
    } else {
      std::cout << "FAILED!" << std::endl;
      std::cout << "Error with COM port, aborting, no data written to radio." << std::endl;
    }
    link->Close();
    link.reset();
  }
  std::cout << "Done." << std::endl;
}

}  // namespace frontend
