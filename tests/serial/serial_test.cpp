// The component over pseudo-terminals: opening, line settings, writing, reading, and
// errors as NotifyErrors selects.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/terminal/modem_lines.h"
#include "serial/Serial4.h"
#include "tests/serial/component_fixture.h"

namespace {

using namespace serial;  // the component under test

using serial_test::BoxRecorder;
using serial_test::ComponentTest;
using serial_test::ComPortPty;
using serial_test::CountEntries;
using serial_test::WaitUntil;

using namespace std::chrono_literals;

constexpr const char* kNotFound = "The system cannot find the file specified.";
constexpr const char* kWriteTimedOut = "The semaphore timeout period has expired.";

// ----- opening and line settings

// A pseudo-terminal keeps rate and stop bits but always runs 8 bits without parity, so
// data bits and parity are checked in the record handed to the driver further down.
struct LineCase {
  const char* name;
  int baudrate;
  eStopBits stop_bits;
  speed_t speed;
  bool two_stop_bits;
};

class LineSettings : public ComponentTest, public testing::WithParamInterface<LineCase> {};

TEST_P(LineSettings, AreOnTheDeviceAfterOpen) {
  const LineCase& c = GetParam();
  serial_.SetBaudrate(c.baudrate);
  serial_.SetDataBits(d8bit);
  serial_.SetStopBits(c.stop_bits);
  serial_.SetActive(true);
  ASSERT_TRUE(serial_.Active());

  const termios t = pty_.LineSettings();
  EXPECT_EQ(cfgetospeed(&t), c.speed);
  EXPECT_EQ(cfgetispeed(&t), c.speed);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & PARENB, 0u);
  EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop_bits);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  // Raw: no line editing, echo, signals, translation, flow control or output processing.
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_TRUE(boxes_.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Component, LineSettings,
                         testing::Values(LineCase{"At9600", 9600, st1bit, B9600, false},
                                         LineCase{"At115200", 115200, st1bit, B115200, false},
                                         LineCase{"TwoStopBits", 1200, st2bit, B1200, true}),
                         [](const testing::TestParamInfo<LineCase>& param_info) {
                           return param_info.param.name;
                         });

TEST_F(ComponentTest, TheLineSettingsRecordFollowsTheProperties) {
  const DCB& dcb = serial_.LineSettings();
  serial_.ApplySettings();
  EXPECT_EQ(dcb.DCBlength, 28u);
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 7);  // the defaults: 7 bits, no parity but checking on, 1 stop bit
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.fParity, 1u);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fBinary, 1u);
  EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_DISABLE);
  EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_DISABLE);
  EXPECT_EQ(dcb.XonLim, 341);  // RxQueueSize 1024 / 3
  EXPECT_EQ(dcb.XoffLim, 341);
  EXPECT_EQ(dcb.XonChar, 0x11);
  EXPECT_EQ(dcb.XoffChar, 0x13);
  EXPECT_EQ(dcb.ErrorChar, 0x3F);
  EXPECT_EQ(dcb.fErrorChar, 0u);

  serial_.SetDataBits(d8bit);
  serial_.SetParity(paSpace);
  serial_.SetStopBits(st2bit);
  serial_.SetCheckParity(false);
  serial_.SetRxQueueSize(3000);
  serial_.ApplySettings();
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, SPACEPARITY);
  EXPECT_EQ(dcb.fParity, 0u);
  EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
  EXPECT_EQ(dcb.XonLim, 1000);

  struct FlowCase {
    eFlowControl mode;
    DWORD cts, dsr, dtr, rts, out_x, in_x;
  };
  for (const FlowCase& f :
       {FlowCase{fcNone, 0, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 0, 0},
        FlowCase{fcRTS_CTS, 1, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_HANDSHAKE, 0, 0},
        FlowCase{fcDTR_DSR, 0, 1, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_DISABLE, 0, 0},
        FlowCase{fcXON_XOF, 0, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 1, 1}}) {
    serial_.SetFlowMode(f.mode);
    serial_.ApplySettings();
    EXPECT_EQ(dcb.fOutxCtsFlow, f.cts) << f.mode;
    EXPECT_EQ(dcb.fOutxDsrFlow, f.dsr) << f.mode;
    EXPECT_EQ(dcb.fDtrControl, f.dtr) << f.mode;
    EXPECT_EQ(dcb.fRtsControl, f.rts) << f.mode;
    EXPECT_EQ(dcb.fOutX, f.out_x) << f.mode;
    EXPECT_EQ(dcb.fInX, f.in_x) << f.mode;
  }
}

TEST_F(ComponentTest, KeepsTheRateWhenTheRateIsNotSupported) {
  serial_.SetNotifyErrors(neNone);  // the box comes whatever NotifyErrors says
  serial_.SetBaudrate(9601);
  EXPECT_EQ(serial_.Baudrate(), 9600);
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"Baudrate is not valid"});

  serial_.SetBaudrate(115200);
  EXPECT_EQ(serial_.Baudrate(), 115200);
  EXPECT_EQ(boxes_.texts().size(), 1u);
}

TEST_F(ComponentTest, ChangingASettingOfAnOpenPortReopensIt) {
  const ComPortPty second(2);
  serial_.SetActive(true);
  ASSERT_TRUE(serial_.Active());

  serial_.SetBaudrate(19200);
  EXPECT_TRUE(serial_.Active());
  const termios t = pty_.LineSettings();
  EXPECT_EQ(cfgetospeed(&t), B19200);

  // Reopened on COM2, COM1 is free again.
  serial_.SetPort(2);
  EXPECT_TRUE(serial_.Active());
  serial_.Write("two");
  EXPECT_EQ(second.Receive(3), "two");
  TSerial other(nullptr);
  other.SetActive(true);
  EXPECT_TRUE(other.Active());
  EXPECT_TRUE(boxes_.texts().empty());
}

TEST_F(ComponentTest, ChangingASettingOfAClosedPortLeavesItClosed) {
  serial_.SetBaudrate(19200);
  serial_.SetPort(1);
  serial_.SetRxQueueSize(512);
  EXPECT_FALSE(serial_.Active());
  EXPECT_TRUE(boxes_.texts().empty());
}

TEST_F(ComponentTest, APortInUseFailsToOpen) {
  TSerial holder(nullptr);
  holder.SetActive(true);
  ASSERT_TRUE(holder.Active());

  serial_.SetActive(true);
  EXPECT_FALSE(serial_.Active());
  EXPECT_EQ(serial_.ErrorCode(), 5);
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"Access is denied."});
}

TEST(Component, AMissingPortOrANumberOutsideCom1ToCom255FailsWithOneReport) {
  for (const int port : {7, 0, 256, -1}) {
    const std::string name = "COM" + std::to_string(port);
    setenv(name.c_str(), "/nonexistent/serial-device", 1);
    const BoxRecorder boxes;
    TSerial serial(nullptr);
    serial.SetPort(port);
    EXPECT_EQ(serial.Port(), port);  // kept as given, never turned into another
    serial.SetActive(true);
    EXPECT_FALSE(serial.Active()) << port;
    EXPECT_EQ(serial.ErrorCode(), 2) << port;
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{kNotFound}) << port;
    unsetenv(name.c_str());
  }
}

TEST(Component, APortNameOpensThatDeviceWithWhatAComPortGets) {
  const testkit::PtyPair pty;
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  serial.SetPortName(pty.DevicePath());
  serial.SetActive(true);
  ASSERT_TRUE(serial.Active());
  serial.Write("by path");
  EXPECT_EQ(pty.Receive(7), "by path");

  // Held exclusively, as a COM port is.
  TSerial second(nullptr);
  second.SetPortName(pty.DevicePath());
  second.SetActive(true);
  EXPECT_FALSE(second.Active());

  // A name is a setting like the others: changing it reopens the port on the new device.
  const testkit::PtyPair other;
  serial.SetPortName(other.DevicePath());
  EXPECT_TRUE(serial.Active());
  second.SetActive(true);
  EXPECT_TRUE(second.Active());

  // A device that is missing, or not a terminal, fails as a missing COM port does.
  TSerial missing(nullptr);
  for (const char* name : {"/nonexistent/ttyUSB0", "/dev/null"}) {
    missing.SetPortName(name);
    missing.SetActive(true);
    EXPECT_FALSE(missing.Active()) << name;
  }
  EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Access is denied.", kNotFound,
                                                     "The request is not supported."}));
}

// What the lines are asked to do by an open and a close, for each choice of raised lines.
// A pseudo-terminal has no lines: the requests the component makes of the system are
// what the test can see.
TEST_F(ComponentTest, RaisesOnlyTheChosenLines) {
  using platform::posix::LineRequest;
  using platform::posix::OutputLine;
  constexpr LineRequest kDtrUp{OutputLine::Dtr, true}, kDtrDown{OutputLine::Dtr, false};
  constexpr LineRequest kRtsUp{OutputLine::Rts, true}, kRtsDown{OutputLine::Rts, false};
  // Lowered at once after the open, lowered by the line settings, then raised as chosen;
  // at the close both go down.
  const std::vector<LineRequest> kOpening = {kDtrDown, kRtsDown, kDtrDown, kRtsDown};
  const std::vector<LineRequest> kClosing = {kDtrDown, kRtsDown};
  struct Case {
    eRaisedLines lines;
    std::vector<LineRequest> raised;
  };
  const std::vector<Case> cases = {
      {rlBoth, {kDtrUp, kRtsUp}}, {rlDTR, {kDtrUp}}, {rlRTS, {kRtsUp}}, {rlNone, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    serial_.SetRaisedLines(c.lines);
    EXPECT_EQ(serial_.RaisedLines(), c.lines);
    platform::posix::StartRecordingLineRequests();
    serial_.SetActive(true);
    ASSERT_TRUE(serial_.Active());
    std::vector<LineRequest> expected = kOpening;
    expected.insert(expected.end(), c.raised.begin(), c.raised.end());
    EXPECT_EQ(platform::posix::RecordedLineRequests(), expected);
    serial_.SetActive(false);
    expected.insert(expected.end(), kClosing.begin(), kClosing.end());
    EXPECT_EQ(platform::posix::RecordedLineRequests(), expected);
  }

  // A change of an open port reopens it with the new choice.
  serial_.SetActive(true);
  platform::posix::StartRecordingLineRequests();
  serial_.SetRaisedLines(rlDTR);
  std::vector<LineRequest> expected = kClosing;
  expected.insert(expected.end(), kOpening.begin(), kOpening.end());
  expected.push_back(kDtrUp);
  EXPECT_EQ(platform::posix::RecordedLineRequests(), expected);
}

// ----- writing and reading

TEST_F(ComponentTest, WrittenBytesArriveAtTheDevice) {
  serial_.SetDataBits(d8bit);
  serial_.SetActive(true);
  const std::string frame("\xFE\xFE\x5C\xE0\x05\x00\x50\x19\x14\x00\xFD", 11);
  serial_.Write(frame);
  EXPECT_EQ(pty_.Receive(frame.size()), frame);
  EXPECT_TRUE(serial_.WriteWithin(frame, 1s));
  EXPECT_EQ(pty_.Receive(frame.size()), frame);
  EXPECT_EQ(serial_.TxWaiting(), 0);
  EXPECT_TRUE(boxes_.texts().empty());
}

TEST_F(ComponentTest, AWriteLongerThanTheTransmitQueueIsRefusedWhole) {
  serial_.SetTxQueueSize(16);
  serial_.SetActive(true);

  serial_.Write(std::string(17, 'x'));
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"String too long for Tx buffer"});
  serial_.Write(std::string(16, 'y'));  // exactly the queue size fits
  EXPECT_EQ(pty_.Receive(16), std::string(16, 'y'));

  serial_.SetWaitOnTxFull(false);  // without the wait the length is not looked at
  serial_.Write(std::string(17, 'z'));
  EXPECT_EQ(pty_.Receive(17), std::string(17, 'z'));
  EXPECT_EQ(boxes_.texts().size(), 1u);
}

TEST_F(ComponentTest, AWriteThatTimesOutIsCancelledAndReportedBeforeTheNextOne) {
  serial_.SetWaitOnTxFull(false);
  serial_.SetTimeout(300);
  serial_.SetActive(true);
  // Far more than the pseudo-terminal holds while the device does not read.
  const std::size_t size = 1 << 20;
  serial_.Write(std::string(size, 'x'));

  std::string got;
  std::thread device([&] { got = pty_.ReceiveUntil("END"); });
  serial_.Write("END");
  device.join();
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.substr(got.size() - 3), "END");
  EXPECT_EQ(got.find_first_not_of('x'), got.size() - 3);
  EXPECT_LT(got.size(), size);  // the rest of the first write was dropped
  EXPECT_EQ(serial_.ErrorCode(), 121);
  EXPECT_EQ(boxes_.texts(), std::vector<std::string>{kWriteTimedOut});
}

// A radio that never reads: the line fills up and stays full. Each write ends at its own
// limit, cancelled, with one report of the time-out.
TEST_F(ComponentTest, AWriteToAFullLineEndsAtItsLimitWithOneReport) {
  serial_.SetNotifyErrors(neEvent);
  int reports = 0;
  serial_.OnError = [&](TSerial*) { ++reports; };
  serial_.SetTimeout(400);
  serial_.SetActive(true);
  pty_.FillLine();

  const std::string frame("\xFE\xFE\x5C\xE0\x06\x01\x02\xFD", 8);
  struct Case {
    const char* name;
    std::chrono::milliseconds limit;
    std::function<bool()> write;
  };
  const Case cases[] = {
      {"WriteWithin", 150ms, [&] { return serial_.WriteWithin(frame, 150ms); }},
      {"Write, by Timeout", 400ms,
       [&] {
         serial_.Write(frame);
         return false;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int reports_before = reports;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.write());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, c.limit);
    EXPECT_LT(took, c.limit + 2s);
    EXPECT_EQ(reports, reports_before + 1);
    EXPECT_EQ(serial_.ErrorCode(), 121);
  }
  EXPECT_TRUE(boxes_.texts().empty());
}

TEST_F(ComponentTest, ReadByteTakesWhatArrivedOneByteAtATime) {
  serial_.SetDataBits(d8bit);
  std::vector<std::thread::id> handler_threads;
  std::string received;
  serial_.OnRxData = [&](TSerial* sender) {
    handler_threads.push_back(std::this_thread::get_id());
    const int waiting = sender->RxWaiting();
    std::uint8_t b = 0;
    for (int i = 0; i < waiting; ++i) {
      ASSERT_EQ(sender->ReadByte(b), 1);
      received += static_cast<char>(b);
    }
  };
  serial_.SetActive(true);

  pty_.Send(std::string("\x00\xFEhi\xFD", 5));
  EXPECT_TRUE(WaitUntil([&] { return received.size() >= 5; }));
  EXPECT_EQ(received, std::string("\x00\xFEhi\xFD", 5));
  // Handlers run on the main thread, handed over by the event thread.
  ASSERT_FALSE(handler_threads.empty());
  for (const auto& id : handler_threads) EXPECT_EQ(id, std::this_thread::get_id());

  std::uint8_t b = 0x55;
  EXPECT_EQ(serial_.ReadByte(b), 0);  // nothing left: returns at once
  EXPECT_EQ(b, 0x55);
  EXPECT_EQ(serial_.RxWaiting(), 0);
  EXPECT_TRUE(boxes_.texts().empty());
}

// ----- errors

TEST_F(ComponentTest, OperationsOnAClosedPortReportTheCodeThroughOnError) {
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"Write", [&] { serial_.Write("x"); }},
      {"ReadByte",
       [&] {
         std::uint8_t b = 0;
         EXPECT_EQ(serial_.ReadByte(b), 0);
       }},
      {"SetModemLine", [&] { serial_.SetModemLine(mlDTR, true); }},
  };
  serial_.SetNotifyErrors(neEvent);
  int calls = 0;
  serial_.OnError = [&](TSerial* sender) {
    EXPECT_EQ(sender, &serial_);
    ++calls;
  };
  for (const auto& [name, operation] : operations) {
    calls = 0;
    operation();
    EXPECT_EQ(serial_.ErrorCode(), -1) << name;
    EXPECT_EQ(calls, 1) << name;
  }
  EXPECT_EQ(serial_.RxWaiting(), 0);
  EXPECT_EQ(serial_.TxWaiting(), 0);
  EXPECT_TRUE(boxes_.texts().empty());
}

TEST_F(ComponentTest, ReportErrorUnderDialogShowsTheTextAndLeavesErrorCode) {
  serial_.ReportError(-2);
  serial_.ReportError(-1);
  serial_.ReportError(5);
  EXPECT_EQ(serial_.ErrorCode(), 0);
  EXPECT_EQ(boxes_.texts(),
            (std::vector<std::string>{"String too long for Tx buffer", "The port is not active",
                                      "Access is denied."}));
}

TEST_F(ComponentTest, ReportErrorUnderNoneReportsNothing) {
  serial_.SetNotifyErrors(neNone);
  bool called = false;
  serial_.OnError = [&](TSerial*) { called = true; };
  serial_.ReportError(-1);
  serial_.Write("x");
  EXPECT_EQ(serial_.ErrorCode(), 0);
  EXPECT_FALSE(called);
  EXPECT_TRUE(boxes_.texts().empty());
}

TEST_F(ComponentTest, CheckErrorRecordsTheLastErrorAndIgnoresPendingIo) {
  SetLastError(ERROR_IO_PENDING);
  EXPECT_FALSE(serial_.CheckError());
  EXPECT_EQ(serial_.ErrorCode(), 997);
  EXPECT_TRUE(boxes_.texts().empty());

  SetLastError(ERROR_SUCCESS);  // a failure that left no code still says something
  EXPECT_TRUE(serial_.CheckError());
  ASSERT_EQ(boxes_.texts().size(), 1u);
  EXPECT_FALSE(boxes_.texts()[0].empty());
}

// ----- lifetime

TEST_F(ComponentTest, OpenAndCloseCyclesLeakNoDescriptorOrThread) {
  serial_.SetActive(true);
  serial_.SetActive(false);
  const int descriptors = CountEntries("/proc/self/fd");
  const int threads = CountEntries("/proc/self/task");
  for (int i = 0; i < 1000; ++i) {
    serial_.SetActive(true);
    serial_.SetActive(false);
  }
  EXPECT_EQ(CountEntries("/proc/self/fd"), descriptors);
  EXPECT_EQ(CountEntries("/proc/self/task"), threads);

  for (int i = 0; i < 100; ++i) {
    TSerial cycled(nullptr);
    cycled.SetActive(true);
  }
  EXPECT_EQ(CountEntries("/proc/self/fd"), descriptors);
  // A joined thread can linger in /proc for a moment after it has ended.
  EXPECT_LE(CountEntries("/proc/self/task"), threads + 1);
  EXPECT_TRUE(boxes_.texts().empty());
}

TEST_F(ComponentTest, OwnerDestroysTheComponent) {
  auto owner = std::make_unique<vcl::TComponent>(nullptr);
  auto* serial = new TSerial(owner.get());
  serial->SetActive(true);
  EXPECT_EQ(owner->ComponentCount(), 1);
  owner.reset();  // closes the port and ends the event thread: ASan/TSan watch this
  serial_.SetActive(true);
  EXPECT_TRUE(serial_.Active());
  EXPECT_TRUE(boxes_.texts().empty());
}

}  // namespace
