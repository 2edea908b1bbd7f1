#include "platform/posix/win32emu/handles.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace platform::win32emu {
namespace {

class HandleTable {
 public:
  HANDLE Add(std::shared_ptr<HandleObject> object) {
    std::lock_guard lock(mutex_);
    next_key_ += kKeyStep;
    objects_.emplace(next_key_, std::move(object));
    return reinterpret_cast<HANDLE>(next_key_);
  }

  std::shared_ptr<HandleObject> Find(HANDLE handle) {
    std::lock_guard lock(mutex_);
    const auto found = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == objects_.end() ? nullptr : found->second;
  }

  std::shared_ptr<HandleObject> Remove(HANDLE handle) {
    std::lock_guard lock(mutex_);
    const auto found = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == objects_.end()) return nullptr;
    std::shared_ptr<HandleObject> object = std::move(found->second);
    objects_.erase(found);
    return object;
  }

 private:
  // Keys step by four from a small base, as Windows handle values do; they can never be
  // null or INVALID_HANDLE_VALUE.
  static constexpr std::uintptr_t kKeyStep = 4;

  std::mutex mutex_;
  std::uintptr_t next_key_ = 0x100;
  std::unordered_map<std::uintptr_t, std::shared_ptr<HandleObject>> objects_;
};

// Never destroyed: helper threads of handles a program leaves open may still use it
// while static objects are being torn down at exit.
HandleTable& Table() {
  static HandleTable* const table = new HandleTable;
  return *table;
}

}  // namespace

HANDLE RegisterHandle(std::shared_ptr<HandleObject> object) {
  return Table().Add(std::move(object));
}

std::shared_ptr<HandleObject> FindHandle(HANDLE handle) {
  std::shared_ptr<HandleObject> object = Table().Find(handle);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

std::shared_ptr<HandleObject> UnregisterHandle(HANDLE handle) {
  return Table().Remove(handle);
}

}  // namespace platform::win32emu

BOOL CloseHandle(HANDLE handle) {
  const std::shared_ptr<platform::win32emu::HandleObject> object =
      platform::win32emu::UnregisterHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->Close();
  return TRUE;
}
