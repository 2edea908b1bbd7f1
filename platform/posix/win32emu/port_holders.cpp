// Who else holds a serial device open, from Linux's /proc.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// A process id from a name of /proc, or 0 for any other entry.
unsigned long PidOf(const char* name) {
  char* end = nullptr;
  const unsigned long pid = std::strtoul(name, &end, 10);
  return end != name && *end == '\0' ? pid : 0;
}

std::string ProgramName(const std::string& process_dir) {
  std::ifstream comm(process_dir + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Pseudo-terminals: the master of every pair is /dev/ptmx; the kernel tells the pair's
// number in the descriptor's fdinfo ("tty-index:").
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;
constexpr unsigned kFirstPtsMajor = 136;  // Unix98 slaves: majors 136 to 143
constexpr unsigned kLastPtsMajor = 143;

bool IsPtsSlave(dev_t device) {
  return major(device) >= kFirstPtsMajor && major(device) <= kLastPtsMajor;
}
unsigned PtsNumber(dev_t device) {
  return (major(device) - kFirstPtsMajor) * 256 + minor(device);
}

bool IsMasterOf(const std::string& process_dir, const char* fd, dev_t slave) {
  std::ifstream info(process_dir + "/fdinfo/" + fd);
  const std::string key = "tty-index:";
  for (std::string line; std::getline(info, line);) {
    if (line.rfind(key, 0) == 0)
      return std::strtoul(line.c_str() + key.size(), nullptr, 10) == PtsNumber(slave);
  }
  return false;
}

// Whether `device` is a terminal (a serial port, a pseudo-terminal): sysfs files terminals
// under the class "tty", except the slaves of pseudo-terminals, which it does not list.
// Other devices (/dev/null) are held by every process and are no radio's port.
bool IsTerminalDevice(dev_t device) {
  if (IsPtsSlave(device)) return true;
  const std::string subsystem = "/sys/dev/char/" + std::to_string(major(device)) + ":" +
                                std::to_string(minor(device)) + "/subsystem";
  std::string target(256, '\0');
  const ssize_t length = readlink(subsystem.c_str(), target.data(), target.size());
  if (length <= 0) return false;
  target.resize(static_cast<std::size_t>(length));
  const std::string kTtyClass = "/class/tty";
  return target.ends_with(kTtyClass);
}

enum class Holding { None, Device, FarEnd };

// How the process holds the character device `device`: through one of its descriptors,
// or as the far end of a pseudo-terminal (it holds the pair's master: the simulated
// device itself, which may keep the slave open too). A process whose descriptors we may
// not read holds nothing we know of.
Holding HoldingOf(const std::string& process_dir, dev_t device) {
  const std::string fd_dir = process_dir + "/fd";
  const UniqueDir dir(opendir(fd_dir.c_str()));
  if (!dir) return Holding::None;
  Holding holding = Holding::None;
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    struct stat target {};
    if (stat((fd_dir + "/" + entry->d_name).c_str(), &target) != 0) continue;
    if (!S_ISCHR(target.st_mode)) continue;
    if (target.st_rdev == device) holding = Holding::Device;
    const bool ptmx = major(target.st_rdev) == kPtmxMajor && minor(target.st_rdev) == kPtmxMinor;
    if (ptmx && IsPtsSlave(device) && IsMasterOf(process_dir, entry->d_name, device)) {
      return Holding::FarEnd;
    }
  }
  return holding;
}

}  // namespace

std::vector<PortHolder> OtherHoldersOf(const std::string& device) {
  std::vector<PortHolder> holders;
  struct stat wanted {};
  if (stat(device.c_str(), &wanted) != 0 || !S_ISCHR(wanted.st_mode) ||
      !IsTerminalDevice(wanted.st_rdev)) {
    return holders;
  }
  const UniqueDir proc(opendir("/proc"));
  if (!proc) return holders;
  const auto self = static_cast<unsigned long>(getpid());
  while (const dirent* entry = readdir(proc.get())) {
    const unsigned long pid = PidOf(entry->d_name);
    if (pid == 0 || pid == self) continue;
    const std::string process_dir = std::string("/proc/") + entry->d_name;
    if (HoldingOf(process_dir, wanted.st_rdev) == Holding::Device) {
      holders.push_back({ProgramName(process_dir), pid});
    }
  }
  return holders;
}

}  // namespace platform
