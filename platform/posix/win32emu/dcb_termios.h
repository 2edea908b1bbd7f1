// Translation between the Win32 line-settings record (DCB) and Linux terminal settings.
//
// Each line setting is a small value type: built from the DCB fields it covers, stored
// into terminal settings (Store, which refuses what the terminal cannot do with a Win32
// error code), loaded back from them (Load) and written into a DCB (Fill). The settings
// are the kernel's struct termios2, as in terminal_settings.h: a source that builds one
// includes <asm/termbits.h> and not <termios.h>.
//
// Everything here is pure except ReadDeviceDcb/WriteDeviceDcb.
#pragma once

#include "platform/posix/terminal/device_hold.h"
#include "platform/posix/terminal/terminal_settings.h"
#include "platform/posix/win32emu/win32_api.h"

namespace platform::win32emu {

class BaudRate {
 public:
  explicit BaudRate(DWORD bits_per_second) : value_(bits_per_second) {}
  static BaudRate FromDcb(const DCB& dcb) { return BaudRate(dcb.BaudRate); }
  DWORD Store(termios2& settings) const;
  static BaudRate Load(const termios2& settings);
  void Fill(DCB& dcb) const { dcb.BaudRate = value_; }
  DWORD value() const { return value_; }

 private:
  DWORD value_;
};

class CharacterSize {
 public:
  explicit CharacterSize(BYTE bits) : bits_(bits) {}
  static CharacterSize FromDcb(const DCB& dcb) { return CharacterSize(dcb.ByteSize); }
  DWORD Store(termios2& settings) const;
  static CharacterSize Load(const termios2& settings);
  void Fill(DCB& dcb) const { dcb.ByteSize = bits_; }

 private:
  BYTE bits_;
};

// The parity bit sent and expected, and whether received parity is checked.
class Parity {
 public:
  Parity(BYTE kind, bool check) : kind_(kind), check_(check) {}
  static Parity FromDcb(const DCB& dcb) { return Parity(dcb.Parity, dcb.fParity != 0); }
  DWORD Store(termios2& settings) const;
  static Parity Load(const termios2& settings);
  void Fill(DCB& dcb) const;

 private:
  BYTE kind_;
  bool check_;
};

class StopBits {
 public:
  explicit StopBits(BYTE kind) : kind_(kind) {}
  static StopBits FromDcb(const DCB& dcb) { return StopBits(dcb.StopBits); }
  DWORD Store(termios2& settings) const;
  static StopBits Load(const termios2& settings);
  void Fill(DCB& dcb) const { dcb.StopBits = kind_; }

 private:
  BYTE kind_;
};

// RTS/CTS hardware handshake and XON/XOFF in either direction. DTR/DSR handshake,
// DSR sensitivity and RTS toggling have no terminal equivalent and are refused with
// ERROR_NOT_SUPPORTED, as is one half of the RTS/CTS pair without the other (the
// terminal knows only both directions together).
class FlowControl {
 public:
  static FlowControl FromDcb(const DCB& dcb);
  DWORD Store(termios2& settings) const;
  static FlowControl Load(const termios2& settings);
  void Fill(DCB& dcb) const;

 private:
  bool cts_output_ = false;
  DWORD rts_control_ = RTS_CONTROL_DISABLE;
  bool dsr_output_ = false;
  DWORD dtr_control_ = DTR_CONTROL_DISABLE;
  bool dsr_sensitivity_ = false;
  bool xon_output_ = false;
  bool xon_input_ = false;
  char xon_char_ = 0x11;
  char xoff_char_ = 0x13;
};

// Raw mode (posix::MakeRaw), then every line setting of `dcb`. Returns ERROR_SUCCESS, or
// the error code of the first setting the terminal cannot take (`settings` is then partly
// changed). Fields without a terminal meaning are ignored: fBinary (always binary), the
// XON/XOFF limits, fTXContinueOnXoff, EofChar and EvtChar. fNull, fErrorChar and
// fAbortOnError ask for work a terminal does not do and are refused with
// ERROR_NOT_SUPPORTED.
DWORD DcbToTermios(const DCB& dcb, termios2& settings);

// The DCB that describes `settings` (binary, DTR and RTS control disabled unless RTS/CTS
// handshake is on). The rate is the one in c_ospeed, which the kernel fills for every
// terminal whatever the speed code.
DCB TermiosToDcb(const termios2& settings);

// The DCB of a terminal's current settings; false with errno set on failure.
bool ReadDeviceDcb(int fd, DCB& dcb);

// Sets the terminal `fd`, held by `hold`, to DcbToTermios of `dcb` on top of its current
// settings: returns ERROR_SUCCESS or the Win32 error code of the failure
// (ERROR_OPERATION_ABORTED once the hold has been given back).
DWORD WriteDeviceDcb(int fd, posix::DeviceHold& hold, const DCB& dcb);

}  // namespace platform::win32emu
