// The terminal helpers alone, as civsim uses them, on pseudo-terminals: speed codes, line
// rates, and a device hold. Built on the kernel's termios2, so without <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/baud_rates.h"
#include "platform/posix/terminal/device_hold.h"
#include "platform/posix/terminal/speed_codes.h"
#include "platform/posix/terminal/terminal_settings.h"
#include "platform/posix/terminal/unique_fd.h"

namespace platform::posix {
namespace {

// A pseudo-terminal whose device side may be opened more than once.
class Pty {
 public:
  Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ && ::grantpt(master_.get()) == 0 && ::unlockpt(master_.get()) == 0) {
      path_ = ::ptsname(master_.get());
    }
  }
  bool Ready() const { return !path_.empty(); }
  UniqueFd OpenDevice() const {
    return UniqueFd(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  }

 private:
  UniqueFd master_;
  std::string path_;
};

TEST(SpeedCodes, ComeFromTheCLibrary) {
  EXPECT_EQ(SpeedCodeFor(9600), std::optional<unsigned>(B9600));
  EXPECT_EQ(SpeedCodeFor(230400), std::optional<unsigned>(B230400));  // not a COM port rate
  EXPECT_EQ(SpeedCodeFor(14400), std::nullopt);
  EXPECT_EQ(SpeedCodeFor(15), std::nullopt);  // the value of B38400 is no rate of its own
}

TEST(LineRate, AnyRateTheKernelCanNameOnADevice) {
  Pty pty;
  ASSERT_TRUE(pty.Ready());
  const UniqueFd device = pty.OpenDevice();
  ASSERT_TRUE(device);
  std::vector<std::uint32_t> rates(kBaudRates.begin(), kBaudRates.end());
  rates.push_back(230400);
  for (const std::uint32_t rate : rates) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(SetLineRate(device.get(), rate));
    EXPECT_EQ(LineRateOf(device.get()), rate);
  }
  // Rate 0 would hang the line up: refused, and the line keeps its rate.
  errno = 0;
  EXPECT_FALSE(SetLineRate(device.get(), 0));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(LineRateOf(device.get()), 230400u);

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const UniqueFd reader(pipe_ends[0]);
  const UniqueFd writer(pipe_ends[1]);
  EXPECT_EQ(LineRateOf(reader.get()), std::nullopt);
  EXPECT_FALSE(SetLineRate(reader.get(), 9600));
}

// Errors are errno values: EBUSY for a device held elsewhere, ECANCELED for a change
// after the hold has been given back.
TEST(DeviceHold, HoldsExclusivelyAndGivesTheSettingsBack) {
  Pty pty;
  ASSERT_TRUE(pty.Ready());
  const UniqueFd device = pty.OpenDevice();
  const UniqueFd other = pty.OpenDevice();  // before the hold: TIOCEXCL keeps out non-root
  ASSERT_TRUE(device && other);
  ASSERT_TRUE(SetLineRate(device.get(), 9600));

  int error_number = -1;
  const std::unique_ptr<DeviceHold> hold = DeviceHold::Take(device.get(), error_number);
  ASSERT_NE(hold, nullptr);
  EXPECT_EQ(error_number, 0);
  EXPECT_EQ(DeviceHold::Take(other.get(), error_number), nullptr);
  EXPECT_EQ(error_number, EBUSY);

  termios2 settings{};
  ASSERT_TRUE(ReadTerminalSettings(device.get(), settings));
  MakeRaw(settings);
  ASSERT_TRUE(StoreLineRate(settings, 56000));
  EXPECT_EQ(hold->WriteSettings(settings), 0);
  EXPECT_EQ(LineRateOf(device.get()), 56000u);

  hold->GiveBack();
  EXPECT_EQ(LineRateOf(device.get()), 9600u);
  EXPECT_EQ(hold->WriteSettings(settings), ECANCELED);
  EXPECT_EQ(LineRateOf(device.get()), 9600u);
  EXPECT_NE(DeviceHold::Take(other.get(), error_number), nullptr);  // free again
}

}  // namespace
}  // namespace platform::posix
