// The component over pseudo-terminals: opening, line settings, writing, reading, and
// errors as NotifyErrors selects.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <vector>

#include "serial/Serial4.h"
#include "tests/serial/pty_support.h"

namespace {

using serial_test::BoxRecorder;
using serial_test::CountEntries;
using serial_test::Pty;
using serial_test::WaitUntil;

constexpr const char* kNotFound = "The system cannot find the file specified.";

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

class LineSettings : public testing::TestWithParam<LineCase> {};

TEST_P(LineSettings, AreOnTheDeviceAfterOpen) {
  const LineCase& c = GetParam();
  const Pty pty(1);
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  serial.SetBaudrate(c.baudrate);
  serial.SetDataBits(d8bit);
  serial.SetStopBits(c.stop_bits);
  serial.SetActive(true);
  ASSERT_TRUE(serial.Active());

  const termios t = pty.LineSettings();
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
  EXPECT_TRUE(boxes.texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Component, LineSettings,
                         testing::Values(LineCase{"At9600", 9600, st1bit, B9600, false},
                                         LineCase{"At115200", 115200, st1bit, B115200, false},
                                         LineCase{"TwoStopBits", 1200, st2bit, B1200, true}),
                         [](const testing::TestParamInfo<LineCase>& param_info) {
                           return param_info.param.name;
                         });

TEST(Component, TheLineSettingsRecordFollowsTheProperties) {
  TSerial serial(nullptr);
  const DCB& dcb = serial.LineSettings();
  serial.ApplySettings();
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

  serial.SetDataBits(d8bit);
  serial.SetParity(paSpace);
  serial.SetStopBits(st2bit);
  serial.SetCheckParity(false);
  serial.SetRxQueueSize(3000);
  serial.ApplySettings();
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
    serial.SetFlowMode(f.mode);
    serial.ApplySettings();
    EXPECT_EQ(dcb.fOutxCtsFlow, f.cts) << f.mode;
    EXPECT_EQ(dcb.fOutxDsrFlow, f.dsr) << f.mode;
    EXPECT_EQ(dcb.fDtrControl, f.dtr) << f.mode;
    EXPECT_EQ(dcb.fRtsControl, f.rts) << f.mode;
    EXPECT_EQ(dcb.fOutX, f.out_x) << f.mode;
    EXPECT_EQ(dcb.fInX, f.in_x) << f.mode;
  }
}

TEST(Component, KeepsTheRateWhenTheRateIsNotSupported) {
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  serial.SetNotifyErrors(neNone);  // the box comes whatever NotifyErrors says
  serial.SetBaudrate(9601);
  EXPECT_EQ(serial.Baudrate(), 9600);
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Baudrate is not valid"});

  serial.SetBaudrate(115200);
  EXPECT_EQ(serial.Baudrate(), 115200);
  EXPECT_EQ(boxes.texts().size(), 1u);
}

TEST(Component, ChangingASettingOfAnOpenPortReopensIt) {
  const Pty first(1);
  const Pty second(2);
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  serial.SetActive(true);
  ASSERT_TRUE(serial.Active());

  serial.SetBaudrate(19200);
  EXPECT_TRUE(serial.Active());
  const termios t = first.LineSettings();
  EXPECT_EQ(cfgetospeed(&t), B19200);

  // Reopened on COM2, COM1 is free again.
  serial.SetPort(2);
  EXPECT_TRUE(serial.Active());
  serial.Write("two");
  EXPECT_EQ(second.Receive(3), "two");
  TSerial other(nullptr);
  other.SetActive(true);
  EXPECT_TRUE(other.Active());
  EXPECT_TRUE(boxes.texts().empty());
}

TEST(Component, ChangingASettingOfAClosedPortLeavesItClosed) {
  const Pty pty(1);
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  serial.SetBaudrate(19200);
  serial.SetPort(1);
  serial.SetRxQueueSize(512);
  EXPECT_FALSE(serial.Active());
  EXPECT_TRUE(boxes.texts().empty());
}

TEST(Component, APortInUseFailsToOpen) {
  const Pty pty(1);
  const BoxRecorder boxes;
  TSerial holder(nullptr);
  holder.SetActive(true);
  ASSERT_TRUE(holder.Active());

  TSerial second(nullptr);
  second.SetActive(true);
  EXPECT_FALSE(second.Active());
  EXPECT_EQ(second.ErrorCode(), 5);
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Access is denied."});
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

// ----- writing and reading

TEST(Component, WrittenBytesArriveAtTheDevice) {
  const Pty pty(1);
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  serial.SetDataBits(d8bit);
  serial.SetActive(true);
  const std::string frame("\xFE\xFE\x5C\xE0\x05\x00\x50\x19\x14\x00\xFD", 11);
  serial.Write(frame);
  EXPECT_EQ(pty.Receive(frame.size()), frame);
  EXPECT_EQ(serial.TxWaiting(), 0);
  EXPECT_TRUE(boxes.texts().empty());
}

TEST(Component, AWriteLongerThanTheTransmitQueueIsRefusedWhole) {
  const Pty pty(1);
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  serial.SetTxQueueSize(16);
  serial.SetActive(true);

  serial.Write(std::string(17, 'x'));
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"String too long for Tx buffer"});
  serial.Write(std::string(16, 'y'));  // exactly the queue size fits
  EXPECT_EQ(pty.Receive(16), std::string(16, 'y'));

  serial.SetWaitOnTxFull(false);  // without the wait the length is not looked at
  serial.Write(std::string(17, 'z'));
  EXPECT_EQ(pty.Receive(17), std::string(17, 'z'));
  EXPECT_EQ(boxes.texts().size(), 1u);
}

TEST(Component, AWriteThatTimesOutIsCancelledBeforeTheNextOne) {
  const Pty pty(1);
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  serial.SetWaitOnTxFull(false);
  serial.SetTimeout(300);
  serial.SetActive(true);
  // Far more than the pseudo-terminal holds while the device does not read.
  const std::size_t size = 1 << 20;
  serial.Write(std::string(size, 'x'));

  std::string got;
  std::thread device([&] { got = pty.ReceiveUntil("END"); });
  serial.Write("END");
  device.join();
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.substr(got.size() - 3), "END");
  EXPECT_EQ(got.find_first_not_of('x'), got.size() - 3);
  EXPECT_LT(got.size(), size);  // the rest of the first write was dropped
  EXPECT_TRUE(boxes.texts().empty());
}

TEST(Component, ReadByteTakesWhatArrivedOneByteAtATime) {
  const Pty pty(1);
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  serial.SetDataBits(d8bit);
  std::vector<std::thread::id> handler_threads;
  std::string received;
  serial.OnRxData = [&](TSerial* sender) {
    handler_threads.push_back(std::this_thread::get_id());
    const int waiting = sender->RxWaiting();
    std::uint8_t b = 0;
    for (int i = 0; i < waiting; ++i) {
      ASSERT_EQ(sender->ReadByte(b), 1);
      received += static_cast<char>(b);
    }
  };
  serial.SetActive(true);

  pty.Send(std::string("\x00\xFEhi\xFD", 5));
  EXPECT_TRUE(WaitUntil([&] { return received.size() >= 5; }));
  EXPECT_EQ(received, std::string("\x00\xFEhi\xFD", 5));
  // Handlers run on the main thread, handed over by the event thread.
  ASSERT_FALSE(handler_threads.empty());
  for (const auto& id : handler_threads) EXPECT_EQ(id, std::this_thread::get_id());

  std::uint8_t b = 0x55;
  EXPECT_EQ(serial.ReadByte(b), 0);  // nothing left: returns at once
  EXPECT_EQ(b, 0x55);
  EXPECT_EQ(serial.RxWaiting(), 0);
  EXPECT_TRUE(boxes.texts().empty());
}

// ----- errors

TEST(Component, OperationsOnAClosedPortReportTheCodeThroughOnError) {
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"Write", [&] { serial.Write("x"); }},
      {"ReadByte",
       [&] {
         std::uint8_t b = 0;
         EXPECT_EQ(serial.ReadByte(b), 0);
       }},
      {"SetModemLine", [&] { serial.SetModemLine(mlDTR, true); }},
  };
  serial.SetNotifyErrors(neEvent);
  int calls = 0;
  serial.OnError = [&](TSerial* sender) {
    EXPECT_EQ(sender, &serial);
    ++calls;
  };
  for (const auto& [name, operation] : operations) {
    calls = 0;
    operation();
    EXPECT_EQ(serial.ErrorCode(), -1) << name;
    EXPECT_EQ(calls, 1) << name;
  }
  EXPECT_EQ(serial.RxWaiting(), 0);
  EXPECT_EQ(serial.TxWaiting(), 0);
  EXPECT_TRUE(boxes.texts().empty());
}

TEST(Component, ReportErrorUnderDialogShowsTheTextAndLeavesErrorCode) {
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  serial.ReportError(-2);
  serial.ReportError(-1);
  serial.ReportError(5);
  EXPECT_EQ(serial.ErrorCode(), 0);
  EXPECT_EQ(boxes.texts(),
            (std::vector<std::string>{"String too long for Tx buffer", "The port is not active",
                                      "Access is denied."}));
}

TEST(Component, ReportErrorUnderNoneReportsNothing) {
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  serial.SetNotifyErrors(neNone);
  bool called = false;
  serial.OnError = [&](TSerial*) { called = true; };
  serial.ReportError(-1);
  serial.Write("x");
  EXPECT_EQ(serial.ErrorCode(), 0);
  EXPECT_FALSE(called);
  EXPECT_TRUE(boxes.texts().empty());
}

TEST(Component, CheckErrorRecordsTheLastErrorAndIgnoresPendingIo) {
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  SetLastError(ERROR_IO_PENDING);
  EXPECT_FALSE(serial.CheckError());
  EXPECT_EQ(serial.ErrorCode(), 997);
  EXPECT_TRUE(boxes.texts().empty());

  SetLastError(ERROR_SUCCESS);  // a failure that left no code still says something
  EXPECT_TRUE(serial.CheckError());
  ASSERT_EQ(boxes.texts().size(), 1u);
  EXPECT_FALSE(boxes.texts()[0].empty());
}

// ----- lifetime

TEST(Component, OpenAndCloseCyclesLeakNoDescriptorOrThread) {
  const Pty pty(1);
  const BoxRecorder boxes;
  TSerial serial(nullptr);
  serial.SetActive(true);
  serial.SetActive(false);
  const int descriptors = CountEntries("/proc/self/fd");
  const int threads = CountEntries("/proc/self/task");
  for (int i = 0; i < 1000; ++i) {
    serial.SetActive(true);
    serial.SetActive(false);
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
  EXPECT_TRUE(boxes.texts().empty());
}

TEST(Component, OwnerDestroysTheComponent) {
  const Pty pty(1);
  const BoxRecorder boxes;
  auto owner = std::make_unique<vcl::TComponent>(nullptr);
  auto* serial = new TSerial(owner.get());
  serial->SetActive(true);
  EXPECT_EQ(owner->ComponentCount(), 1);
  owner.reset();  // closes the port and ends the event thread: ASan/TSan watch this
  TSerial again(nullptr);
  again.SetActive(true);
  EXPECT_TRUE(again.Active());
  EXPECT_TRUE(boxes.texts().empty());
}

}  // namespace
