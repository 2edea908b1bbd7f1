// The seam between the serial component and the system, checked from both sides: the
// POSIX layer natively, and the Windows API as Wine gives it (the Windows build). One
// table of the behaviours the component relies on, the list written down in
// platform/posix/win32emu/win32_api.h. Each row runs on a freshly opened port with a
// loopback plug on it and holds what each system does; where the systems differ on
// purpose, the row names the difference.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/baud_rates.h"
#include "platform/win32.h"
#include "tests/kit/case_name.h"
#include "tests/kit/win32_handle.h"
#include "tests/platform/line_dcb.h"
#include "tests/seam/seam_line.h"

namespace {

using testkit::PrintTo;  // found for the cases declared here
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 5s;  // the longest any step of a row may take
constexpr DWORD kPatienceMs = 5000;
// A wait for bytes coming back is renewed this often: an arrival just before a wait
// begins may not end that wait, and is found by the next read instead.
constexpr auto kArrivalStep = 100ms;
// A wait that has not ended this long after what should end it goes on.
constexpr auto kStillWaiting = 500ms;
constexpr DWORD kStillWaitingMs = std::chrono::milliseconds(kStillWaiting).count();
// More than the line holds in both directions while the port does not read.
constexpr std::size_t kFloodSize = 1 << 20;

// What a call, or a short sequence of calls, gave: success with a value (an event mask,
// a byte count, ... as the row says), or failure with the calling thread's last error.
struct Outcome {
  bool ok;
  DWORD value;
  bool operator==(const Outcome&) const = default;
};

Outcome Ok(DWORD value = 0) {
  return {true, value};
}
Outcome Error(DWORD code) {
  return {false, code};
}
Outcome LastError() {
  return Error(GetLastError());
}

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << (outcome.ok ? "succeeded with " : "failed with error ") << outcome.value;
}

// An overlapped record with an auto-reset event of its own, as the component uses them.
using Record = testkit::OverlappedRecord;

HANDLE OpenComPort(const char* name) {
  const std::string path = std::string("\\\\.\\") + name;
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED, nullptr);
}

DCB LineSettings(DWORD rate) {
  return LineDcb(rate, 8, NOPARITY, ONESTOPBIT);
}

// The port as the component opens it: overlapped, 9600 Bd 8N1, reads that return at once.
class Port : public testkit::OwnedHandle {
 public:
  Port() : OwnedHandle(OpenComPort(seam::kLoopbackPort)) {
    if (!valid()) return;
    SetupComm(get(), 1024, 1024);
    DCB dcb = LineSettings(9600);
    SetCommState(get(), &dcb);
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
    SetCommTimeouts(get(), &timeouts);
    PurgeComm(get(), PURGE_RXCLEAR | PURGE_TXCLEAR);
  }
};

// One WaitCommEvent on a thread of its own, made as the component's event thread makes
// it: the call, and while it is pending, the wait for its record. The outcome's value is
// the event mask.
class EventWait {
 public:
  explicit EventWait(HANDLE port) : port_(port), thread_([this] { Run(); }) {}
  ~EventWait() {
    // A row may leave the wait running (on purpose, or because the row failed): end it by
    // each means there is, so that the program goes on.
    if (!Ended(Clock::now())) {
      CancelIoEx(port_, record_.get());
      SetCommMask(port_, 0);
    }
    thread_.join();
  }
  EventWait(const EventWait&) = delete;
  EventWait& operator=(const EventWait&) = delete;

  OVERLAPPED* record() { return record_.get(); }

  // True once the wait is in progress, false when it ended first or the patience ran out.
  // In progress means that WaitCommEvent has returned ERROR_IO_PENDING; where the call
  // blocks instead (the POSIX layer), that its record shows it pending, which it does
  // only once the wait can be released. (Nothing announces that, so the record is looked
  // at every millisecond.)
  bool Pending() {
    const bool blocks_in_the_call = seam::ThisSystem() == seam::System::kPosixLayer;
    const auto deadline = Clock::now() + kPatience;
    std::unique_lock lock(mutex_);
    while (!returned_pending_ && !outcome_ && Clock::now() < deadline) {
      changed_.wait_for(lock, 1ms);
      DWORD unused = 0;
      if (blocks_in_the_call && !outcome_ &&
          !GetOverlappedResult(port_, record_.get(), &unused, FALSE) &&
          GetLastError() == ERROR_IO_INCOMPLETE) {
        return true;
      }
    }
    return returned_pending_ && !outcome_;
  }

  bool ReturnedPending() {
    std::lock_guard lock(mutex_);
    return returned_pending_;
  }

  // The outcome, when the wait ends within `time`; else WAIT_TIMEOUT: still waiting.
  Outcome ResultWithin(Clock::duration time) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, time, [this] { return outcome_.has_value(); });
    return outcome_.value_or(Error(WAIT_TIMEOUT));
  }

 private:
  void Run() {
    DWORD mask = 0;
    BOOL ok = WaitCommEvent(port_, &mask, record_.get());
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
      {
        std::lock_guard lock(mutex_);
        returned_pending_ = true;
      }
      changed_.notify_all();
      DWORD unused = 0;
      ok = GetOverlappedResult(port_, record_.get(), &unused, TRUE);
    }
    const Outcome outcome = ok ? Ok(mask) : LastError();
    {
      std::lock_guard lock(mutex_);
      outcome_ = outcome;
    }
    changed_.notify_all();
  }

  bool Ended(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [this] { return outcome_.has_value(); });
  }

  const HANDLE port_;
  Record record_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool returned_pending_ = false;   // guarded by mutex_
  std::optional<Outcome> outcome_;  // guarded by mutex_
  std::thread thread_;
};

// Starts a write; returns true when it completed at once.
BOOL StartWrite(HANDLE port, const std::string& bytes, Record& record, DWORD& written) {
  return WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, record.get());
}

// The outcome of a write that StartWrite left pending, once it has ended (value: the
// bytes written).
Outcome FinishWrite(HANDLE port, Record& record) {
  DWORD written = 0;
  if (WaitForSingleObject(record.event(), kPatienceMs) != WAIT_OBJECT_0) {
    CancelIoEx(port, record.get());
    GetOverlappedResult(port, record.get(), &written, TRUE);
    return Error(WAIT_TIMEOUT);
  }
  return GetOverlappedResult(port, record.get(), &written, FALSE) ? Ok(written) : LastError();
}

// WriteFile as the component makes it (value: the bytes written).
Outcome Write(HANDLE port, const std::string& bytes) {
  Record record;
  DWORD written = 0;
  if (StartWrite(port, bytes, record, written)) return Ok(written);
  if (GetLastError() != ERROR_IO_PENDING) return LastError();
  return FinishWrite(port, record);
}

// ReadFile as the component makes it: a read that does not complete at once is waited
// for (value: the bytes read, into `bytes`).
Outcome Read(HANDLE port, std::string& bytes) {
  Record record;
  DWORD count = 0;
  BOOL ok = ReadFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &count, record.get());
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(record.event(), kPatienceMs) != WAIT_OBJECT_0) {
      CancelIoEx(port, record.get());  // the record must outlive the read
      GetOverlappedResult(port, record.get(), &count, TRUE);
      return Error(WAIT_TIMEOUT);
    }
    ok = GetOverlappedResult(port, record.get(), &count, FALSE);
  }
  if (!ok) return LastError();
  bytes.resize(count);
  return Ok(count);
}

std::string ReadQueued(HANDLE port, std::size_t at_most) {
  std::string bytes(at_most, '\0');
  if (!Read(port, bytes).ok) bytes.clear();
  return bytes;
}

// The bytes that came back, until there are `count` or the patience ran out.
std::string ReadBack(HANDLE port, std::size_t count) {
  std::string got;
  const auto deadline = Clock::now() + kPatience;
  for (;;) {
    got += ReadQueued(port, count - got.size());
    if (got.size() >= count || Clock::now() >= deadline) return got;
    SetCommMask(port, EV_RXCHAR);
    EventWait arrival(port);
    arrival.ResultWithin(kArrivalStep);
  }
}

// Sends `bytes` round the plug and waits until they are all in the input queue.
bool SendRound(HANDLE port, const std::string& bytes) {
  if (Write(port, bytes) != Ok(static_cast<DWORD>(bytes.size()))) return false;
  const auto deadline = Clock::now() + kPatience;
  COMSTAT status{};
  while (ClearCommError(port, nullptr, &status) && status.cbInQue < bytes.size() &&
         Clock::now() < deadline) {
    SetCommMask(port, EV_RXCHAR);
    EventWait arrival(port);
    arrival.ResultWithin(kArrivalStep);
  }
  return status.cbInQue == bytes.size();
}

// Starts a wait with `mask`, does `release` once it is in progress, and gives the wait's
// outcome (WAIT_TIMEOUT: still waiting a while later).
template <class Release>
Outcome WaitReleasedBy(HANDLE port, DWORD mask, Release release) {
  if (!SetCommMask(port, mask)) return LastError();
  EventWait wait(port);
  if (!wait.Pending()) return wait.ResultWithin(0s);
  release(wait);
  return wait.ResultWithin(kStillWaiting);
}

// A write far larger than the line holds while nobody reads: ended by `end` (value of a
// success: 1 when fewer bytes went than were given). What did go comes back and is read,
// so that the line is empty again afterwards.
template <class End>
Outcome FloodEndedBy(HANDLE port, End end) {
  const std::string flood(kFloodSize, 'f');
  Record record;
  DWORD written = 0;
  if (StartWrite(port, flood, record, written)) return Ok(0);  // not stalled at all
  if (GetLastError() != ERROR_IO_PENDING) return LastError();
  end(record);
  const Outcome outcome = FinishWrite(port, record);
  DWORD transferred = 0;
  GetOverlappedResult(port, record.get(), &transferred, FALSE);
  const std::string back = ReadBack(port, transferred);
  EXPECT_EQ(back.size(), transferred);
  if (!outcome.ok) return outcome;
  return Ok(outcome.value < flood.size() ? 1 : 0);
}

// ----- the rows

Outcome MissingPort(Port&) {
  const HANDLE handle = OpenComPort(seam::kMissingPort);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  CloseHandle(handle);
  return Ok();
}

Outcome SecondOpen(Port&) {
  const HANDLE second = OpenComPort(seam::kLoopbackPort);
  if (second == INVALID_HANDLE_VALUE) return LastError();
  CloseHandle(second);
  return Ok();
}

Outcome ReopenAfterClose(Port& port) {
  if (!port.Close()) return LastError();
  const HANDLE again = OpenComPort(seam::kLoopbackPort);
  if (again == INVALID_HANDLE_VALUE) return LastError();
  CloseHandle(again);
  return Ok();
}

// Value: the bytes that came back, which must be the ones written.
Outcome WriteThenReadBack(Port& port) {
  const std::string frame("\xFE\xFE\x5C\xE0\x05\x00\x50\x19\x14\x00\xFD", 11);
  const Outcome written = Write(port.get(), frame);
  if (!written.ok) return written;
  const std::string back = ReadBack(port.get(), frame.size());
  EXPECT_EQ(back, frame);
  return Ok(static_cast<DWORD>(back.size()));
}

// Value: 1 when the record's event is set once the write is complete.
Outcome CompletionSignalsTheEvent(Port& port) {
  Record record;
  DWORD written = 0;
  if (!StartWrite(port.get(), "x", record, written) && GetLastError() != ERROR_IO_PENDING) {
    return LastError();
  }
  const bool signalled = WaitForSingleObject(record.event(), kPatienceMs) == WAIT_OBJECT_0;
  ReadBack(port.get(), 1);
  return Ok(signalled ? 1 : 0);
}

// Value: the bytes read.
Outcome ReadWhatArrived(Port& port) {
  if (!SendRound(port.get(), "ab")) return Error(WAIT_TIMEOUT);
  std::string bytes(16, '\0');
  const Outcome outcome = Read(port.get(), bytes);
  EXPECT_EQ(bytes, "ab");
  return outcome;
}

// Value: the bytes read when the read completed at once.
Outcome ReadAtOnce(Port& port) {
  Record record;
  char byte = 0;
  DWORD count = 99;
  if (ReadFile(port.get(), &byte, 1, &count, record.get())) return Ok(count);
  const Outcome outcome = LastError();
  if (outcome.value == ERROR_IO_PENDING) {
    CancelIoEx(port.get(), record.get());  // the record must outlive the read
    GetOverlappedResult(port.get(), record.get(), &count, TRUE);
  }
  return outcome;
}

// Value: the input queue's count.
Outcome QueuedInputIsCounted(Port& port) {
  if (!SendRound(port.get(), "hello")) return Error(WAIT_TIMEOUT);
  COMSTAT status{};
  if (!ClearCommError(port.get(), nullptr, &status)) return LastError();
  ReadBack(port.get(), 5);
  return Ok(status.cbInQue);
}

// Value: the input queue's count after the purge.
Outcome PurgeDropsQueuedInput(Port& port) {
  if (!SendRound(port.get(), "hello")) return Error(WAIT_TIMEOUT);
  if (!PurgeComm(port.get(), PURGE_RXCLEAR)) return LastError();
  COMSTAT status{};
  if (!ClearCommError(port.get(), nullptr, &status)) return LastError();
  return Ok(status.cbInQue);
}

Outcome ArrivalEndsAWait(Port& port) {
  const Outcome outcome =
      WaitReleasedBy(port.get(), EV_RXCHAR, [&](EventWait&) { Write(port.get(), "x"); });
  ReadBack(port.get(), 1);
  return outcome;
}

Outcome NewMaskReleasesAWait(Port& port) {
  return WaitReleasedBy(port.get(), EV_RXCHAR,
                        [&](EventWait&) { SetCommMask(port.get(), EV_RXCHAR | EV_CTS); });
}

Outcome EmptyMaskReleasesAWait(Port& port) {
  return WaitReleasedBy(port.get(), EV_RXCHAR, [&](EventWait&) { SetCommMask(port.get(), 0); });
}

Outcome WaitOnAnEmptyMask(Port& port) {
  if (!SetCommMask(port.get(), 0)) return LastError();
  EventWait wait(port.get());
  return wait.ResultWithin(kStillWaiting);
}

// Value: 1 when WaitCommEvent returned ERROR_IO_PENDING for a wait that had to wait.
Outcome PendingWaitReturns(Port& port) {
  if (!SetCommMask(port.get(), EV_RXCHAR)) return LastError();
  EventWait wait(port.get());
  if (!wait.Pending()) return wait.ResultWithin(0s);
  return Ok(wait.ReturnedPending() ? 1 : 0);
}

Outcome CancelEndsAWait(Port& port) {
  return WaitReleasedBy(port.get(), EV_RXCHAR,
                        [&](EventWait& wait) { CancelIoEx(port.get(), wait.record()); });
}

Outcome CancelWithNothingPending(Port& port) {
  Record record;
  if (!CancelIoEx(port.get(), record.get())) return LastError();
  return Ok();
}

// The cancel is made again while the write goes on, as the component makes it: Wine's
// can miss a write that is moving bytes at that moment.
Outcome CancelEndsAStalledWrite(Port& port) {
  return FloodEndedBy(port.get(), [&](Record& record) {
    for (int tries = 0; tries < 10; ++tries) {
      CancelIoEx(port.get(), record.get());
      if (WaitForSingleObject(record.event(), kStillWaitingMs) == WAIT_OBJECT_0) {
        SetEvent(record.event());  // taken here; FinishWrite waits for it
        return;
      }
    }
  });
}

Outcome WriteTimeOutEndsAStalledWrite(Port& port) {
  COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 200};
  if (!SetCommTimeouts(port.get(), &timeouts)) return LastError();
  return FloodEndedBy(port.get(), [](Record&) {});
}

// Value: the modem status.
Outcome ModemStatusOfAPty(Port& port) {
  DWORD status = 0xFFFF;
  if (!GetCommModemStatus(port.get(), &status)) return LastError();
  return Ok(status);
}

Outcome RaiseDtrOnAPty(Port& port) {
  if (!EscapeCommFunction(port.get(), SETDTR)) return LastError();
  return Ok();
}

// Value: how many of the COM port rates the device took.
Outcome EveryComPortRate(Port& port) {
  DWORD taken = 0;
  for (const std::uint32_t rate : platform::kBaudRates) {
    DCB dcb = LineSettings(rate);
    if (SetCommState(port.get(), &dcb)) ++taken;
  }
  return Ok(taken);
}

Outcome DtrHandshake(Port& port) {
  DCB dcb = LineSettings(9600);
  dcb.fOutxDsrFlow = 1;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  if (!SetCommState(port.get(), &dcb)) return LastError();
  return Ok();
}

// ----- the table

struct Behaviour {
  const char* name;
  Outcome (*run)(Port& port);
  Outcome posix_layer;
  Outcome wine;
  // Why the two systems differ here; nothing where they agree.
  const char* difference = nullptr;
};

// The differences, named once.
constexpr const char* kWineSharesPorts = "Wine does not enforce exclusive access";
constexpr const char* kWineReadsStayPending =
    "Wine leaves an overlapped read pending until a byte arrives, whatever the read "
    "time-outs say";
constexpr const char* kPosixWaitsBlock =
    "the POSIX layer's WaitCommEvent blocks in the calling thread, overlapped record or not";
constexpr const char* kWineAbortsReleasedWaits =
    "Wine ends a wait released by SetCommMask with ERROR_OPERATION_ABORTED, not with an "
    "empty event mask";
constexpr const char* kWineWaitsOnAnEmptyMask =
    "Wine takes a wait on an empty mask, which lasts until the mask is set again";
constexpr const char* kWineCannotCancelWaits = "Wine's CancelIoEx does not reach a pending wait";
constexpr const char* kPtyHasNoOutputLines =
    "a pseudo-terminal has no modem lines: the POSIX layer takes a change of DTR or RTS "
    "without effect, Wine refuses it";
constexpr const char* kWineTakesDtrHandshake =
    "a terminal has no DTR/DSR handshake: the POSIX layer refuses it, Wine takes it and does "
    "not do it";

const Behaviour kBehaviours[] = {
    {"AMissingPortIsNotFound", MissingPort, Error(ERROR_FILE_NOT_FOUND),
     Error(ERROR_FILE_NOT_FOUND)},
    {"ASecondOpenIsRefused", SecondOpen, Error(ERROR_ACCESS_DENIED), Ok(), kWineSharesPorts},
    {"ClosingFreesThePortAtOnce", ReopenAfterClose, Ok(), Ok()},
    {"WrittenBytesReachTheLine", WriteThenReadBack, Ok(11), Ok(11)},
    {"ACompletedWriteSignalsItsEvent", CompletionSignalsTheEvent, Ok(1), Ok(1)},
    {"AReadTakesWhatArrived", ReadWhatArrived, Ok(2), Ok(2)},
    {"AReadWithNothingThereCompletesAtOnce", ReadAtOnce, Ok(0), Error(ERROR_IO_PENDING),
     kWineReadsStayPending},
    {"ClearCommErrorCountsQueuedInput", QueuedInputIsCounted, Ok(5), Ok(5)},
    {"PurgeDropsQueuedInput", PurgeDropsQueuedInput, Ok(0), Ok(0)},
    {"AnArrivalEndsAWaitWithRxChar", ArrivalEndsAWait, Ok(EV_RXCHAR), Ok(EV_RXCHAR)},
    {"AWaitThatMustWaitReturnsPending", PendingWaitReturns, Ok(0), Ok(1), kPosixWaitsBlock},
    {"ANewMaskReleasesAWait", NewMaskReleasesAWait, Ok(0), Error(ERROR_OPERATION_ABORTED),
     kWineAbortsReleasedWaits},
    {"AnEmptyMaskReleasesAWait", EmptyMaskReleasesAWait, Ok(0), Error(ERROR_OPERATION_ABORTED),
     kWineAbortsReleasedWaits},
    {"AWaitOnAnEmptyMaskFails", WaitOnAnEmptyMask, Error(ERROR_INVALID_PARAMETER),
     Error(WAIT_TIMEOUT), kWineWaitsOnAnEmptyMask},
    {"CancelIoExEndsAWait", CancelEndsAWait, Error(ERROR_OPERATION_ABORTED), Error(WAIT_TIMEOUT),
     kWineCannotCancelWaits},
    {"CancelIoExWithNothingPendingIsNotFound", CancelWithNothingPending, Error(ERROR_NOT_FOUND),
     Error(ERROR_NOT_FOUND)},
    {"CancelIoExEndsAStalledWrite", CancelEndsAStalledWrite, Error(ERROR_OPERATION_ABORTED),
     Error(ERROR_OPERATION_ABORTED)},
    {"TheWriteTimeOutEndsAStalledWriteShort", WriteTimeOutEndsAStalledWrite, Ok(1), Ok(1)},
    {"APtyReportsItsModemLinesOff", ModemStatusOfAPty, Ok(0), Ok(0)},
    {"RaisingDtrOnAPty", RaiseDtrOnAPty, Ok(), Error(ERROR_NOT_SUPPORTED), kPtyHasNoOutputLines},
    {"EveryComPortRateIsTaken", EveryComPortRate, Ok(platform::kBaudRates.size()),
     Ok(platform::kBaudRates.size())},
    {"DtrHandshake", DtrHandshake, Error(ERROR_NOT_SUPPORTED), Ok(), kWineTakesDtrHandshake},
};

class Seam : public testing::TestWithParam<Behaviour> {};

TEST_P(Seam, HoldsOnThisSystem) {
  const Behaviour& behaviour = GetParam();
  Port port;
  ASSERT_TRUE(port.valid()) << "no loopback plug on " << seam::kLoopbackPort << ": error "
                            << GetLastError();
  const bool posix = seam::ThisSystem() == seam::System::kPosixLayer;
  const Outcome expected = posix ? behaviour.posix_layer : behaviour.wine;
  EXPECT_EQ(behaviour.run(port), expected)
      << (behaviour.difference != nullptr ? behaviour.difference : "the same on both systems");
}

INSTANTIATE_TEST_SUITE_P(Contract, Seam, testing::ValuesIn(kBehaviours), testkit::CaseName());

TEST(SeamTable, EveryDifferenceIsNamedAndEveryNameIsADifference) {
  for (const Behaviour& behaviour : kBehaviours) {
    const bool differ = !(behaviour.posix_layer == behaviour.wine);
    EXPECT_EQ(differ, behaviour.difference != nullptr) << behaviour.name;
  }
}

}  // namespace
