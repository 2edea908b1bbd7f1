// Works on the kernel's termios2 and takes the flags from the kernel's header too; the C
// library's <termios.h> must stay out of this source (see dcb_termios.h).
#include "platform/posix/win32emu/dcb_termios.h"

#include <asm/termbits.h>

#include <cerrno>

#include "platform/posix/win32emu/errors.h"

namespace platform::win32emu {

DWORD BaudRate::Store(termios2& settings) const {
  // StoreLineRate refuses only 0, so a DCB with BaudRate 0 is the one case that gives
  // ERROR_INVALID_PARAMETER here.
  return posix::StoreLineRate(settings, value_) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

BaudRate BaudRate::Load(const termios2& settings) {
  return BaudRate(posix::LineRateIn(settings));
}

DWORD CharacterSize::Store(termios2& settings) const {
  tcflag_t size = 0;
  switch (bits_) {
    case 5:
      size = CS5;
      break;
    case 6:
      size = CS6;
      break;
    case 7:
      size = CS7;
      break;
    case 8:
      size = CS8;
      break;
    // A size outside 5 to 8 returns before c_cflag is touched, so the settings stay as they were.
    default:
      return ERROR_INVALID_PARAMETER;
  }
  settings.c_cflag = (settings.c_cflag & ~CSIZE) | size;
  return ERROR_SUCCESS;
}

CharacterSize CharacterSize::Load(const termios2& settings) {
  switch (settings.c_cflag & CSIZE) {
    case CS5:
      return CharacterSize(5);
    case CS6:
      return CharacterSize(6);
    case CS7:
      return CharacterSize(7);
    // The CSIZE field can only hold CS5 to CS8, so this branch is CS8.
    default:
      return CharacterSize(8);
  }
}

DWORD Parity::Store(termios2& settings) const {
  tcflag_t bits = 0;
  switch (kind_) {
    case NOPARITY:
      break;
    case ODDPARITY:
      bits = PARENB | PARODD;
      break;
    case EVENPARITY:
      bits = PARENB;
      break;
    case MARKPARITY:  // stick parity: PARODD selects a parity bit that is always 1
      bits = PARENB | CMSPAR | PARODD;
      break;
    case SPACEPARITY:
      // CMSPAR without PARODD sends and expects a parity bit that is always 0.
      bits = PARENB | CMSPAR;
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  // All three bits are cleared first; otherwise switching from mark to even parity would leave
  // CMSPAR set and keep stick parity.
  settings.c_cflag = (settings.c_cflag & ~(PARENB | PARODD | CMSPAR)) | bits;
  // Checking without PARMRK or IGNPAR: a byte with a parity error reads as 0.
  settings.c_iflag &= ~(INPCK | IGNPAR | PARMRK);
  // INPCK is set only when fParity asks for it: otherwise the parity bit is still sent, but
  // received parity is not checked.
  if (check_) settings.c_iflag |= INPCK;
  return ERROR_SUCCESS;
}

Parity Parity::Load(const termios2& settings) {
  const tcflag_t cflag = settings.c_cflag;
  const bool check = (settings.c_iflag & INPCK) != 0;
  const bool odd = (cflag & PARODD) != 0;
  // Without PARENB the kind is NOPARITY, even if PARODD or CMSPAR were left set. For example,
  // PARENB|CMSPAR|PARODD loads as MARKPARITY.
  if ((cflag & PARENB) == 0) return Parity(NOPARITY, check);
  if ((cflag & CMSPAR) != 0) return Parity(odd ? MARKPARITY : SPACEPARITY, check);
  return Parity(odd ? ODDPARITY : EVENPARITY, check);
}

void Parity::Fill(DCB& dcb) const {
  dcb.Parity = kind_;
  dcb.fParity = check_ ? 1 : 0;
}

// Each error path returns before any write, so a refused kind leaves c_cflag unchanged.
DWORD StopBits::Store(termios2& settings) const {
  switch (kind_) {
    case ONESTOPBIT:
      settings.c_cflag &= ~CSTOPB;
      return ERROR_SUCCESS;
    case TWOSTOPBITS:
      settings.c_cflag |= CSTOPB;
      return ERROR_SUCCESS;
    case ONE5STOPBITS:  // a terminal has 1.5 stop bits only implicitly, with 5 data bits
      return ERROR_NOT_SUPPORTED;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

StopBits StopBits::Load(const termios2& settings) {
  return StopBits((settings.c_cflag & CSTOPB) != 0 ? TWOSTOPBITS : ONESTOPBIT);
}

// The fields are copied as they are; every check on them is left to Store.
FlowControl FlowControl::FromDcb(const DCB& dcb) {
  FlowControl flow;
  flow.cts_output_ = dcb.fOutxCtsFlow != 0;
  flow.rts_control_ = dcb.fRtsControl;
  flow.dsr_output_ = dcb.fOutxDsrFlow != 0;
  flow.dtr_control_ = dcb.fDtrControl;
  flow.dsr_sensitivity_ = dcb.fDsrSensitivity != 0;
  flow.xon_output_ = dcb.fOutX != 0;
  flow.xon_input_ = dcb.fInX != 0;
  flow.xon_char_ = dcb.XonChar;
  flow.xoff_char_ = dcb.XoffChar;
  return flow;
}

DWORD FlowControl::Store(termios2& settings) const {
  // This range check comes before the NOT_SUPPORTED checks, so a DTR value beyond the Win32 set is
  // reported as invalid, not as unsupported.
  if (dtr_control_ > DTR_CONTROL_HANDSHAKE) return ERROR_INVALID_PARAMETER;
  if (dsr_output_ || dtr_control_ == DTR_CONTROL_HANDSHAKE || dsr_sensitivity_ ||
      rts_control_ == RTS_CONTROL_TOGGLE) {
    return ERROR_NOT_SUPPORTED;
  }
  // CTS output flow and RTS handshake must agree. For example, fOutxCtsFlow 1 with
  // RTS_CONTROL_ENABLE is refused, while both on or both off pass.
  if (cts_output_ != (rts_control_ == RTS_CONTROL_HANDSHAKE)) return ERROR_NOT_SUPPORTED;
  const bool software = xon_output_ || xon_input_;
  // Equal start and stop characters could not be told apart. They are checked only when XON/XOFF
  // is used in either direction, so two equal characters pass while it is off.
  if (software && xon_char_ == xoff_char_) return ERROR_INVALID_PARAMETER;

  // Every refusal above returns before this point, so a refused DCB leaves the settings untouched.
  settings.c_cflag &= ~CRTSCTS;
  if (cts_output_) settings.c_cflag |= CRTSCTS;
  // IXANY is cleared so that only the start character resumes output stopped by XOFF.
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (xon_output_) settings.c_iflag |= IXON;
  if (xon_input_) settings.c_iflag |= IXOFF;
  // The characters are stored even with XON/XOFF off, so Load and Fill give them back unchanged.
  settings.c_cc[VSTART] = static_cast<cc_t>(xon_char_);
  settings.c_cc[VSTOP] = static_cast<cc_t>(xoff_char_);
  return ERROR_SUCCESS;
}

FlowControl FlowControl::Load(const termios2& settings) {
  // DTR control and the DSR fields keep their defaults, and RTS control follows CRTSCTS, so a
  // loaded value passes Store's hardware handshake checks.
  FlowControl flow;
  flow.cts_output_ = (settings.c_cflag & CRTSCTS) != 0;
  flow.rts_control_ = flow.cts_output_ ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
  flow.xon_output_ = (settings.c_iflag & IXON) != 0;
  flow.xon_input_ = (settings.c_iflag & IXOFF) != 0;
  flow.xon_char_ = static_cast<char>(settings.c_cc[VSTART]);
  flow.xoff_char_ = static_cast<char>(settings.c_cc[VSTOP]);
  return flow;
}

void FlowControl::Fill(DCB& dcb) const {
  dcb.fOutxCtsFlow = cts_output_ ? 1 : 0;
  dcb.fRtsControl = rts_control_;
  dcb.fOutxDsrFlow = dsr_output_ ? 1 : 0;
  dcb.fDtrControl = dtr_control_;
  dcb.fDsrSensitivity = dsr_sensitivity_ ? 1 : 0;
  dcb.fOutX = xon_output_ ? 1 : 0;
  dcb.fInX = xon_input_ ? 1 : 0;
  dcb.XonChar = xon_char_;
  dcb.XoffChar = xoff_char_;
}

DWORD DcbToTermios(const DCB& dcb, termios2& settings) {
  // These flags are refused before MakeRaw, so the settings are untouched when they are set.
  if (dcb.fNull != 0 || dcb.fErrorChar != 0 || dcb.fAbortOnError != 0) return ERROR_NOT_SUPPORTED;
  // Raw mode comes first so that each setting below overrides what it covers. For example, MakeRaw
  // sets CS8 and clears IXON, then CharacterSize and FlowControl set what the DCB asks for.
  posix::MakeRaw(settings);
  if (DWORD error = BaudRate::FromDcb(dcb).Store(settings)) return error;
  if (DWORD error = CharacterSize::FromDcb(dcb).Store(settings)) return error;
  if (DWORD error = Parity::FromDcb(dcb).Store(settings)) return error;
  if (DWORD error = StopBits::FromDcb(dcb).Store(settings)) return error;
  return FlowControl::FromDcb(dcb).Store(settings);
}

DCB TermiosToDcb(const termios2& settings) {
  // The braces zero every field that no Fill sets. fBinary is 1 because raw settings are always
  // binary.
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.fBinary = 1;
  BaudRate::Load(settings).Fill(dcb);
  CharacterSize::Load(settings).Fill(dcb);
  Parity::Load(settings).Fill(dcb);
  StopBits::Load(settings).Fill(dcb);
  FlowControl::Load(settings).Fill(dcb);
  return dcb;
}

bool ReadDeviceDcb(int fd, DCB& dcb) {
  termios2 settings{};
  // On failure errno is left as the ioctl set it, and `dcb` is not written.
  if (!posix::ReadTerminalSettings(fd, settings)) return false;
  dcb = TermiosToDcb(settings);
  return true;
}

DWORD WriteDeviceDcb(int fd, posix::DeviceHold& hold, const DCB& dcb) {
  // The current settings are read first, so the bits that neither MakeRaw nor a line setting
  // covers keep their present values.
  termios2 settings{};
  if (!posix::ReadTerminalSettings(fd, settings)) return Win32ErrorFromErrno(errno);
  if (const DWORD error = DcbToTermios(dcb, settings)) return error;
  return Win32ErrorFromErrno(hold.WriteSettings(settings));
}

}  // namespace platform::win32emu
