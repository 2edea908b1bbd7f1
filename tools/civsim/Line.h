// The line civsim serves, and the symlink that names it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/posix/terminal/unique_fd.h"

namespace civsim {

struct Line {
  platform::posix::UniqueFd fd;  // civsim's end, non-blocking: the pty master or the device
  platform::posix::UniqueFd
      slave_hold;    // pty only: keeps the slave open so clients may come and go
  std::string path;  // what a client opens

  // The rate a client has set on a pseudo-terminal now (the settings belong to the slave,
  // which every client shares). None for a device: there both ends run at the rate civsim
  // set, and a radio on the far end hears the line as it is.
  std::optional<std::uint32_t> ClientRate() const;
};

// A new pseudo-terminal with a raw slave (no echo, no CR/LF mapping) at `baud`, any rate
// the kernel can name (230400 too, which no COM port offers).
std::optional<Line> OpenPseudoTerminal(int baud, std::string& error);

// An existing serial device, set raw at `baud` (8N1, no flow control).
std::optional<Line> OpenDevice(const std::string& path, int baud, std::string& error);

// The symlink `path` -> `target`; an existing symlink there is replaced, anything else is
// left alone and refused. Removed again on destruction if it still points at `target`.
class Symlink {
 public:
  static std::optional<Symlink> Create(const std::string& path, const std::string& target,
                                       std::string& error);
  Symlink(Symlink&& other) noexcept;
  Symlink& operator=(Symlink&& other) noexcept;
  Symlink(const Symlink&) = delete;
  Symlink& operator=(const Symlink&) = delete;
  ~Symlink();

 private:
  Symlink(std::string path, std::string target);
  void Remove();

  std::string path_;  // empty once moved from
  std::string target_;
};

}  // namespace civsim
