/*
 * Tests two functions. ModemStatusFromLines turns TIOCM line bits into MS_ status bits, and
 * ModemEvents turns two ModemSnapshot values into an EV_ mask. Only the input lines CTS, DSR, ring
 * and carrier count; DTR and RTS never do.
 */
#include "platform/posix/win32emu/modem_events.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <vector>

namespace platform::win32emu {
namespace {

TEST(Modem, StatusBitsFromLines) {
  EXPECT_EQ(ModemStatusFromLines(0), 0u);
  EXPECT_EQ(
      ModemStatusFromLines(TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR | TIOCM_DTR | TIOCM_RTS),
      MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
  EXPECT_EQ(ModemStatusFromLines(TIOCM_CAR), MS_RLSD_ON);
}

struct EventCase {
  const char* name;
  ModemSnapshot before;
  ModemSnapshot after;
  DWORD events;
};

TEST(Modem, EventsFromSnapshots) {
  const std::vector<EventCase> cases = {
      {"nothing moved", {TIOCM_CTS}, {TIOCM_CTS}, 0},
      {"CTS rose", {0}, {TIOCM_CTS}, EV_CTS},
      {"DSR fell", {TIOCM_DSR}, {0}, EV_DSR},
      {"carrier rose", {0}, {TIOCM_CAR}, EV_RLSD},
      {"ring and CTS", {0}, {TIOCM_RNG | TIOCM_CTS}, EV_RING | EV_CTS},
      {"output lines do not count", {0}, {TIOCM_DTR | TIOCM_RTS}, 0},
      // A ring pulse over before the lines were read again shows in the counter only.
      {"counted ring pulse", {0, true, 0, 0, 4, 0}, {0, true, 0, 0, 6, 0}, EV_RING},
      {"counted DSR and carrier", {0, true, 1, 2, 3, 4}, {0, true, 1, 3, 3, 5}, EV_DSR | EV_RLSD},
      {"counters of one side only", {0, false}, {0, true, 7, 7, 7, 7}, 0},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A counter rise raises its event even when the line bits match: ring counter 4 to 6 gives
    // EV_RING. Counters are compared only when both snapshots have their second field true.
    EXPECT_EQ(ModemEvents(c.before, c.after), c.events);
  }
}

}  // namespace
}  // namespace platform::win32emu
