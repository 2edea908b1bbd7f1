/*
 * Checks the runtime's component ownership, worker threads, the hand-over of calls to the main
 * thread, thread lifetime and the error box sink. FunctionThread runs a lambda as a thread body
 * and, unless it frees itself, ends and joins the thread in its destructor. HandOverWatch counts
 * calls as they are queued through the queue's wake hook, which lets a test know a call is waiting
 * before it runs ProcessMessages. Every wait that must end is bounded by kPatience, so a broken
 * runtime fails a test instead of hanging it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/runtime/handover.h"
#include "platform/runtime/vcl.h"
#include "tests/runtime/handover_watch.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(5);  // bound of every wait that must end

// ----- components

class NamedComponent : public vcl::TComponent {
 public:
  // Pushes its name into `destroyed` when it is destructed, so the vector records the order of
  // destruction.
  NamedComponent(vcl::TComponent* owner, int name, std::vector<int>* destroyed)
      : TComponent(owner), name_(name), destroyed_(destroyed) {}
  ~NamedComponent() override { destroyed_->push_back(name_); }

 private:
  int name_;
  std::vector<int>* destroyed_;
};

// Deleting the owner runs NamedComponent's destructor body first, which pushes 0 before the base
// TComponent destructor frees the children. The children then go newest first, 3, 2, 1, and 2's
// own child 21 goes during 2's base destructor, before 1. Component 4 was deleted earlier, which
// gives {4, 0, 3, 2, 21, 1}.
TEST(Component, OwnerDestroysWhatItOwnsNewestFirst) {
  std::vector<int> destroyed;
  auto* owner = new NamedComponent(nullptr, 0, &destroyed);
  new NamedComponent(owner, 1, &destroyed);
  auto* second = new NamedComponent(owner, 2, &destroyed);
  new NamedComponent(owner, 3, &destroyed);
  new NamedComponent(second, 21, &destroyed);
  // Only direct children are counted; 21 belongs to `second`.
  ASSERT_EQ(owner->ComponentCount(), 3);

  auto* early = new NamedComponent(owner, 4, &destroyed);
  delete early;
  // An owned component deleted on its own leaves its owner's list, so the count is back to 3.
  EXPECT_EQ(owner->ComponentCount(), 3);

  delete owner;
  EXPECT_EQ(destroyed, (std::vector<int>{4, 0, 3, 2, 21, 1}));
}

// ----- threads and the hand-over

// Runs a function as the thread body. Given `deleted`, it frees itself on terminate and
// sets *deleted when it does; otherwise its owner deletes it, which ends it first.
class FunctionThread : public vcl::TThread {
 public:
  explicit FunctionThread(std::function<void(FunctionThread&)> body,
                          std::atomic<bool>* deleted = nullptr)
      : body_(std::move(body)), deleted_(deleted) {
    SetFreeOnTerminate(deleted_ != nullptr);
  }
  // A self-freeing thread reaches here from the runtime once it ends, so it only reports that.
  // Otherwise the owner's delete ends the thread and waits for it to finish.
  ~FunctionThread() override {
    if (deleted_ != nullptr) {
      *deleted_ = true;
      return;
    }
    Resume();  // one that never ran must run to its end to finish
    Terminate();
    EXPECT_TRUE(WaitFinished(Finished(), std::chrono::steady_clock::now() + kPatience));
  }

  using TThread::Idle;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(FunctionThread&)> body_;
  std::atomic<bool>* deleted_;
};

// On the main thread, WaitForHandOver runs handed-over calls until the predicate holds. The
// worker's Synchronize returns true once its call has run there.
TEST(HandOver, RunsOnTheMainThreadWhileItWaitsAndReleasesTheCaller) {
  const auto main_id = std::this_thread::get_id();
  std::thread::id ran_on;
  bool handed = false;
  FunctionThread thread([&](FunctionThread& self) {
    handed = self.Synchronize([&] { ran_on = std::this_thread::get_id(); });
  });
  thread.Resume();

  EXPECT_TRUE(vcl::Application::WaitForHandOver(steady_clock::now() + kPatience,
                                                [&] { return ran_on == main_id; }));
  // `handed` is written by the worker, so it is read only after the thread has finished.
  ASSERT_TRUE(vcl::TThread::WaitFinished(thread.Finished(), steady_clock::now() + kPatience));
  EXPECT_TRUE(handed);
}

TEST(HandOver, ProcessMessagesRunsWhatIsQueued) {
  runtime_test::HandOverWatch watch;
  std::atomic<int> runs{0};
  FunctionThread thread([&](FunctionThread& self) { self.Synchronize([&] { ++runs; }); });
  thread.Resume();
  // The watch only counts the queued call, so `runs` stays 0 until ProcessMessages runs it.
  ASSERT_TRUE(watch.WaitForCount(1));
  EXPECT_EQ(runs, 0);
  vcl::Application::ProcessMessages();
  EXPECT_EQ(runs, 1);
}

// The thread is never resumed: Synchronize, called on the main thread, runs the call at once and
// returns true.
TEST(HandOver, OnTheMainThreadRunsAtOnce) {
  FunctionThread thread([](FunctionThread&) {});
  bool ran = false;
  EXPECT_TRUE(thread.Synchronize([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(HandOver, WaitEndsAtTheDeadlineWhenNothingArrives) {
  const auto start = steady_clock::now();
  // With no hand-over and a predicate that stays false, the wait returns false no earlier than its
  // deadline.
  EXPECT_FALSE(vcl::Application::WaitForHandOver(start + milliseconds(50), [] { return false; }));
  EXPECT_GE(steady_clock::now() - start, milliseconds(50));
}

TEST(HandOver, WakeMainThreadMakesTheWaitTestItsConditionAgain) {
  std::atomic<bool> set{false};
  FunctionThread thread([&](FunctionThread&) {
    set = true;
    // Wakes the main thread without queuing a call, so the wait retests its predicate.
    vcl::Application::WakeMainThread();
  });
  thread.Resume();
  const auto deadline = steady_clock::now() + kPatience;
  EXPECT_TRUE(vcl::Application::WaitForHandOver(deadline, [&] { return set.load(); }));
  EXPECT_LT(steady_clock::now(), deadline);  // ended by the wake, not by the deadline
}

TEST(HandOver, TerminateReleasesAThreadBlockedInIt) {
  runtime_test::HandOverWatch watch;
  bool ran = false;
  // It starts true, so false proves that Synchronize returned false.
  bool handed = true;
  std::atomic<bool> deleted{false};
  auto* thread = new FunctionThread(
      [&](FunctionThread& self) { handed = self.Synchronize([&] { ran = true; }); }, &deleted);
  // The handle is kept because the object frees itself once its thread ends.
  const auto finished = thread->Finished();
  thread->Resume();
  ASSERT_TRUE(watch.WaitForCount(1));

  thread->Terminate();
  ASSERT_TRUE(vcl::TThread::WaitFinished(finished, steady_clock::now() + kPatience));
  vcl::Application::ProcessMessages();  // the withdrawn call must not run now
  EXPECT_FALSE(handed);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(deleted);
}

// ----- lifetime

TEST(Thread, FreeOnTerminateDeletesItselfAndTerminateEndsItsIdle) {
  std::atomic<bool> deleted{false};
  // Idle returns without ending the loop until Terminated holds, so the thread finishes only if
  // Terminate ends an Idle in progress.
  auto* thread = new FunctionThread(
      [](FunctionThread& self) {
        while (!self.Terminated()) self.Idle();
      },
      &deleted);
  const auto finished = thread->Finished();
  thread->Resume();
  thread->Terminate();
  ASSERT_TRUE(vcl::TThread::WaitFinished(finished, steady_clock::now() + kPatience));
  EXPECT_TRUE(deleted);
}

TEST(Thread, WakeEndsIdleWhetherItComesBeforeOrDuring) {
  for (int round = 0; round < 2; ++round) {
    FunctionThread thread([](FunctionThread& self) { self.Idle(); });
    const auto finished = thread.Finished();
    // Round 0 wakes before the thread runs, so the wake must be kept for the later Idle; round 1
    // wakes during it.
    if (round == 0) thread.Wake();
    thread.Resume();
    if (round == 1) thread.Wake();
    EXPECT_TRUE(vcl::TThread::WaitFinished(finished, steady_clock::now() + kPatience)) << round;
  }
}

TEST(Thread, CurrentThreadIsTheRunningThreadObject) {
  vcl::TThread* seen = nullptr;
  // Inside Execute, CurrentThread gives the running object; on the main thread it gives nullptr.
  FunctionThread thread([&](FunctionThread&) { seen = vcl::TThread::CurrentThread(); });
  thread.Resume();
  ASSERT_TRUE(vcl::TThread::WaitFinished(thread.Finished(), steady_clock::now() + kPatience));
  EXPECT_EQ(seen, &thread);
  EXPECT_EQ(vcl::TThread::CurrentThread(), nullptr);
}

// ----- error box seam

TEST(ErrorBox, ASinkReceivesTheTextInsteadOfABox) {
  std::vector<std::string> shown;
  // SetErrorBoxSink returns the sink it replaces; restoring that sink afterwards gives later tests
  // the normal box again.
  const auto previous =
      vcl::SetErrorBoxSink([&](const std::string& text) { shown.push_back(text); });
  vcl::ShowErrorBox("The port is not active");
  vcl::SetErrorBoxSink(previous);
  EXPECT_EQ(shown, std::vector<std::string>{"The port is not active"});
}

}  // namespace
