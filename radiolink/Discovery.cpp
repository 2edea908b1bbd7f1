#include "radiolink/Discovery.h"

#include <algorithm>

#include "platform/baud_rates.h"
#include "radiolink/Notation.h"
#include "radiolink/RigModels.h"

namespace civ {
namespace {

constexpr bool ScansEveryRateOnce() {
  for (std::uint32_t rate : platform::kBaudRates) {
    if (std::count(kScanRates.begin(), kScanRates.end(), static_cast<std::int32_t>(rate)) != 1) {
      return false;
    }
  }
  return kScanRates.size() == platform::kBaudRates.size();
}
static_assert(ScansEveryRateOnce(), "a search tries each rate a COM port takes, once");

bool Contains(const std::vector<std::uint8_t>& addresses, std::uint8_t address) {
  return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

// The answers of both probes, each radio once, in the order of their first answers.
void AddNew(std::vector<std::uint8_t>& addresses, const std::vector<std::uint8_t>& more) {
  for (std::uint8_t address : more) {
    if (!Contains(addresses, address)) addresses.push_back(address);
  }
}

}  // namespace

TRigFrame MakeTransceiverIdProbe() {
  const std::uint8_t sub_command = kSubTransceiverId;
  return MakeFrame(kBroadcastAddr, kControllerAddr, kCmdTransceiverId, std::span(&sub_command, 1));
}

TRigFrame MakeFrequencyProbe() {
  return MakeFrame(kBroadcastAddr, kControllerAddr, kCmdReadFreq);
}

std::vector<std::uint8_t> ProbeRadios(TSerIo& link, std::optional<std::uint8_t> wanted) {
  std::vector<std::uint8_t> found = link.Probe(MakeTransceiverIdProbe());
  const bool enough = wanted ? Contains(found, *wanted) : !found.empty();
  if (!enough) AddNew(found, link.Probe(MakeFrequencyProbe()));
  return found;
}

TRadiosFound FindRadios(TSerIo& link, std::span<const std::int32_t> rates,
                        std::optional<std::uint8_t> wanted) {
  TRadiosFound result;
  for (std::int32_t rate : rates) {
    if (rate != link.Baudrate() && !link.SetBaudrate(rate)) {
      result.PortLost = true;
      return result;
    }
    std::vector<std::uint8_t> found = ProbeRadios(link, wanted);
    if (wanted) {
      if (!Contains(found, *wanted)) continue;
      found = {*wanted};
    }
    if (found.empty()) continue;
    result.Addresses = std::move(found);
    result.Baudrate = rate;
    return result;
  }
  return result;
}

std::string RadioName(std::uint8_t address) {
  std::string names;
  for (const TRigModel* model : RigModelsAt(address)) {
    if (!names.empty()) names += '/';
    names += model->Name;
  }
  if (names.empty()) names = "radio";
  ((names += " (") += DollarHex(address)) += ')';
  return names;
}

}  // namespace civ
