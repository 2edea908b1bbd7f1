#include "platform/stop_hooks.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {
namespace {

struct THooks {
  std::mutex Mutex;
  std::vector<StopHook*> Registered;  // guarded by Mutex
  bool Ran = false;                   // guarded by Mutex
};

THooks& Hooks() {
  static THooks hooks;
  return hooks;
}

}  // namespace

StopHook::StopHook(std::function<void()> work) : work_(std::move(work)) {
  THooks& hooks = Hooks();
  const std::lock_guard lock(hooks.Mutex);
  hooks.Registered.push_back(this);
}

StopHook::~StopHook() {
  THooks& hooks = Hooks();
  const std::lock_guard lock(hooks.Mutex);
  std::erase(hooks.Registered, this);
}

void RunStopHooks() {
  THooks& hooks = Hooks();
  // Held while the hooks run, so that none of them goes away in the middle of its run.
  const std::lock_guard lock(hooks.Mutex);
  if (hooks.Ran) return;
  hooks.Ran = true;
  for (StopHook* hook : hooks.Registered) {
    if (hook->work_) hook->work_();
  }
}

}  // namespace platform
