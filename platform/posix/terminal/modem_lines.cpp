/*
 * Reads and drives the modem lines of a terminal through the TIOCM ioctls, and keeps a
 * process-wide log of output-line requests for tests. RequestOutputLine records each request
 * before it touches the device, so the log holds it even when the ioctl fails. Recording stays off
 * until StartRecordingLineRequests, which also clears earlier entries.
 */
#include "platform/posix/terminal/modem_lines.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <mutex>

namespace platform::posix {
namespace {

// The requests recorded for tests; recording is off until a test starts it.
struct LineRequestLog {
  std::mutex mutex;
  bool recording = false;
  std::vector<LineRequest> requests;
};

LineRequestLog& RequestLog() {
  // A function-local static is built on first use, with thread-safe setup, whatever the order in
  // which other statics start.
  static LineRequestLog log;
  return log;
}

void Record(LineRequest request) {
  LineRequestLog& log = RequestLog();
  std::lock_guard lock(log.mutex);
  if (log.recording) log.requests.push_back(request);
}

}  // namespace

void StartRecordingLineRequests() {
  LineRequestLog& log = RequestLog();
  std::lock_guard lock(log.mutex);
  log.recording = true;
  log.requests.clear();
}

std::vector<LineRequest> RecordedLineRequests() {
  LineRequestLog& log = RequestLog();
  std::lock_guard lock(log.mutex);
  return log.requests;
}

bool MeansNoModemLines(int error_number) {
  return error_number == ENOTTY || error_number == EINVAL;
}

bool HasModemLines(int fd) {
  int lines = 0;
  // Only ENOTTY or EINVAL means there are no lines; any other failure still counts as a device
  // with lines.
  return ::ioctl(fd, TIOCMGET, &lines) == 0 || !MeansNoModemLines(errno);
}

int ReadModemLines(int fd, int& lines) {
  lines = 0;
  if (::ioctl(fd, TIOCMGET, &lines) == 0) return 0;
  const int error_number = errno;
  lines = 0;
  // A device without lines reads as every line off, with success.
  return MeansNoModemLines(error_number) ? 0 : error_number;
}

int RequestOutputLine(int fd, OutputLine line, bool on) {
  Record({line, on});
  int bits = line == OutputLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
  return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 0 : errno;
}

}  // namespace platform::posix
