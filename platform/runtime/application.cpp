// The main thread's hand-over queue and the application's servicing of it.
#include <algorithm>

#include "platform/runtime/handover.h"
#include "platform/runtime/vcl.h"

namespace vcl {
namespace detail {

std::thread::id MainThreadId() {
  static const std::thread::id main_thread = std::this_thread::get_id();
  return main_thread;
}

bool IsMainThread() {
  return std::this_thread::get_id() == MainThreadId();
}

HandOverQueue& HandOverQueue::Instance() {
  static HandOverQueue queue;
  return queue;
}

bool HandOverQueue::Hand(const std::function<void()>& call, const std::function<bool()>& give_up) {
  PendingCall pending{&call};
  std::unique_lock lock(mutex_);
  queue_.push_back(&pending);
  main_wakeup_.notify_all();
  if (wake_hook_) wake_hook_();
  caller_wakeup_.wait(lock, [&] {
    return pending.state == CallState::kDone || (pending.state == CallState::kQueued && give_up());
  });
  if (pending.state == CallState::kDone) return true;
  // Still queued, so the main thread has not seen it: withdraw it before `pending` goes.
  queue_.erase(std::find(queue_.begin(), queue_.end(), &pending));
  return false;
}

void HandOverQueue::WakeCallers() {
  std::lock_guard lock(mutex_);
  caller_wakeup_.notify_all();
}

HandOverQueue::PendingCall* HandOverQueue::TakeNext() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return nullptr;
  PendingCall* next = queue_.front();
  queue_.pop_front();
  next->state = CallState::kRunning;
  return next;
}

void HandOverQueue::MarkDone(PendingCall* pending) {
  std::lock_guard lock(mutex_);
  pending->state = CallState::kDone;
  caller_wakeup_.notify_all();
}

void HandOverQueue::RunPending() {
  // Only what is queued now: a thread that hands over again as soon as its call has run
  // must not keep the main thread here for ever.
  std::size_t count;
  {
    std::lock_guard lock(mutex_);
    count = queue_.size();
  }
  for (; count > 0; --count) {
    PendingCall* pending = TakeNext();
    if (pending == nullptr) return;
    // The caller stays blocked until MarkDone, even when the call throws.
    struct DoneOnExit {
      HandOverQueue* queue;
      PendingCall* pending;
      ~DoneOnExit() { queue->MarkDone(pending); }
    } done_on_exit{this, pending};
    (*pending->call)();
  }
}

bool HandOverQueue::WaitForWork(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  const auto has_work = [this] { return !queue_.empty() || wake_requested_; };
  bool woken;
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    main_wakeup_.wait(lock, has_work);
    woken = true;
  } else {
    woken = main_wakeup_.wait_until(lock, deadline, has_work);
  }
  wake_requested_ = false;
  return woken;
}

bool HandOverQueue::WaitAndRun(std::chrono::steady_clock::time_point deadline,
                               const std::function<bool()>& done) {
  for (;;) {
    if (done()) return true;
    if (!WaitForWork(deadline)) return done();
    RunPending();
    // Hand-overs that keep coming must not keep the main thread past its deadline.
    if (std::chrono::steady_clock::now() >= deadline) return done();
  }
}

void HandOverQueue::WakeMain() {
  std::lock_guard lock(mutex_);
  wake_requested_ = true;
  main_wakeup_.notify_all();
  if (wake_hook_) wake_hook_();
}

std::function<void()> HandOverQueue::SetWakeHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  std::swap(wake_hook_, hook);
  return hook;
}

}  // namespace detail

void Application::ProcessMessages() {
  if (!detail::IsMainThread()) return;
  detail::HandOverQueue::Instance().RunPending();
}

bool Application::WaitForHandOver(std::chrono::steady_clock::time_point deadline,
                                  const std::function<bool()>& done) {
  if (!detail::IsMainThread()) return done();
  return detail::HandOverQueue::Instance().WaitAndRun(deadline, done);
}

void Application::WakeMainThread() {
  detail::HandOverQueue::Instance().WakeMain();
}

bool Application::OnMainThread() {
  return detail::IsMainThread();
}

}  // namespace vcl
