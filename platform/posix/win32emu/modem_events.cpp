/*
 * Turns the modem input lines into MS_*_ON status bits and EV_ line events. ModemWatcher runs Run
 * on a HelperThread that blocks in TIOCMIWAIT; after each wake it takes a snapshot of the lines
 * and the interrupt counters, and ModemEvents compares it with the previous one. Any nonzero
 * result goes to the sink given at construction.
 */
#include "platform/posix/win32emu/modem_events.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace platform::win32emu {
namespace {

constexpr int kWatchedLines = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR;

ModemSnapshot TakeSnapshot(int fd) {
  ModemSnapshot snapshot;
  // A failed read counts as all lines low.
  if (::ioctl(fd, TIOCMGET, &snapshot.lines) != 0) snapshot.lines = 0;
  serial_icounter_struct counters{};
  // Without TIOCGICOUNT, counted stays false and only line levels that differ give events.
  if (::ioctl(fd, TIOCGICOUNT, &counters) == 0) {
    snapshot.counted = true;
    snapshot.cts = counters.cts;
    snapshot.dsr = counters.dsr;
    snapshot.ring = counters.rng;
    snapshot.carrier = counters.dcd;
  }
  return snapshot;
}

}  // namespace

DWORD ModemStatusFromLines(int lines) {
  DWORD status = 0;
  if ((lines & TIOCM_CTS) != 0) status |= MS_CTS_ON;
  if ((lines & TIOCM_DSR) != 0) status |= MS_DSR_ON;
  if ((lines & TIOCM_RNG) != 0) status |= MS_RING_ON;
  if ((lines & TIOCM_CAR) != 0) status |= MS_RLSD_ON;
  return status;
}

DWORD ModemEvents(const ModemSnapshot& before, const ModemSnapshot& after) {
  const int flipped = before.lines ^ after.lines;
  const bool counted = before.counted && after.counted;
  // Example: CTS pulses high and back low between snapshots, so the levels match, but its counter
  // goes from 5 to 7 and EV_CTS is still reported.
  const auto moved = [&](int line, int count_before, int count_after) {
    return (flipped & line) != 0 || (counted && count_before != count_after);
  };
  DWORD events = 0;
  if (moved(TIOCM_CTS, before.cts, after.cts)) events |= EV_CTS;
  if (moved(TIOCM_DSR, before.dsr, after.dsr)) events |= EV_DSR;
  if (moved(TIOCM_CAR, before.carrier, after.carrier)) events |= EV_RLSD;
  if (moved(TIOCM_RNG, before.ring, after.ring)) events |= EV_RING;
  return events;
}

void ModemWatcher::Start() {
  helper_.Start([this] { Run(); });
}

void ModemWatcher::Run() {
  ModemSnapshot last = TakeSnapshot(fd_);
  while (!helper_.StopRequested()) {
    if (::ioctl(fd_, TIOCMIWAIT, kWatchedLines) != 0) {
      // Stop's signal lands here; the loop then sees StopRequested and returns.
      if (errno == EINTR) continue;
      return;  // the driver cannot wait for line changes, or the device is gone
    }
    const ModemSnapshot now = TakeSnapshot(fd_);
    if (const DWORD events = ModemEvents(last, now)) post_events_(events);
    last = now;
  }
}

}  // namespace platform::win32emu
