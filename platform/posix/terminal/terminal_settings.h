// A terminal's settings: reading and writing them, raw mode, the line rate, and keeping
// them to be put back.
//
// The settings are the kernel's struct termios2 (<asm/termbits.h>), read and written with
// TCGETS2/TCSETS2, because only that record carries rates that have no speed code of
// their own (14400, 56000, 128000, 256000; 230400 on a pseudo-terminal): those are set as
// BOTHER with the rate in c_ispeed/c_ospeed. The kernel's header cannot be included
// together with the C library's <termios.h>, so this header only names the record; a
// source that builds one includes <asm/termbits.h> and not <termios.h>. The functions on
// a descriptor alone serve any source.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

struct termios2;  // <asm/termbits.h>

namespace platform::posix {

// False with errno set on failure (ENOTTY: `fd` is no terminal).
bool ReadTerminalSettings(int fd, termios2& settings);
bool WriteTerminalSettings(int fd, const termios2& settings);

// Raw binary mode as cfmakeraw sets it, plus a receiver that ignores the carrier line
// (CLOCAL|CREAD) and reads that return at once on a non-blocking descriptor (VMIN 1,
// VTIME 0: with VMIN 0 an empty read would return 0, which means hang-up).
void MakeRaw(termios2& settings);

// Sets input and output rate; the input rate follows the output rate (CIBAUD cleared).
// A rate with a speed code of its own keeps it: drivers and programs that read the
// settings with the older calls see the code, not BOTHER. False, and nothing changed,
// for 0: as a speed code (B0) it hangs the line up.
bool StoreLineRate(termios2& settings, std::uint32_t bits_per_second);

// The output rate: c_ospeed, which the kernel fills in for every terminal whatever the
// speed code.
std::uint32_t LineRateIn(const termios2& settings);

// The same on a terminal itself, for programs that serve a line (civsim): the line's
// output rate, none when `fd` is no terminal; setting it, false (errno set) when the
// terminal refuses.
std::optional<std::uint32_t> LineRateOf(int fd);
bool SetLineRate(int fd, std::uint32_t bits_per_second);

// A terminal's settings kept whole, to be put back as they were.
class SavedTerminalSettings {
 public:
  SavedTerminalSettings();
  ~SavedTerminalSettings();
  SavedTerminalSettings(const SavedTerminalSettings&) = delete;
  SavedTerminalSettings& operator=(const SavedTerminalSettings&) = delete;

  // False with errno set on failure.
  bool Read(int fd);
  bool Write(int fd) const;

 private:
  std::unique_ptr<termios2> settings_;
};

}  // namespace platform::posix
