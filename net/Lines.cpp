/*
 * Picks the byte line for a network target by its kind: raw TCP and RFC 2217 targets each get
 * their line, built from the service, the address, the target's text and the settings; a rigctld
 * target gets null.
 */
#include "net/Lines.h"

#include "net/Rfc2217Line.h"
#include "net/StreamLine.h"

namespace net {

std::unique_ptr<radiolink::TByteLine> MakeByteLine(const platform::net::NetService& service,
                                                   const TNetTarget& target,
                                                   const radiolink::TLineSettings& settings) {
  switch (target.Kind()) {
    case TTargetKind::Tcp:
      return std::make_unique<TTcpLine>(service, target.Address, target.Text, settings);
    case TTargetKind::Rfc2217:
      return std::make_unique<TRfc2217Line>(service, target.Address, target.Text, settings);
    case TTargetKind::Rigctld:
      break;
  }
  return nullptr;
}

}  // namespace net
