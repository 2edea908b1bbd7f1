/*
 * Builds the --json report as an ordered JSON object, so keys come out in the order they are set.
 * JsonReport sets every key for every run and writes null where the request or result holds no
 * value. Helpers turn the asked settings, the radios found, the frames sent and the ports listed
 * into nested objects and arrays. Text from the console goes through Text, which converts it to
 * UTF-8 before it enters the JSON.
 */
#include "frontend/json_report.h"

#include <nlohmann/json.hpp>

#include "frontend/params.h"
#include "platform/win32.h"
#include "radiolink/Codec.h"
#include "radiolink/Modes.h"
#include "radiolink/RigModels.h"

namespace frontend {
namespace {

using Json = nlohmann::ordered_json;

Json Text(const std::string& text) {
  return platform::ConsoleTextToUtf8(text);
}

template <typename T>
Json OrNull(const std::optional<T>& value) {
  // A missing value still gives its key, as null, so every report has the same keys.
  return value ? Json(*value) : Json(nullptr);
}

const char* KindName(TRunKind kind) {
  switch (kind) {
    case TRunKind::Usage:
      return "usage";
    case TRunKind::Help:
      return "help";
    case TRunKind::Version:
      return "version";
    case TRunKind::Ports:
      return "ports";
    case TRunKind::Scan:
      return "scan";
    case TRunKind::Query:
      return "query";
    case TRunKind::Set:
      break;
  }
  // Set, and any value outside the listed ones, gives "set".
  return "set";
}

const char* AnswerName(radiolink::TSendOutcome outcome) {
  switch (outcome) {
    case radiolink::TSendOutcome::Accepted:
      return "ok";
    case radiolink::TSendOutcome::Rejected:
      return "ng";
    case radiolink::TSendOutcome::Timeout:
      return "timeout";
    case radiolink::TSendOutcome::BusBusy:
      return "bus busy";
    case radiolink::TSendOutcome::WriteFailed:
      break;
  }
  // WriteFailed, and any value outside the listed ones, gives "not written".
  return "not written";
}

std::string PortOf(const TRunSettings& s) {
  if (s.Network) return s.Network->Text;
  // The network target's text comes first, then the device path; otherwise the COM number, e.g.
  // ComPort 3 gives "COM3".
  return s.DevicePath ? *s.DevicePath : std::string("COM") + std::to_string(s.ComPort);
}

Json Asked(TRunKind kind, const TRunSettings& s) {
  const bool set = kind == TRunKind::Set;
  Json asked;
  asked["port"] = Text(PortOf(s));
  asked["baud"] = OrNull(s.Baudrate);
  // A scan reports a null address even where the settings carry one.
  asked["address"] = kind == TRunKind::Scan ? Json(nullptr) : OrNull(s.Address);
  asked["model"] = s.Model != nullptr ? Json(std::string(s.Model->Name)) : Json(nullptr);
  // The frequency, mode and filter are reported only for set runs, and the filter only where a
  // mode was asked for.
  asked["frequency_hz"] = set ? OrNull(s.FreqHz) : Json(nullptr);
  asked["mode"] = set && s.Mode ? Json(radiolink::ModeText(*s.Mode, s.DataMode)) : Json(nullptr);
  asked["filter"] = set && s.Mode ? OrNull(s.Filter) : Json(nullptr);
  asked["lines"] = std::string(params::LinesName(s.Lines));
  asked["verify"] = set && s.Verify;
  return asked;
}

Json ModelsAt(std::uint8_t address) {
  Json models = Json::array();
  // Several models can share an address, so this is a list; it is empty where no model has the
  // address.
  for (const radiolink::TRigModel& model : radiolink::RigModels) {
    if (model.Address == address) models.push_back(std::string(model.Name));
  }
  return models;
}

Json Found(const TRunResult& result) {
  Json found = Json::array();
  for (const TRadioFound& radio : result.Found) {
    found.push_back({{"address", radio.Address},
                     {"models", ModelsAt(radio.Address)},
                     {"baud", radio.Baudrate}});
  }
  return found;
}

Json Frames(const TRunResult& result) {
  Json frames = Json::array();
  for (const radiolink::TExchange& exchange : result.Exchanges) {
    // Each frame is written as the hex of its encoded bytes, beside the name of the answer it got.
    frames.push_back({{"sent", radiolink::HexBytes(radiolink::EncodeFrame(exchange.Frame))},
                      {"answer", AnswerName(exchange.Outcome)}});
  }
  return frames;
}

Json Ports(const TRunResult& result) {
  // No list gives null, while an empty list gives an empty array, so the two can be told apart.
  if (!result.Ports) return nullptr;
  Json ports = Json::array();
  for (const TPortListed& port : *result.Ports) {
    ports.push_back({{"name", Text(port.Name)},
                     {"device", port.Device.empty() ? Json(nullptr) : Text(port.Device)},
                     {"can_be_opened", !port.OpenError.has_value()},
                     {"error", port.OpenError ? Text(*port.OpenError) : Json(nullptr)}});
  }
  return ports;
}

Json TextList(const std::vector<std::string>& lines) {
  Json list = Json::array();
  for (const std::string& line : lines) list.push_back(Text(line));
  return list;
}

}  // namespace

std::string JsonReport(TRunKind kind, const std::optional<TRunRequest>& request,
                       const TRunResult& result, std::string_view version) {
  Json report;
  report["version"] = kJsonFormat;
  report["civset"] = std::string(version);
  report["run"] = KindName(kind);
  report["status"] = static_cast<int>(result.Status);
  report["errors"] = TextList(result.Errors);
  report["warnings"] = TextList(result.Warnings);
  report["hint"] = result.Hint ? Text(*result.Hint) : Json(nullptr);
  // Ports runs and runs without a request have no asked settings, so the field is null.
  const bool uses_port = request && kind != TRunKind::Ports;
  report["asked"] = uses_port ? Asked(kind, request->Settings) : Json(nullptr);
  report["port"] = result.Port.empty() ? Json(nullptr) : Text(result.Port);
  report["port_opened"] = OrNull(result.PortOpened);
  report["port_error"] = result.PortErrorText ? Text(*result.PortErrorText) : Json(nullptr);
  report["baud"] = OrNull(result.Baudrate);
  report["address"] = OrNull(result.Address);
  report["found"] = Found(result);
  report["frames"] = Frames(result);
  const std::optional<radiolink::TRigReport>& read = result.Report;
  report["frequency_hz"] = read ? Json(read->FreqHz) : Json(nullptr);
  // The mode text treats a missing data mode as off, while data_mode itself stays null.
  report["mode"] =
      read ? Json(radiolink::ModeText(read->Mode, read->DataMode.value_or(false))) : Json(nullptr);
  report["data_mode"] = read ? OrNull(read->DataMode) : Json(nullptr);
  report["filter"] = read ? OrNull(read->Filter) : Json(nullptr);
  report["ports"] = Ports(result);
  report["saved_to"] = result.SavedTo ? Text(*result.SavedTo) : Json(nullptr);
  // An indent of -1 writes one line; ensure_ascii false keeps non-ASCII as UTF-8. The replace
  // handler puts U+FFFD in place of invalid UTF-8 rather than throwing.
  return report.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace frontend
