// The pure translation, on the kernel's termios2 (so without the C library's <termios.h>).
#include "platform/posix/win32emu/dcb_termios.h"

#include <asm/termbits.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/baud_rates.h"
#include "tests/platform/line_dcb.h"

namespace platform::win32emu {
namespace {

// Settings as a terminal might have them before we touch it: cooked, echoing, with
// flow control and odd parity.
termios2 CookedSettings() {
  // Zero-initialized first, so every field not set below starts at 0. Each flag set here is one
  // the translation must clear or replace, so a bit read back later proves it was written and not
  // left over.
  termios2 settings{};
  settings.c_iflag = ICRNL | IXON | IXANY | ISTRIP | PARMRK;
  settings.c_oflag = OPOST | ONLCR;
  settings.c_cflag = B38400 | CS7 | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL;
  settings.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 5;
  settings.c_ispeed = 38400;  // the kernel keeps the rate here, whatever the speed code
  settings.c_ospeed = 38400;
  return settings;
}

// One row of the rate table: a rate a DCB may carry, and the speed code expected in the CBAUD bits
// of c_cflag.
struct RateCase {
  DWORD rate;
  tcflag_t code;  // BOTHER when the rate has no speed code of its own
};

TEST(DcbTermios, EveryRateOfAComPort) {
  const std::vector<RateCase> cases = {
      {110, B110},     {300, B300},     {600, B600},       {1200, B1200},    {2400, B2400},
      {4800, B4800},   {9600, B9600},   {14400, BOTHER},   {19200, B19200},  {38400, B38400},
      {56000, BOTHER}, {57600, B57600}, {115200, B115200}, {128000, BOTHER}, {256000, BOTHER},
  };
  // Keeps the table complete: a rate added to kBaudRates without a row here fails this count
  // before any per-rate check runs.
  ASSERT_EQ(cases.size(), platform::kBaudRates.size());
  for (const RateCase& c : cases) {
    EXPECT_TRUE(platform::IsBaudRate(c.rate)) << c.rate;
  }
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.rate);
    termios2 settings = CookedSettings();
    // The start is always the cooked settings at 38400. For every rate but 38400, the checks below
    // prove that c_ospeed, c_ispeed and CBAUD were rewritten. For example, 14400 must replace
    // c_ospeed 38400 and put BOTHER in CBAUD.
    ASSERT_EQ(DcbToTermios(LineDcb(c.rate, 8, NOPARITY, ONESTOPBIT), settings), ERROR_SUCCESS);
    EXPECT_EQ(settings.c_cflag & CBAUD, c.code);
    EXPECT_EQ(settings.c_cflag & CIBAUD, 0u);  // input rate follows output rate
    EXPECT_EQ(settings.c_ospeed, c.rate);
    EXPECT_EQ(settings.c_ispeed, c.rate);
    // With BOTHER in CBAUD, as for 56000, the rate is stored only in c_ospeed and c_ispeed, so the
    // load must take it from there.
    EXPECT_EQ(TermiosToDcb(settings).BaudRate, c.rate);
  }
}

TEST(DcbTermios, StartsFromRawMode) {
  termios2 settings = CookedSettings();
  ASSERT_EQ(DcbToTermios(LineDcb(9600, 8, NOPARITY, ONESTOPBIT), settings), ERROR_SUCCESS);
  // Every cooked local, output and input bit is cleared, including ones the DCB says nothing
  // about.
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(settings.c_iflag & (ICRNL | IXON | IXANY | ISTRIP | PARMRK | INPCK), 0u);
  // With NOPARITY and ONESTOPBIT, only CS8 may remain among these bits. The cooked CRTSCTS must be
  // gone because the DCB asks for no CTS flow.
  EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t{CS8});
  EXPECT_EQ(settings.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
  // VMIN 0 would make an empty non-blocking read return 0, which reads as a hang-up.
  EXPECT_EQ(settings.c_cc[VMIN], 1);
  // The cooked VTIME of 5 must not survive.
  EXPECT_EQ(settings.c_cc[VTIME], 0);
}

// One line setting: a DCB and the bits expected within kCflagBits and kIflagBits after
// translation.
struct LineCase {
  const char* name;
  DCB dcb;
  tcflag_t cflag;  // expected bits among CSIZE, PARENB, PARODD, CMSPAR, CSTOPB, CRTSCTS
  tcflag_t iflag;  // expected bits among INPCK, IXON, IXOFF
};

// The helpers return modified copies, so each row is built in one expression from LineDcb.
DCB WithParityCheck(DCB dcb) {
  dcb.fParity = 1;
  return dcb;
}
// Both fields are set because the refusal test shows that either one alone is rejected.
DCB WithRtsCts(DCB dcb) {
  dcb.fOutxCtsFlow = 1;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  return dcb;
}
DCB WithXonXoff(DCB dcb) {
  dcb.fOutX = 1;
  dcb.fInX = 1;
  return dcb;
}

TEST(DcbTermios, LineSettingsTranslateAndLoadBack) {
  // The masks limit each comparison to the bits a row decides, so bits such as CLOCAL and CREAD
  // cannot fail a row.
  constexpr tcflag_t kCflagBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
  constexpr tcflag_t kIflagBits = INPCK | IXON | IXOFF;
  const std::vector<LineCase> cases = {
      {"8N1", LineDcb(9600, 8, NOPARITY, ONESTOPBIT), CS8, 0},
      {"7N1", LineDcb(9600, 7, NOPARITY, ONESTOPBIT), CS7, 0},
      {"8O1", LineDcb(9600, 8, ODDPARITY, ONESTOPBIT), CS8 | PARENB | PARODD, 0},
      {"8E1", LineDcb(9600, 8, EVENPARITY, ONESTOPBIT), CS8 | PARENB, 0},
      {"8M1", LineDcb(9600, 8, MARKPARITY, ONESTOPBIT), CS8 | PARENB | PARODD | CMSPAR, 0},
      {"8S1", LineDcb(9600, 8, SPACEPARITY, ONESTOPBIT), CS8 | PARENB | CMSPAR, 0},
      {"8N2", LineDcb(9600, 8, NOPARITY, TWOSTOPBITS), CS8 | CSTOPB, 0},
      {"7E2 checked", WithParityCheck(LineDcb(4800, 7, EVENPARITY, TWOSTOPBITS)),
       CS7 | PARENB | CSTOPB, INPCK},
      {"RTS/CTS", WithRtsCts(LineDcb(115200, 8, NOPARITY, ONESTOPBIT)), CS8 | CRTSCTS, 0},
      {"XON/XOFF", WithXonXoff(LineDcb(19200, 8, NOPARITY, ONESTOPBIT)), CS8, IXON | IXOFF},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    termios2 settings = CookedSettings();
    ASSERT_EQ(DcbToTermios(c.dcb, settings), ERROR_SUCCESS);
    // Mark parity sets PARODD together with CMSPAR, while space parity leaves PARODD clear, as the
    // 8M1 and 8S1 rows expect.
    EXPECT_EQ(settings.c_cflag & kCflagBits, c.cflag);
    EXPECT_EQ(settings.c_iflag & kIflagBits, c.iflag);
    // Every row expects the values LineDcb puts in XonChar and XoffChar, even the rows without
    // XON/XOFF flow.
    EXPECT_EQ(settings.c_cc[VSTART], 0x11);
    EXPECT_EQ(settings.c_cc[VSTOP], 0x13);

    // Loading back must restore each DCB field the translation consumed. fParity comes back 1 only
    // in the row that set INPCK.
    const DCB loaded = TermiosToDcb(settings);
    EXPECT_EQ(loaded.BaudRate, c.dcb.BaudRate);
    EXPECT_EQ(loaded.ByteSize, c.dcb.ByteSize);
    EXPECT_EQ(loaded.Parity, c.dcb.Parity);
    EXPECT_EQ(loaded.fParity, c.dcb.fParity);
    EXPECT_EQ(loaded.StopBits, c.dcb.StopBits);
    EXPECT_EQ(loaded.fOutxCtsFlow, c.dcb.fOutxCtsFlow);
    EXPECT_EQ(loaded.fRtsControl, c.dcb.fRtsControl);
    EXPECT_EQ(loaded.fOutX, c.dcb.fOutX);
    EXPECT_EQ(loaded.fInX, c.dcb.fInX);
    EXPECT_EQ(loaded.fBinary, 1u);
  }
}

// One refused setting: a change applied to a plain 8N1 DCB, and the error DcbToTermios must return
// for it.
struct RefusalCase {
  const char* name;
  void (*change)(DCB&);
  DWORD error;
};

// There are two kinds of refusal. ERROR_NOT_SUPPORTED covers valid DCB settings that a terminal
// has no means for. ERROR_INVALID_PARAMETER covers values outside the DCB's ranges.
TEST(DcbTermios, RefusesWhatATerminalCannotDo) {
  const std::vector<RefusalCase> cases = {
      {"DSR output flow", [](DCB& d) { d.fOutxDsrFlow = 1; }, ERROR_NOT_SUPPORTED},
      {"DTR handshake", [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; }, ERROR_NOT_SUPPORTED},
      {"DSR sensitivity", [](DCB& d) { d.fDsrSensitivity = 1; }, ERROR_NOT_SUPPORTED},
      {"RTS toggle", [](DCB& d) { d.fRtsControl = RTS_CONTROL_TOGGLE; }, ERROR_NOT_SUPPORTED},
      {"CTS flow without RTS handshake", [](DCB& d) { d.fOutxCtsFlow = 1; }, ERROR_NOT_SUPPORTED},
      {"RTS handshake without CTS flow", [](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; },
       ERROR_NOT_SUPPORTED},
      {"discard nulls", [](DCB& d) { d.fNull = 1; }, ERROR_NOT_SUPPORTED},
      {"error replacement", [](DCB& d) { d.fErrorChar = 1; }, ERROR_NOT_SUPPORTED},
      {"abort on error", [](DCB& d) { d.fAbortOnError = 1; }, ERROR_NOT_SUPPORTED},
      {"1.5 stop bits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }, ERROR_NOT_SUPPORTED},
      {"stop bits 3", [](DCB& d) { d.StopBits = 3; }, ERROR_INVALID_PARAMETER},
      {"parity 5", [](DCB& d) { d.Parity = 5; }, ERROR_INVALID_PARAMETER},
      {"9 data bits", [](DCB& d) { d.ByteSize = 9; }, ERROR_INVALID_PARAMETER},
      {"4 data bits", [](DCB& d) { d.ByteSize = 4; }, ERROR_INVALID_PARAMETER},
      {"rate 0", [](DCB& d) { d.BaudRate = 0; }, ERROR_INVALID_PARAMETER},
      {"XON equals XOFF",
       [](DCB& d) {
         // XON/XOFF output flow is switched on, so equal start and stop characters become a
         // conflict.
         d.fOutX = 1;
         d.XoffChar = d.XonChar;
       },
       ERROR_INVALID_PARAMETER},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a DCB that translates cleanly, so its one change is the only cause of
    // the error.
    DCB dcb = LineDcb(9600, 8, NOPARITY, ONESTOPBIT);
    c.change(dcb);
    termios2 settings = CookedSettings();
    EXPECT_EQ(DcbToTermios(dcb, settings), c.error);
  }
}

}  // namespace
}  // namespace platform::win32emu
