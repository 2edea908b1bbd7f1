// The byte line of a network target that carries CI-V (raw TCP, RFC 2217): the one place
// where a scheme picks its line.
#pragma once

#include <memory>

#include "net/Target.h"
#include "platform/net/socket.h"
#include "radiolink/ByteLine.h"

namespace net {

// Null for a target that is no byte line (rigctld). The line is not opened yet.
std::unique_ptr<radiolink::TByteLine> MakeByteLine(const platform::net::NetService& service,
                                                   const TNetTarget& target,
                                                   const radiolink::TLineSettings& settings);

}  // namespace net
