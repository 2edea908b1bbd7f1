/*
 * Builds the byte line beneath the CI-V link from the run's settings. MakeLine gives a serial line
 * without a network target; otherwise it picks a TCP, RFC 2217 or Icom LAN line by the target's
 * kind, or null for rigctld. The starting rate comes from StartingBaudrate, and network lines take
 * their DTR and RTS flags from --lines. NetService is a function-local static, made on the first
 * call and shared by every network line.
 */
#include "frontend/lines.h"

#include "icomlan/IcomLine.h"
#include "net/Rfc2217Line.h"
#include "net/StreamLine.h"
#include "radiolink/Discovery.h"
#include "radiolink/SerialLine.h"

namespace frontend {
namespace {

// The rate a line across the network is opened with: where the far end owns it (raw
// TCP), the rate -b says it runs at, or 0 (not known) without -b.
std::int32_t NetLineRate(const TRunSettings& settings) {
  // A scheme that sets no rate gets -b's rate, or 0 without -b.
  if (!settings.Network->Scheme->SetsRate) return settings.Baudrate.value_or(0);
  return StartingBaudrate(settings);
}

std::unique_ptr<radiolink::TByteLine> SerialLine(const TRunSettings& settings) {
  auto line =
      std::make_unique<radiolink::TSerialLine>(settings.ComPort, StartingBaudrate(settings));
  // A device path replaces the COM number as the port's name.
  if (settings.DevicePath) line->SetPortName(*settings.DevicePath);
  line->SetRaisedLines(settings.Lines);
  return line;
}

std::unique_ptr<radiolink::TByteLine> IcomLine(const net::TNetTarget& target,
                                               const std::string& password) {
  icomlan::TIcomLineSettings line;
  line.Address = {target.User, target.Address.Host, target.Address.Port};
  line.Password = password;
  return std::make_unique<icomlan::TIcomLine>(std::move(line));
}

}  // namespace

const platform::net::NetService& NetService() {
  static const platform::net::NetService service;
  return service;
}

std::int32_t StartingBaudrate(const TRunSettings& settings) {
  const bool told = settings.Network && settings.Network->Scheme->TellsRate;
  // A rate the line reports, or no -b, starts at the first rate the search tries.
  if (told || !settings.Baudrate) return radiolink::kScanRates.front();
  return *settings.Baudrate;
}

std::unique_ptr<radiolink::TByteLine> MakeLine(const TRunSettings& settings,
                                               const std::string& password) {
  if (!settings.Network) return SerialLine(settings);
  const net::TNetTarget& target = *settings.Network;
  // rlBoth raises both lines, rlDTR and rlRTS raise one each, and any other value raises neither.
  const bool dtr = settings.Lines == serial::rlBoth || settings.Lines == serial::rlDTR;
  const bool rts = settings.Lines == serial::rlBoth || settings.Lines == serial::rlRTS;
  const radiolink::TLineSettings line{NetLineRate(settings), dtr, rts};
  switch (target.Kind()) {
    case net::TTargetKind::Tcp:
      return std::make_unique<net::TTcpLine>(NetService(), target.Address, target.Text, line);
    case net::TTargetKind::Rfc2217:
      return std::make_unique<net::TRfc2217Line>(NetService(), target.Address, target.Text, line);
    case net::TTargetKind::Icom:
      return IcomLine(target, password);
    case net::TTargetKind::Rigctld:
      break;
  }
  // Rigctld, and any kind outside the listed ones, gives no line.
  return nullptr;
}

}  // namespace frontend
