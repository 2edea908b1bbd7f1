// Threads with a terminate request, free-on-terminate and the hand-over to the main thread.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/runtime/handover.h"
#include "platform/runtime/vcl.h"

namespace vcl {

// The part of a thread that may outlive the TThread object: everything Terminate(),
// Idle() and the finished signal use, and the std::thread itself.
class TThread::FinishedSignal {
 public:
  ~FinishedSignal() {
    if (!thread.joinable()) return;
    // The last owner is either the thread itself on its way out, or another thread
    // after the thread has let go of its own reference, i.e. once it has finished.
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }

  std::mutex mutex;
  std::condition_variable changed;  // terminate, wake or finished
  std::atomic<bool> terminated{false};
  bool wake = false;      // guarded by mutex
  bool finished = false;  // guarded by mutex
  std::thread thread;     // guarded by mutex
};

namespace {
thread_local TThread* current_thread = nullptr;
}  // namespace

TThread::TThread() : state_(std::make_shared<FinishedSignal>()) {
  detail::MainThreadId();
}

TThread::~TThread() {
  if (!started_.load() || CurrentThread() == this) return;
  Terminate();
  WaitFinished(state_, std::chrono::steady_clock::time_point::max());
}

void TThread::Resume() {
  if (started_.exchange(true)) return;
  // From here on `this` may be deleted by the thread itself, so only `state` is used.
  const std::shared_ptr<FinishedSignal> state = state_;
  std::lock_guard lock(state->mutex);
  state->thread = std::thread(&TThread::Run, this, state);
}

void TThread::Terminate() {
  // Once the request is set, a free-on-terminate thread may end and delete `this`.
  const std::shared_ptr<FinishedSignal> state = state_;
  {
    std::lock_guard lock(state->mutex);
    state->terminated = true;
    state->changed.notify_all();
  }
  detail::HandOverQueue::Instance().WakeCallers();
}

bool TThread::Terminated() const {
  return state_->terminated.load();
}

void TThread::Wake() {
  std::lock_guard lock(state_->mutex);
  state_->wake = true;
  state_->changed.notify_all();
}

namespace {

// Sleeps until woken, terminated or the deadline (time_point::max(): none).
void IdleUntil(TThread::FinishedSignal& state, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(state.mutex);
  const auto woken = [&] { return state.wake || state.terminated.load(); };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    state.changed.wait(lock, woken);
  } else {
    state.changed.wait_until(lock, deadline, woken);
  }
  state.wake = false;
}

}  // namespace

void TThread::Idle(std::chrono::milliseconds timeout) {
  IdleUntil(*state_, std::chrono::steady_clock::now() + timeout);
}

void TThread::Idle() {
  IdleUntil(*state_, std::chrono::steady_clock::time_point::max());
}

bool TThread::Synchronize(const std::function<void()>& call) {
  if (detail::IsMainThread()) {
    call();
    return true;
  }
  const std::shared_ptr<FinishedSignal> state = state_;
  return detail::HandOverQueue::Instance().Hand(call,
                                                [&state] { return state->terminated.load(); });
}

TThread* TThread::CurrentThread() {
  return current_thread;
}

std::shared_ptr<TThread::FinishedSignal> TThread::Finished() const {
  return state_;
}

bool TThread::WaitFinished(const std::shared_ptr<FinishedSignal>& finished,
                           std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(finished->mutex);
  const auto is_finished = [&] { return finished->finished; };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    finished->changed.wait(lock, is_finished);
  } else if (!finished->changed.wait_until(lock, deadline, is_finished)) {
    return false;
  }
  // Past the finished flag the thread only lets go of its reference and returns.
  if (finished->thread.joinable() && finished->thread.get_id() != std::this_thread::get_id()) {
    finished->thread.join();
  }
  return true;
}

void TThread::Run(TThread* self, std::shared_ptr<FinishedSignal> finished) {
  current_thread = self;
  self->Execute();
  // The destructor recognises its own thread through current_thread, so clear it after.
  if (self->free_on_terminate_) delete self;
  current_thread = nullptr;
  std::lock_guard lock(finished->mutex);
  finished->finished = true;
  finished->changed.notify_all();
}

}  // namespace vcl
