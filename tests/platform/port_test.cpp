// Ports over real pseudo-terminal pairs: the port opens the slave side through a COMn
// environment variable, the test plays the far end on the master side.
#include <dirent.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/win32emu/dcb_termios.h"
#include "platform/posix/win32emu/port_testing.h"
#include "platform/win32.h"
#include "tests/kit/pty_pair.h"
#include "tests/kit/win32_handle.h"
#include "tests/platform/line_dcb.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kPortName = "COM42";  // the pseudo-terminal of PtyPort
constexpr auto kDeadline = 5s;              // the longest any wait in these tests may take

// Opens with no sharing and FILE_FLAG_OVERLAPPED; the name parameter lets a test try other
// spellings.
HANDLE OpenPort(const char* name = kPortName) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED, nullptr);
}

using PortHandle = testkit::OwnedHandle;
using Overlapped = testkit::OverlappedRecord;

// The outcome of one WaitCommEvent. The error is taken right after the failure, before another
// call can overwrite the thread's last error.
struct WaitOutcome {
  BOOL ok;
  DWORD mask;
  DWORD error;
};

WaitOutcome WaitEvent(HANDLE port) {
  // A sentinel, so an expected mask of 0 proves the call wrote the mask.
  DWORD mask = 0xDEAD;
  // Without an OVERLAPPED the call itself blocks. These tests end such a wait with SetCommMask,
  // and the wait then returns mask 0.
  const BOOL ok = WaitCommEvent(port, &mask, nullptr);
  return {ok, mask, ok ? ERROR_SUCCESS : GetLastError()};
}

// Calls `action` on another thread after `delay`, unless destroyed first. Used to
// release a wait that should block (the test then sees mask 0) and as a watchdog that
// turns a hang into a failed expectation.
class Later {
 public:
  // wait_for returns false only if the delay ran out with cancelled_ still false, and only then
  // does action run.
  Later(std::chrono::milliseconds delay, std::function<void()> action)
      : thread_([this, delay, action = std::move(action)] {
          std::unique_lock lock(mutex_);
          // The action runs while mutex_ is held, so a destructor that starts meanwhile waits for
          // it to finish.
          if (!cancelled_changed_.wait_for(lock, delay, [this] { return cancelled_; })) action();
        }) {}
  // The flag is set under the lock, then notified, then joined. A thread still waiting therefore
  // wakes at once instead of sleeping out the delay.
  ~Later() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    cancelled_changed_.notify_all();
    thread_.join();
  }
  // Copying is deleted because the thread captures this. Returning Later from SetMaskLater works
  // only through guaranteed elision of the prvalue.
  Later(const Later&) = delete;
  Later& operator=(const Later&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cancelled_changed_;
  bool cancelled_ = false;
  // Declared last, so mutex_, the condition variable and the flag exist before the thread starts
  // using them.
  std::thread thread_;
};

Later SetMaskLater(HANDLE port, std::chrono::milliseconds delay, DWORD mask) {
  return Later(delay, [port, mask] { SetCommMask(port, mask); });
}

// Counts every entry, including . and .., so only a comparison between two counts means anything.
std::size_t EntriesIn(const char* directory) {
  std::size_t count = 0;
  DIR* listing = opendir(directory);
  if (listing == nullptr) return 0;
  while (readdir(listing) != nullptr) ++count;
  closedir(listing);
  return count;
}

// The port opens the device side of a pseudo-terminal pair as COM42; the test plays the
// far end.
class PtyPort : public ::testing::Test {
 protected:
  // A synchronous read. The buffer is cut back to the bytes read, so reading nothing gives an
  // empty string.
  std::string ReadPort(HANDLE port, DWORD size = 4096) {
    std::string buffer(size, '\0');
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(port, buffer.data(), size, &read, nullptr));
    buffer.resize(read);
    return buffer;
  }

  // Built fresh for each test, giving it its own pseudo-terminal pair that COM42 reaches.
  testkit::ComPortPty pty_{42};
};

termios DeviceTermios(HANDLE port) {
  termios settings{};
  EXPECT_EQ(tcgetattr(platform::win32emu::PortDescriptorForTest(port), &settings), 0);
  return settings;
}

// Reads the device through the same loader the port uses, so what SetCommState applied can be
// checked.
DCB DeviceDcb(HANDLE port) {
  DCB dcb{};
  EXPECT_TRUE(
      platform::win32emu::ReadDeviceDcb(platform::win32emu::PortDescriptorForTest(port), dcb));
  return dcb;
}

TEST_F(PtyPort, OpensRawAndAppliesLineSettingsToTheDevice) {
  PortHandle port(OpenPort());
  ASSERT_TRUE(port.valid()) << GetLastError();

  // The port must make the device raw when it opens, before any SetCommState call.
  const termios opened = DeviceTermios(port.get());
  EXPECT_EQ(opened.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(opened.c_oflag & OPOST, 0u);
  EXPECT_EQ(opened.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t{CS8});

  // The rates 14400 and 256000 have no speed code of their own, and mark and space parity need
  // CMSPAR.
  const std::vector<DCB> cases = {
      LineDcb(9600, 8, NOPARITY, ONESTOPBIT),
      LineDcb(14400, 7, EVENPARITY, TWOSTOPBITS),
      LineDcb(256000, 8, MARKPARITY, ONESTOPBIT),
      LineDcb(115200, 8, SPACEPARITY, ONESTOPBIT),
  };
  for (DCB dcb : cases) {
    SCOPED_TRACE(dcb.BaudRate);
    ASSERT_TRUE(SetCommState(port.get(), &dcb)) << GetLastError();
    // A pseudo-terminal forces 8 data bits without parity on itself, so only the rate
    // and the stop bits read back here; the translation tables cover the rest.
    const DCB applied = DeviceDcb(port.get());
    EXPECT_EQ(applied.BaudRate, dcb.BaudRate);
    EXPECT_EQ(applied.StopBits, dcb.StopBits);
  }

  DCB dtr_dsr = LineDcb(9600, 8, NOPARITY, ONESTOPBIT);
  dtr_dsr.fOutxDsrFlow = 1;
  dtr_dsr.fDtrControl = DTR_CONTROL_HANDSHAKE;
  // DSR flow together with DTR handshake is still refused, as each one alone is.
  EXPECT_FALSE(SetCommState(port.get(), &dtr_dsr));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

TEST_F(PtyPort, CarriesBytesBothWays) {
  PortHandle port(OpenPort(R"(\\.\com42)"));  // device prefix and any case
  ASSERT_TRUE(port.valid()) << GetLastError();

  Overlapped write;
  // The explicit length keeps the embedded zero byte in the string.
  const std::string frame("\xFE\xFE\x5C\xE0\x05\x00\x50\x19\x14\x00\xFD", 11);
  DWORD written = 0;
  ASSERT_TRUE(
      WriteFile(port.get(), frame.data(), static_cast<DWORD>(frame.size()), &written, write.get()));
  // This small write completes at once: TRUE, the full count, and its event already set.
  EXPECT_EQ(written, frame.size());
  EXPECT_EQ(WaitForSingleObject(write.event(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(pty_.Receive(frame.size()), frame);

  // Nothing there yet: the read completes at once, empty.
  Overlapped read;
  char byte = 0;
  DWORD count = 99;
  ASSERT_TRUE(ReadFile(port.get(), &byte, 1, &count, read.get()));
  EXPECT_EQ(count, 0u);

  // The length 9 includes the trailing zero byte, which must arrive as data. CR and LF must also
  // come through untranslated.
  pty_.Send(std::string("\xFE\xFE\xE0\x5C\xFB\xFD\r\n\x00", 9));
  EXPECT_EQ(ReadPort(port.get()), std::string("\xFE\xFE\xE0\x5C\xFB\xFD\r\n\x00", 9));
  DWORD transferred = 0;
  EXPECT_TRUE(GetOverlappedResult(port.get(), read.get(), &transferred, FALSE));
  // The earlier empty read reports 0 bytes through GetOverlappedResult as well.
  EXPECT_EQ(transferred, 0u);
}

TEST_F(PtyPort, RxCharMarksArrivalsNotUnreadBytes) {
  PortHandle port(OpenPort());
  ASSERT_TRUE(port.valid()) << GetLastError();
  ASSERT_TRUE(SetCommMask(port.get(), EV_RXCHAR));
  // Destroyed at the end of the test. If a wait hangs, it clears the mask after kDeadline, so the
  // wait returns and an expectation fails instead of the test hanging.
  const Later watchdog = SetMaskLater(port.get(), kDeadline, 0);

  pty_.Send("ab");
  WaitOutcome outcome = WaitEvent(port.get());
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.mask, EV_RXCHAR);

  {
    // The bytes are still unread: no new arrival, so the wait blocks until released.
    const Later release = SetMaskLater(port.get(), 100ms, EV_RXCHAR);
    outcome = WaitEvent(port.get());
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.mask, 0u);
  }

  // The send comes 50 ms after the wait starts, so it counts as a new arrival.
  const Later send(50ms, [this] { pty_.Send("c"); });
  outcome = WaitEvent(port.get());
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.mask, EV_RXCHAR);
  EXPECT_EQ(ReadPort(port.get()), "abc");
}

TEST_F(PtyPort, FullInputQueueWaitsForTheReader) {
  PortHandle port(OpenPort());
  ASSERT_TRUE(port.valid()) << GetLastError();
  // 8-byte queues, so the 20 bytes sent below overflow the input queue.
  ASSERT_TRUE(SetupComm(port.get(), 8, 8));
  ASSERT_TRUE(SetCommMask(port.get(), EV_RXCHAR));
  const Later watchdog = SetMaskLater(port.get(), kDeadline, 0);

  const std::string sent = "abcdefghijklmnopqrst";
  pty_.Send(sent);
  EXPECT_EQ(WaitEvent(port.get()).mask, EV_RXCHAR);
  COMSTAT status{};
  ASSERT_TRUE(ClearCommError(port.get(), nullptr, &status));
  EXPECT_EQ(status.cbInQue, sent.size());  // 8 queued, the rest still in the device

  // The queue is full; the wait goes on when a read makes room and more bytes move in.
  std::string first;
  {
    // After 100 ms the reader takes 4 bytes. That frees room, and the wait returns EV_RXCHAR as
    // more bytes move into the queue.
    const Later reader(100ms, [&] { first = ReadPort(port.get(), 4); });
    EXPECT_EQ(WaitEvent(port.get()).mask, EV_RXCHAR);
  }
  EXPECT_EQ(first, "abcd");
  // The rest arrives in order, so no byte was lost while the queue was full.
  EXPECT_EQ(ReadPort(port.get()), sent.substr(4));
}

TEST_F(PtyPort, DeviceLossIsReportedOnceThenTheWaitBlocks) {
  PortHandle port(OpenPort());
  ASSERT_TRUE(port.valid()) << GetLastError();
  ASSERT_TRUE(SetCommMask(port.get(), 0x17D));
  const Later watchdog = SetMaskLater(port.get(), kDeadline, 0);

  pty_.Unplug();  // the far end goes away, as a pulled USB adapter does
  WaitOutcome outcome = WaitEvent(port.get());
  EXPECT_FALSE(outcome.ok);
  // The loss comes back as a failed wait with an error, not as an event bit.
  EXPECT_EQ(outcome.error, ERROR_DEVICE_NOT_CONNECTED);
  {
    const Later release = SetMaskLater(port.get(), 100ms, 0x17D);
    outcome = WaitEvent(port.get());
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.mask, 0u);
  }

  char byte = 0;
  DWORD count = 0;
  // Reads after the loss keep failing with the same error.
  EXPECT_FALSE(ReadFile(port.get(), &byte, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  // Closing after the loss: lowering the lines and closing raise no errors of their own.
  EXPECT_TRUE(PurgeComm(port.get(), PURGE_TXABORT | PURGE_RXABORT));
  EXPECT_TRUE(EscapeCommFunction(port.get(), CLRDTR));
  EXPECT_TRUE(EscapeCommFunction(port.get(), CLRRTS));
  // The raw value is kept so a second close can be tried after the wrapper has closed it.
  HANDLE handle = port.get();
  port.Close();
  EXPECT_FALSE(CloseHandle(handle));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(PtyPort, CloseHandleReleasesTheWaitAndTheDevice) {
  PortHandle port(OpenPort());
  ASSERT_TRUE(port.valid()) << GetLastError();
  ASSERT_TRUE(SetCommMask(port.get(), 0x17D));
  const HANDLE handle = port.get();

  WaitOutcome outcome{};
  // No watchdog here: only the close can end this wait.
  std::thread waiter([&] { outcome = WaitEvent(handle); });
  std::this_thread::sleep_for(50ms);  // let it block; it must end either way
  port.Close();
  waiter.join();
  EXPECT_FALSE(outcome.ok);
  // Either error is accepted because the close may land before the wait starts or during it.
  EXPECT_TRUE(outcome.error == ERROR_OPERATION_ABORTED || outcome.error == ERROR_INVALID_HANDLE)
      << outcome.error;

  // Every call on the closed handle fails cleanly.
  DWORD mask = 0;
  char byte = 0;
  EXPECT_FALSE(WaitCommEvent(handle, &mask, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReadFile(handle, &byte, 1, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetCommMask(handle, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // The lock went with the handle: the port opens again at once.
  PortHandle reopened(OpenPort());
  EXPECT_TRUE(reopened.valid()) << GetLastError();
}

TEST_F(PtyPort, OpenIsExclusive) {
  PortHandle first(OpenPort());
  ASSERT_TRUE(first.valid()) << GetLastError();
  PortHandle second(OpenPort());
  EXPECT_FALSE(second.valid());
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(platform::SystemErrorText(GetLastError()), "Access is denied.");
}

TEST_F(PtyPort, OpenRefusesMissingDevicesAndNonTerminals) {
  struct Case {
    const char* device;
    DWORD error;
  };
  for (const Case& c :
       {Case{"/nonexistent/ttyX", ERROR_FILE_NOT_FOUND}, Case{"/dev/null", ERROR_NOT_SUPPORTED}}) {
    SCOPED_TRACE(c.device);
    // Overwrites COM42 for this test, first with a missing path, then with a device that is not a
    // terminal.
    setenv(kPortName, c.device, 1);
    PortHandle port(OpenPort());
    EXPECT_FALSE(port.valid());
    EXPECT_EQ(GetLastError(), c.error);
  }
  PortHandle not_a_port(OpenPort("LPT1"));
  EXPECT_FALSE(not_a_port.valid());
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(PtyPort, ModemLineCallsSucceedWithoutLines) {
  PortHandle port(OpenPort());
  ASSERT_TRUE(port.valid()) << GetLastError();
  // The pseudo-terminal has no modem lines, yet raising and lowering DTR and RTS succeed, and the
  // status reads 0.
  for (const DWORD function : {SETDTR, SETRTS, CLRDTR, CLRRTS}) {
    EXPECT_TRUE(EscapeCommFunction(port.get(), function)) << function;
  }
  DWORD status = 0xFF;
  EXPECT_TRUE(GetCommModemStatus(port.get(), &status));
  EXPECT_EQ(status, 0u);
  EXPECT_FALSE(EscapeCommFunction(port.get(), 99));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetEvent(port.get()));  // a port is no event
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(PtyPort, QueueCountsAndPurge) {
  PortHandle port(OpenPort());
  ASSERT_TRUE(port.valid()) << GetLastError();
  ASSERT_TRUE(SetCommMask(port.get(), EV_RXCHAR));
  pty_.Send("hello");
  // Waiting for EV_RXCHAR first ensures the bytes have arrived before the counts are read.
  ASSERT_EQ(WaitEvent(port.get()).mask, EV_RXCHAR);

  COMSTAT status{};
  DWORD errors = 0xFF;
  ASSERT_TRUE(ClearCommError(port.get(), &errors, &status));
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(status.cbInQue, 5u);
  EXPECT_EQ(status.cbOutQue, 0u);
  EXPECT_EQ(ReadPort(port.get(), 2), "he");
  ASSERT_TRUE(ClearCommError(port.get(), nullptr, &status));
  EXPECT_EQ(status.cbInQue, 3u);

  // Purging drops the 3 unread bytes, so the next read gives an empty string.
  ASSERT_TRUE(PurgeComm(port.get(), PURGE_RXCLEAR | PURGE_TXCLEAR));
  ASSERT_TRUE(ClearCommError(port.get(), nullptr, &status));
  EXPECT_EQ(status.cbInQue, 0u);
  EXPECT_EQ(ReadPort(port.get()), "");
}

TEST_F(PtyPort, TxEmptyFollowsAWriteOnce) {
  PortHandle port(OpenPort());
  ASSERT_TRUE(port.valid()) << GetLastError();
  ASSERT_TRUE(SetCommMask(port.get(), EV_TXEMPTY));
  const Later watchdog = SetMaskLater(port.get(), kDeadline, 0);

  Overlapped write;
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port.get(), "x", 1, &written, write.get()));
  // EV_TXEMPTY is reported once per write. The second wait has nothing new and ends only when
  // released, with mask 0.
  EXPECT_EQ(WaitEvent(port.get()).mask, EV_TXEMPTY);
  const Later release = SetMaskLater(port.get(), 100ms, EV_TXEMPTY);
  EXPECT_EQ(WaitEvent(port.get()).mask, 0u);
}

// More than a pseudo-terminal buffers, so the write cannot complete at once.
std::string LargeBlock() {
  // The i / 251 term keeps the bytes from repeating every 256. For example, i = 0 gives 0 and i =
  // 256 gives 1, so a lost or shifted chunk changes the data.
  std::string block(1 << 20, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + i / 251);
  return block;
}

TEST_F(PtyPort, LargeWriteCompletesInTheBackground) {
  PortHandle port(OpenPort());
  ASSERT_TRUE(port.valid()) << GetLastError();
  const std::string block = LargeBlock();
  Overlapped write;
  DWORD written = 0;
  ASSERT_FALSE(
      WriteFile(port.get(), block.data(), static_cast<DWORD>(block.size()), &written, write.get()));
  // 1 MiB cannot go out at once, so the write returns FALSE with ERROR_IO_PENDING and carries on
  // in the background.
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);

  COMSTAT status{};
  ASSERT_TRUE(ClearCommError(port.get(), nullptr, &status));
  EXPECT_GT(status.cbOutQue, 0u);

  // Only reading the whole block at the far end lets the pending write finish.
  EXPECT_EQ(pty_.Receive(block.size()), block);
  ASSERT_EQ(WaitForSingleObject(write.event(), 5000), WAIT_OBJECT_0);
  DWORD transferred = 0;
  EXPECT_TRUE(GetOverlappedResult(port.get(), write.get(), &transferred, TRUE));
  EXPECT_EQ(transferred, block.size());
  // InternalHigh in the OVERLAPPED holds the same byte count.
  EXPECT_EQ(write.get()->InternalHigh, block.size());
}

TEST_F(PtyPort, PendingWriteEndsByCancelTimeOutOrClose) {
  PortHandle port(OpenPort());
  ASSERT_TRUE(port.valid()) << GetLastError();
  const std::string block = LargeBlock();
  const auto start_write = [&](Overlapped& write) {
    DWORD written = 0;
    ASSERT_FALSE(WriteFile(port.get(), block.data(), static_cast<DWORD>(block.size()), &written,
                           write.get()));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  };
  DWORD transferred = 0;

  // Nobody reads at the far end: cancelled, the write reports what went out.
  Overlapped cancelled;
  start_write(cancelled);
  DWORD early = 0;
  // With bWait FALSE, a pending operation fails with ERROR_IO_INCOMPLETE instead of blocking.
  EXPECT_FALSE(GetOverlappedResult(port.get(), cancelled.get(), &early, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  ASSERT_TRUE(CancelIoEx(port.get(), cancelled.get()));
  EXPECT_FALSE(GetOverlappedResult(port.get(), cancelled.get(), &transferred, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  EXPECT_LT(transferred, block.size());
  // The write has completed, so a second cancel finds nothing to cancel.
  EXPECT_FALSE(CancelIoEx(port.get(), cancelled.get()));
  EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);

  // The write time-out ends it successfully with fewer bytes, as on Windows.
  COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 100};
  ASSERT_TRUE(SetCommTimeouts(port.get(), &timeouts));
  Overlapped timed_out;
  start_write(timed_out);
  // The far end still does not read, so after 100 ms the write ends with TRUE and only part of the
  // block.
  EXPECT_TRUE(GetOverlappedResult(port.get(), timed_out.get(), &transferred, TRUE));
  EXPECT_LT(transferred, block.size());

  // Closing the port ends a pending write too.
  timeouts.WriteTotalTimeoutConstant = 0;
  ASSERT_TRUE(SetCommTimeouts(port.get(), &timeouts));
  Overlapped closed;
  start_write(closed);
  port.Close();
  // The port handle is gone, so nullptr is passed and the outcome comes from the OVERLAPPED
  // record.
  EXPECT_FALSE(GetOverlappedResult(nullptr, closed.get(), &transferred, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
}

TEST_F(PtyPort, OpenCloseCyclesLeakNothing) {
  const auto cycle = [] {
    PortHandle port(OpenPort());
    ASSERT_TRUE(port.valid()) << GetLastError();
    ASSERT_TRUE(SetCommMask(port.get(), 0x17D));
    Overlapped write;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(port.get(), "x", 1, &written, write.get()));  // starts the helper
  };
  // One cycle runs before counting, so descriptors and threads created once on first use belong to
  // the baseline.
  cycle();
  const std::size_t descriptors = EntriesIn("/proc/self/fd");
  const std::size_t threads = EntriesIn("/proc/self/task");
  for (int i = 0; i < 1000; ++i) {
    cycle();
    // An ASSERT inside the lambda only returns from the lambda, so the loop checks for a fatal
    // failure here.
    if (HasFatalFailure()) return;
    // Draining each byte stops 1000 writes from filling the pseudo-terminal's buffer.
    ASSERT_EQ(pty_.Receive(1), "x");
  }
  // Equal counts mean each open, write and close gave back its descriptors and threads.
  EXPECT_EQ(EntriesIn("/proc/self/fd"), descriptors);
  EXPECT_EQ(EntriesIn("/proc/self/task"), threads);
}

}  // namespace
