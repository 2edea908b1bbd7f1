// The serial ports of a Windows system: the registry's list of serial devices, which the
// port drivers keep (value: the driver's device, data: the port's name).
#include <algorithm>
#include <array>

#include "platform/com_ports.h"
#include "platform/win32.h"

namespace platform {
namespace {

constexpr const char* kSerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
// Room for a driver's device name and a port name; longer ones are not ports we know.
constexpr DWORD kLongestName = 256;

class RegistryKey {
 public:
  explicit RegistryKey(const char* path) {
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  ~RegistryKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Opens the port as the serial component does and closes it again.
DWORD OpenErrorOf(const std::string& name) {
  const std::string path = "\\\\.\\" + name;
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError();
  ::CloseHandle(handle);
  return ERROR_SUCCESS;
}

}  // namespace

std::vector<PortHolder> OtherHoldersOf(const std::string& /*device*/) {
  return {};
}

std::vector<KnownPort> ListSerialPorts(const std::string& /*dev_root*/) {
  std::vector<KnownPort> ports;
  const RegistryKey key(kSerialComm);
  if (key.get() == nullptr) return ports;
  for (DWORD index = 0;; ++index) {
    std::array<char, kLongestName> device{};
    std::array<char, kLongestName> name{};
    DWORD device_length = kLongestName;
    DWORD name_bytes = kLongestName - 1;  // room for a terminating NUL of our own
    DWORD type = 0;
    const LONG result = ::RegEnumValueA(key.get(), index, device.data(), &device_length, nullptr,
                                        &type, reinterpret_cast<BYTE*>(name.data()), &name_bytes);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    const std::string port(name.data());  // the data may or may not end in a NUL
    // A port a port number cannot name (COM300, or a driver's own name such as CNCA0)
    // cannot be opened by a run: -c always opens \\.\COM<n>.
    if (!ComPortNumberOf(port)) continue;
    ports.push_back({port, std::string(device.data(), device_length), OpenErrorOf(port)});
  }
  std::sort(ports.begin(), ports.end(), [](const KnownPort& a, const KnownPort& b) {
    return ComPortNumberOf(a.Name) < ComPortNumberOf(b.Name);
  });
  return ports;
}

}  // namespace platform
