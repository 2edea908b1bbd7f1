// The line beneath the CI-V link of a run, made from the run's settings: the one place where
// a form of -c picks its line (a serial port, raw TCP, RFC 2217, Icom's LAN protocol).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frontend/run_request.h"
#include "platform/net/socket.h"
#include "radiolink/ByteLine.h"

namespace frontend {

// The sockets of every run across the network (Winsock started once, for the process).
const platform::net::NetService& NetService();

// The rate a run's link begins at: the rate of -b; the first rate a search tries where the
// run finds it (-b:auto) or the line tells it (icom://, the radio's own).
std::int32_t StartingBaudrate(const TRunSettings& settings);

// The run's line, not opened yet: the serial line of its port (the device -c named, the
// control lines of --lines), or the line of its network target; `password` is the one of
// an icom:// target. Null for a target that is no line beneath the CI-V link (rigctld).
std::unique_ptr<radiolink::TByteLine> MakeLine(const TRunSettings& settings,
                                               const std::string& password);

}  // namespace frontend
