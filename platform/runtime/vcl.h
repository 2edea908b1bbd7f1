// What the VCL gives a Windows program, in portable C++: components with owners,
// threads with a synchronous hand-over of calls to the main thread, the application's
// servicing of those hand-overs, and the modal error box.
//
// The main thread is the thread that constructed the first TComponent or first called
// into Application (normally main()). Hand-overs run only on that thread and only while
// it services them: Application::ProcessMessages, Application::WaitForHandOver and while
// ShowErrorBox is open.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vcl {

// A component owns the components created with it as owner and destroys them, newest
// first, when it is destroyed itself. A component destroyed earlier leaves its owner's
// list. Components are used from the main thread only.
class TComponent {
 public:
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(owned_.size()); }

 private:
  TComponent* owner_;
  std::vector<TComponent*> owned_;
};

// A thread whose body is Execute(). Created suspended or running; Resume() starts a
// suspended thread (further calls change nothing). Terminate() only sets the request
// that Execute() is expected to test; it also makes a pending or later Synchronize give
// up, so that a thread blocked in a hand-over can end while the main thread waits for it.
//
// With FreeOnTerminate set, the thread object deletes itself after Execute() returns;
// its owner must then not touch it afterwards, except through the finished signal
// (Finished()), which outlives the object.
class TThread {
 public:
  explicit TThread(bool create_suspended);
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Resume();
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  void SetFreeOnTerminate(bool value) { free_on_terminate_ = value; }

  // Set once Execute() has returned. Shared so that it can be waited on after a
  // free-on-terminate thread has deleted itself.
  class FinishedSignal;
  std::shared_ptr<FinishedSignal> Finished() const { return finished_; }

  // Blocks until the thread body has returned or the deadline passed; true when finished.
  // Never call it from the thread itself.
  static bool WaitFinished(const std::shared_ptr<FinishedSignal>& finished,
                           std::chrono::steady_clock::time_point deadline);

 protected:
  virtual void Execute() = 0;

  // Hands `call` to the main thread and blocks until the main thread has run it.
  // Called on the main thread itself, runs `call` at once. Returns false, without the
  // call having run, when Terminate() was requested before the main thread took it.
  bool Synchronize(const std::function<void()>& call);

 private:
  void Run();

  std::atomic<bool> terminated_{false};
  std::atomic<bool> started_{false};
  bool free_on_terminate_ = false;
  std::shared_ptr<FinishedSignal> finished_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The main thread's servicing of calls handed over by other threads.
class Application {
 public:
  // Runs every call handed over so far and returns at once.
  static void ProcessMessages();

  // Sleeps until `done()` holds or the deadline passes, running hand-overs as they
  // arrive (no polling: it blocks on a condition). `done` is tested on entry and after
  // each hand-over. Returns the last value of `done()`. Main thread only.
  static bool WaitForHandOver(std::chrono::steady_clock::time_point deadline,
                              const std::function<bool()>& done);
};

// The modal error box with one OK button, titled "Error". On Windows a MessageBoxA;
// elsewhere the text goes to standard error as one line and, when standard input is a
// terminal, the box stays open until Return is pressed. Hand-overs keep being serviced
// while it is open. Main thread only.
void ShowErrorBox(const std::string& text);

}  // namespace vcl
