// What the VCL gives a Windows program, in portable C++: components with owners,
// threads with a synchronous hand-over of calls to the main thread, the application's
// servicing of those hand-overs, and the modal error box.
//
// The main thread is the thread that first constructed a TComponent or TThread or first
// called into Application or ShowErrorBox (normally main()). Hand-overs run only on that
// thread and only while it services them: Application::ProcessMessages,
// Application::WaitForHandOver and while ShowErrorBox is open.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <iosfwd>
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

// A thread whose body is Execute(). It is created suspended; Resume() starts it (further
// calls change nothing). Terminate() only sets the request that Execute() is expected to
// test; it also makes a pending or later Synchronize give up and ends an Idle() at once,
// so that a thread blocked in a hand-over can end while the main thread waits for it.
//
// With FreeOnTerminate set, the thread object deletes itself after Execute() returns; its
// owner must not touch it once Terminate() has been called, except through the finished
// signal (Finished()), which outlives the object. A thread that was never resumed does not
// run, so it cannot free itself: resume it before terminating it.
//
// Without FreeOnTerminate the owner deletes the object, after ending the thread with
// Terminate() and WaitFinished(): by the time ~TThread runs, the derived part that
// Execute() uses is gone. (~TThread still terminates and joins a running thread, so
// that no std::thread is left joinable.)
class TThread {
 public:
  TThread();
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  void Resume();
  void Terminate();
  bool Terminated() const;
  // Set before Resume().
  void SetFreeOnTerminate(bool value) { free_on_terminate_ = value; }

  // Ends a running or the next Idle() of this thread at once. Any thread.
  void Wake();

  // Hands `call` to the main thread and blocks until the main thread has run it.
  // Called on the main thread itself, runs `call` at once. Returns false, without the
  // call having run, when Terminate() was requested before the main thread took it.
  bool Synchronize(const std::function<void()>& call);

  // The TThread whose Execute() runs on the calling thread; nullptr elsewhere.
  static TThread* CurrentThread();

  // Set once Execute() has returned. Shared so that it can be waited on after a
  // free-on-terminate thread has deleted itself.
  class FinishedSignal;
  std::shared_ptr<FinishedSignal> Finished() const;

  // Blocks until the thread body has returned or the deadline passed; true when finished.
  // A finished thread is also joined, so that it no longer exists when this returns true.
  // Never call it from the thread itself.
  static bool WaitFinished(const std::shared_ptr<FinishedSignal>& finished,
                           std::chrono::steady_clock::time_point deadline);

 protected:
  virtual void Execute() = 0;

  // Sleeps for at most `timeout`; returns early on Wake() or Terminate(). A Wake() that
  // came while the thread was not idling ends the next Idle() at once.
  void Idle(std::chrono::milliseconds timeout);
  // Sleeps until Wake() or Terminate(), with no time limit.
  void Idle();

 private:
  static void Run(TThread* self, std::shared_ptr<FinishedSignal> finished);

  bool free_on_terminate_ = false;
  std::atomic<bool> started_{false};
  // Termination request, wake-up flag, finished flag and the std::thread live here, so
  // that Terminate() and the finished signal never touch a thread object that has
  // already deleted itself.
  std::shared_ptr<FinishedSignal> state_;
};

// The main thread's servicing of calls handed over by other threads.
class Application {
 public:
  // Runs the calls handed over before this call and returns. Main thread only (elsewhere
  // it does nothing).
  static void ProcessMessages();

  // Sleeps until `done()` holds or the deadline passes, running hand-overs as they
  // arrive (no polling: it blocks on a condition). `done` is tested on entry and after
  // each hand-over or wake-up. Returns the last value of `done()`. Main thread only.
  static bool WaitForHandOver(std::chrono::steady_clock::time_point deadline,
                              const std::function<bool()>& done);

  // Any thread: makes a pending WaitForHandOver test its `done` condition again, for
  // conditions that another thread changes without handing a call over.
  static void WakeMainThread();

  // True on the main thread.
  static bool OnMainThread();
};

// The modal error box with one OK button, titled "Error". On Windows a MessageBoxA;
// elsewhere the text goes to standard error as one line and, when standard input is a
// terminal, the box stays open until Return is pressed. Hand-overs keep being serviced
// while it is open. Main thread only. In TErrorBoxMode::Line the box is a line only.
void ShowErrorBox(const std::string& text);

// How ShowErrorBox reports, for the whole process.
enum class TErrorBoxMode {
  Modal,  // as the system shows an error box (above); the default
  // One line on standard error on every system, and nothing else: no window on Windows,
  // no wait for Return at a terminal. For programs run by scripts and schedulers, where
  // nobody is there to close a box and a box would hold the program up for good.
  Line,
};
void SetErrorBoxMode(TErrorBoxMode mode);
TErrorBoxMode ErrorBoxMode();

// Marks, for its lifetime, that the program has begun a line on standard output and not
// ended it yet (as civset's "Opening COM1 @9600 Bd... " while the port opens). What goes
// to standard error meanwhile as a line (an error box on POSIX or in the line mode, the
// lines of StandardErrorLines) then begins on a line of its own wherever it would
// otherwise run on in that line: when standard error goes where standard output goes.
// The line break goes to standard error, once, before the first of them, so standard
// output stays as it is. Main thread only; marks do not nest.
class TOpenOutputLine {
 public:
  TOpenOutputLine();
  ~TOpenOutputLine();
  TOpenOutputLine(const TOpenOutputLine&) = delete;
  TOpenOutputLine& operator=(const TOpenOutputLine&) = delete;
};

// Standard error (std::cerr) for lines of the program's own, such as a trace, that must
// not run on in an open output line either (see TOpenOutputLine). Main thread only.
std::ostream& StandardErrorLines();

// Test seam: while a sink is set, ShowErrorBox passes its text to the sink instead of
// opening a box. An empty function restores the real box. Returns the previous sink.
using ErrorBoxSink = std::function<void(const std::string&)>;
ErrorBoxSink SetErrorBoxSink(ErrorBoxSink sink);

}  // namespace vcl
