// The Win32 communications subset that the serial component calls, for POSIX systems.
//
// Every function behaves as its Win32 namesake does for a serial port opened with
// FILE_FLAG_OVERLAPPED, within what termios can express. Failing calls return FALSE (or
// INVALID_HANDLE_VALUE / WAIT_FAILED) and set the calling thread's last error to a Win32
// code, readable with GetLastError(). Nothing beyond what the component uses is declared
// here; what is not declared does not exist.
//
// It is built on the POSIX terminal helpers (platform/posix/terminal/). What it adds is
// the Windows shape: the handle table, overlapped records and events, a port's input
// queue and event wait, the transmitter that completes writes in the background, and
// the helper threads for what a terminal cannot wait for with poll (tcdrain, TIOCMIWAIT).
//
// The contract: what the component relies on, here and on Windows. Each item is a row of
// tests/seam/seam_contract_test.cpp, which checks it against this layer natively and
// against the Windows API under Wine; "Wine:" marks where Wine differs.
//
//  1. Opening "COMn" that does not exist fails with ERROR_FILE_NOT_FOUND.
//  2. A port is open once at a time: a second open fails with ERROR_ACCESS_DENIED.
//     Wine: does not enforce exclusive access.
//  3. CloseHandle releases the device: the port opens again at once.
//  4. WriteFile sends all bytes, at once or pending; either way the record's event is set
//     once the write is complete, and its outcome is in the record.
//  5. With read time-outs MAXDWORD, 0, 0, ReadFile takes what has arrived, up to the size
//     asked for, and completes at once, with 0 bytes when nothing is there.
//     Wine: leaves such a read pending until a byte arrives (the component waits a short
//     while for a pending read and cancels it).
//  6. ClearCommError counts the bytes waiting to be read; PurgeComm(PURGE_RXCLEAR) drops them.
//  7. A wait with EV_RXCHAR in the mask ends with EV_RXCHAR when bytes arrive. EV_RXCHAR
//     marks an arrival, not the presence of unread bytes.
//  8. A wait that has to wait: here WaitCommEvent blocks in the calling thread, record or
//     not, and completes with TRUE; its record shows it pending (GetOverlappedResult
//     without waiting: ERROR_IO_INCOMPLETE) only once it can be released as below.
//     Wine (as Windows): it returns FALSE with ERROR_IO_PENDING and completes later.
//  9. SetCommMask from another thread releases a wait in progress, whatever the new mask:
//     it completes with TRUE and an event mask of 0.
//     Wine: the released wait fails with ERROR_OPERATION_ABORTED instead.
// 10. A wait on an empty mask fails with ERROR_INVALID_PARAMETER, as Windows drivers do.
//     Wine: takes it; it lasts until the mask is set again.
// 11. CancelIoEx on the record of a wait in progress ends it with ERROR_OPERATION_ABORTED
//     (the component's way out when a driver ignores an empty mask).
//     Wine: does not reach a pending wait; an empty mask does release it (9).
// 12. CancelIoEx on a record with nothing pending fails with ERROR_NOT_FOUND.
// 13. CancelIoEx on a pending write ends it with ERROR_OPERATION_ABORTED; here it returns
//     once the write has completed, with the bytes that went out in the record.
//     Wine: now and then misses a write that is moving bytes at that moment; a repeated
//     cancel ends it (the component cancels again until the write has ended).
// 14. The write time-outs of SetCommTimeouts end a pending write successfully, with
//     fewer bytes than given.
// 15. A device without modem lines (a pseudo-terminal) reports every modem input line off.
// 16. EscapeCommFunction SETDTR/CLRDTR/SETRTS/CLRRTS on a device without modem lines
//     succeeds without effect; lowering a line of a device that has gone succeeds too.
//     Wine: fails with ERROR_NOT_SUPPORTED (the component does not look at the result).
// 17. SetCommState takes each of the COM port rates (platform/baud_rates.h).
// 18. SetCommState refuses what a terminal cannot do with ERROR_NOT_SUPPORTED: DTR/DSR
//     handshake, DSR sensitivity, RTS toggling, one half of RTS/CTS, 1.5 stop bits,
//     fNull, fErrorChar, fAbortOnError.
//     Wine: takes a DTR/DSR handshake (and does not do it).
//
// Further, in this layer (not checked against Wine):
//  - A call that completes at once with an overlapped record also stores its outcome in
//    the record and signals the record's event, as Windows does.
//  - When the device is gone, a wait fails once with ERROR_DEVICE_NOT_CONNECTED; later
//    waits on that handle block until released. Reads and writes fail with the same code.
//  - Events that happen while nobody waits are remembered (for the bits of the current
//    mask) and returned by the next wait; setting a mask forgets them. EV_BREAK, EV_ERR
//    and EV_RXFLAG never fire; the modem-line events fire only on devices whose driver can
//    wait for line changes.
//  - ClearCommError reports no line errors (always 0) and no hold states.
//
// Thread safety: a port handle may be used by two threads at once (one waiting for
// events, one reading, writing and changing settings), as on Windows, and CloseHandle may
// come from either while the other is in a call: a blocked WaitCommEvent then fails with
// ERROR_OPERATION_ABORTED, pending writes complete with ERROR_OPERATION_ABORTED, and every
// later call on the handle fails with ERROR_INVALID_HANDLE. The device is closed and its
// lock released when CloseHandle returns. Handle values are never reused.
//
// The layer uses one real-time signal internally (helper_thread.h beside this header).
#pragma once

#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using ULONG_PTR = std::uintptr_t;
using HANDLE = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using LPCSTR = const char*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct SECURITY_ATTRIBUTES;  // never defined: only null pointers are passed
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD MAXDWORD = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// CreateFileA
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;

// DCB field values
inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE ONE5STOPBITS = 1;
inline constexpr BYTE TWOSTOPBITS = 2;
inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_TOGGLE = 3;

// Event mask bits (SetCommMask, WaitCommEvent)
inline constexpr DWORD EV_RXCHAR = 0x0001;
inline constexpr DWORD EV_RXFLAG = 0x0002;
inline constexpr DWORD EV_TXEMPTY = 0x0004;
inline constexpr DWORD EV_CTS = 0x0008;
inline constexpr DWORD EV_DSR = 0x0010;
inline constexpr DWORD EV_RLSD = 0x0020;
inline constexpr DWORD EV_BREAK = 0x0040;
inline constexpr DWORD EV_ERR = 0x0080;
inline constexpr DWORD EV_RING = 0x0100;

// PurgeComm
inline constexpr DWORD PURGE_TXABORT = 0x0001;
inline constexpr DWORD PURGE_RXABORT = 0x0002;
inline constexpr DWORD PURGE_TXCLEAR = 0x0004;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;

// EscapeCommFunction
inline constexpr DWORD SETRTS = 3;
inline constexpr DWORD CLRRTS = 4;
inline constexpr DWORD SETDTR = 5;
inline constexpr DWORD CLRDTR = 6;

// GetCommModemStatus
inline constexpr DWORD MS_CTS_ON = 0x0010;
inline constexpr DWORD MS_DSR_ON = 0x0020;
inline constexpr DWORD MS_RING_ON = 0x0040;
inline constexpr DWORD MS_RLSD_ON = 0x0080;

// Error codes (GetLastError)
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_BAD_COMMAND = 22;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_SEM_TIMEOUT = 121;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_IO_INCOMPLETE = 996;
inline constexpr DWORD ERROR_IO_PENDING = 997;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr DWORD ERROR_NOT_FOUND = 1168;
// Ours, not the system's: an application-defined code (bit 29 set), which no system code
// can be. CreateFileA on the terminal the program runs in.
inline constexpr DWORD ERROR_PORT_IS_CONSOLE = 0x20000001;

struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
};
static_assert(sizeof(DCB) == 28, "DCB has the Win32 layout");

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};

struct COMSTAT {
  DWORD fCtsHold : 1;
  DWORD fDsrHold : 1;
  DWORD fRlsdHold : 1;
  DWORD fXoffHold : 1;
  DWORD fXoffSent : 1;
  DWORD fEof : 1;
  DWORD fTxim : 1;
  DWORD fReserved : 25;
  DWORD cbInQue;
  DWORD cbOutQue;
};

struct OVERLAPPED {
  ULONG_PTR Internal;      // status of the operation (private to the layer)
  ULONG_PTR InternalHigh;  // bytes transferred once complete
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;  // signalled when an operation that returned ERROR_IO_PENDING completes
};
using LPOVERLAPPED = OVERLAPPED*;

// Errors
DWORD GetLastError();
void SetLastError(DWORD code);

// Handles and files. CreateFileA opens serial ports only: "COMn" or "\\.\COMn" (see
// terminal/port_names.h for the name mapping: the environment variable COMn, else
// /dev/ttyS<n-1>), or a device by its absolute path ("/dev/ttyUSB0"), exclusively (a port
// in use: ERROR_ACCESS_DENIED), with OPEN_EXISTING and FILE_FLAG_OVERLAPPED. A missing device
// fails with ERROR_FILE_NOT_FOUND, a device that is not a terminal with
// ERROR_NOT_SUPPORTED, the terminal the program runs in (its controlling terminal, or that
// of its standard input, output or error) with ERROR_PORT_IS_CONSOLE.
// The port starts in raw 8N1 mode without flow control at the device's current rate, with
// DTR and RTS low: opening a terminal raises both, and they are lowered as soon as the
// device is ours (see port.h); CloseHandle gives the device back with the settings it had.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags, HANDLE template_file);
BOOL CloseHandle(HANDLE handle);
BOOL ReadFile(HANDLE port, LPVOID buffer, DWORD to_read, LPDWORD read, LPOVERLAPPED overlapped);
// WriteFile needs an overlapped record (ERROR_INVALID_PARAMETER without one).
BOOL WriteFile(HANDLE port, LPCVOID buffer, DWORD to_write, LPDWORD written,
               LPOVERLAPPED overlapped);
// Needs only the record (the port handle is not looked at). With wait, blocks on the
// record's event (or, without an event, until completion).
BOOL GetOverlappedResult(HANDLE port, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
// Ends the wait and the pending writes made with the record (all of the handle's when it
// is null); fails with ERROR_NOT_FOUND when nothing of the record's was pending.
BOOL CancelIoEx(HANDLE port, LPOVERLAPPED overlapped);

// Communications. SetCommState refuses what a terminal cannot do with ERROR_NOT_SUPPORTED
// (DTR/DSR handshake, RTS toggling, one half of RTS/CTS, 1.5 stop bits, fNull,
// fErrorChar, fAbortOnError); with DTR_CONTROL_/RTS_CONTROL_ENABLE or _DISABLE it raises
// or lowers that line, as Windows does. SetupComm's input size bounds the port's input
// queue.
BOOL SetupComm(HANDLE port, DWORD in_queue, DWORD out_queue);
BOOL SetCommState(HANDLE port, DCB* dcb);
BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts);
BOOL SetCommMask(HANDLE port, DWORD mask);
BOOL WaitCommEvent(HANDLE port, LPDWORD mask, LPOVERLAPPED overlapped);
BOOL GetCommModemStatus(HANDLE port, LPDWORD status);
BOOL ClearCommError(HANDLE port, LPDWORD errors, COMSTAT* status);
BOOL PurgeComm(HANDLE port, DWORD flags);
BOOL EscapeCommFunction(HANDLE port, DWORD function);

// Events. Names are not supported: a named event fails with ERROR_INVALID_NAME.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manual_reset, BOOL initial_state,
                    LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds);

void Sleep(DWORD milliseconds);
