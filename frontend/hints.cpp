#include "frontend/hints.h"

#include <algorithm>

#include "frontend/params.h"
#include "platform/win32.h"
#include "radiolink/Notation.h"

namespace frontend {

std::optional<std::string> HintFor(const TCommandLine& command_line,
                                   const std::optional<TRunRequest>& request,
                                   const TRunResult& result) {
  if (result.Status == TExitStatus::Ok) return std::nullopt;
  const bool port_failed = !request || result.PortOpened == false;
  if (const auto meant = params::DevicePathMeant(command_line.PortArg); meant && port_failed) {
    return "a device path starts with /: -c:" + *meant;
  }
  // The hints below name the local ports' tools (--ports, --scan, the group dialout): for a
  // radio across the network they would lead the user astray.
  if (request && request->Settings.Network) return std::nullopt;
  if (result.PortOpened == false) {
    if (result.PortError == ERROR_FILE_NOT_FOUND || result.PortError == ERROR_PATH_NOT_FOUND) {
      return "civset --ports lists the serial ports.";
    }
    if (params::kDevicePaths && result.PortError == ERROR_ACCESS_DENIED) {
      return "the user needs to be in the group dialout (or the port is in use).";
    }
    return std::nullopt;
  }
  const bool searched = request && (!request->Settings.Baudrate || !request->Settings.Address);
  const bool radio_run =
      request && (request->Kind == TRunKind::Set || request->Kind == TRunKind::Query);
  // Not where a frame could not be written: the line, not the radio, failed then.
  const auto went_unanswered = [&](radiolink::TSendOutcome outcome) {
    return std::any_of(
        result.Exchanges.begin(), result.Exchanges.end(),
        [&](const radiolink::TExchange& exchange) { return exchange.Outcome == outcome; });
  };
  const bool radio_silent = went_unanswered(radiolink::TSendOutcome::Timeout) &&
                            !went_unanswered(radiolink::TSendOutcome::WriteFailed);
  if (radio_run && !searched && radio_silent && result.Status == TExitStatus::NoAnswer) {
    return "civset --scan -c:" + radiolink::EscapeControlBytes(result.Port) +
           " finds the radio's rate and address.";
  }
  return std::nullopt;
}

}  // namespace frontend
