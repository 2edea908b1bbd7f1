// The modem lines of a terminal device: the outputs DTR and RTS, the inputs CTS, DSR,
// RING and carrier.
//
// A device without modem lines (a pseudo-terminal) answers the line ioctls with ENOTTY
// or EINVAL; for it, raising or lowering a line succeeds without effect and the inputs
// read all off.
#pragma once

#include <vector>

namespace platform::posix {

// ENOTTY or EINVAL from a line ioctl: the device has no modem lines.
bool MeansNoModemLines(int error_number);

// Whether the device of `fd` answers the line ioctls.
bool HasModemLines(int fd);

// The TIOCM_* bits of the lines now into `lines` (0 on a device without lines): 0, or
// the errno of the failed ioctl.
int ReadModemLines(int fd, int& lines);

// The output lines.
enum class OutputLine { Dtr, Rts };

// A request to raise or lower an output line, as made of a device.
struct LineRequest {
  OutputLine line;
  bool on;

  bool operator==(const LineRequest&) const = default;
};

// Raises or lowers `line` of the device `fd`: 0, or the errno of the failed ioctl
// (MeansNoModemLines for a device without lines). Every request is recorded for tests,
// whatever the device makes of it.
int RequestOutputLine(int fd, OutputLine line, bool on);

// For tests of the lines' states, which a pseudo-terminal has no lines to show: records,
// from now on and in order, every request of RequestOutputLine (forgetting those
// recorded before).
void StartRecordingLineRequests();
std::vector<LineRequest> RecordedLineRequests();

}  // namespace platform::posix
