// Inside the runtime: the main thread's queue of calls handed over by other threads.
// Not for use outside platform/runtime/ (and its tests).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vcl::detail {

// The main thread: the first thread that asks. Every entry point of the runtime asks
// once, so the thread that starts using it (main()) becomes the main thread.
std::thread::id MainThreadId();
bool IsMainThread();

// One queue of pending calls, serviced by the main thread. A caller on another thread
// queues its call and blocks until the main thread has run it, or gives up while the
// call is still queued. The main thread runs queued calls only when it asks to.
class HandOverQueue {
 public:
  static HandOverQueue& Instance();

  // Other threads: queues `call`, wakes the main thread and blocks until the call has
  // run (true), or until `give_up()` holds while the call is still queued (false; the
  // call is withdrawn and never runs). `give_up` is re-tested after WakeCallers().
  bool Hand(const std::function<void()>& call, const std::function<bool()>& give_up);

  // Makes every blocked Hand re-test its give_up condition.
  void WakeCallers();

  // Main thread: runs the calls queued before this call.
  void RunPending();

  // Main thread: the loop of Application::WaitForHandOver.
  bool WaitAndRun(std::chrono::steady_clock::time_point deadline,
                  const std::function<bool()>& done);

  // Any thread: makes a waiting WaitAndRun re-test its `done` condition.
  void WakeMain();

  // Called, with the queue locked, each time a call is queued or WakeMain() is called,
  // besides waking WaitAndRun. Lets a main thread that sleeps in poll() rather than on
  // the condition learn of a hand-over. Must not call back into the queue. An empty
  // function removes the hook; returns the previous one.
  std::function<void()> SetWakeHook(std::function<void()> hook);

 private:
  enum class CallState { kQueued, kRunning, kDone };
  struct PendingCall {
    const std::function<void()>* call;
    CallState state = CallState::kQueued;
  };

  bool WaitForWork(std::chrono::steady_clock::time_point deadline);
  PendingCall* TakeNext();
  void MarkDone(PendingCall* pending);

  std::mutex mutex_;
  std::condition_variable main_wakeup_;    // a call was queued, or WakeMain()
  std::condition_variable caller_wakeup_;  // a call has run, or WakeCallers()
  std::deque<PendingCall*> queue_;         // guarded by mutex_
  bool wake_requested_ = false;            // guarded by mutex_
  std::function<void()> wake_hook_;        // guarded by mutex_
};

// Opens the system's error box for `text` and returns when it is closed, servicing
// hand-overs meanwhile. One implementation per system.
void ShowPlatformErrorBox(const std::string& text);

// Whether ShowPlatformErrorBox writes its text as a line on standard error (POSIX), where
// it could run on in an open output line, rather than in a window of its own (Windows).
extern const bool kPlatformErrorBoxIsALine;

// Writes `text` as one line on standard error, its own line breaks turned into spaces.
// One implementation per system.
void WritePlatformErrorLine(const std::string& text);

// Ends standard output's open line (see TOpenOutputLine) on standard error, where a line
// written there would otherwise run on in it: writes a line break to standard error when
// that goes where standard output goes (one terminal, one file). One implementation per
// system.
void EndOutputLineOnStandardError();

}  // namespace vcl::detail
