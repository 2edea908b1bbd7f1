// A DCB for a line setting in binary mode without flow control, as tests build them.
#pragma once

#include "platform/win32.h"

inline DCB LineDcb(DWORD rate, BYTE size, BYTE parity, BYTE stop_bits) {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = rate;
  dcb.fBinary = 1;
  dcb.ByteSize = size;
  dcb.Parity = parity;
  dcb.StopBits = stop_bits;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  return dcb;
}
