// Test helper: learns through the hand-over queue's wake hook that a call has been handed
// over to the main thread, without running it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/runtime/handover.h"

namespace runtime_test {

class HandOverWatch {
 public:
  HandOverWatch() {
    vcl::detail::HandOverQueue::Instance().SetWakeHook([this] {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    });
  }
  ~HandOverWatch() { vcl::detail::HandOverQueue::Instance().SetWakeHook({}); }
  HandOverWatch(const HandOverWatch&) = delete;
  HandOverWatch& operator=(const HandOverWatch&) = delete;

  // True once `count` calls have been handed over, false when `patience` ran out first.
  bool WaitForCount(int count, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, patience, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

}  // namespace runtime_test
