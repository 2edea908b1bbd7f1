/*
 * Tests the emulated events. An auto-reset event lets one wait through per SetEvent, and a
 * manual-reset event stays signaled until ResetEvent. SetEvent wakes a waiter on another thread.
 * Named events and closed handles are refused with their error codes.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/win32.h"
#include "tests/kit/win32_handle.h"

namespace {

using EventHandle = testkit::OwnedHandle;

TEST(Events, AutoResetReleasesOneWait) {
  EventHandle event(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  ASSERT_NE(event.get(), nullptr);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  // The first wait consumed the auto-reset signal, so the next zero-timeout wait times out.
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(event.get()));
  ASSERT_TRUE(ResetEvent(event.get()));
  // ResetEvent right after SetEvent leaves no signal, so even a 20 ms wait times out.
  EXPECT_EQ(WaitForSingleObject(event.get(), 20), WAIT_TIMEOUT);
}

TEST(Events, ManualResetStaysSetUntilReset) {
  EventHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ASSERT_NE(event.get(), nullptr);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(Events, SetEventWakesAWaiterOnAnotherThread) {
  EventHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  ASSERT_NE(event.get(), nullptr);
  DWORD result = WAIT_FAILED;
  // The waiter may start before or after SetEvent. Either way the auto-reset event holds the
  // signal until one wait takes it, so the result is WAIT_OBJECT_0.
  std::thread waiter([&] { result = WaitForSingleObject(event.get(), INFINITE); });
  ASSERT_TRUE(SetEvent(event.get()));
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
}

TEST(Events, NamedAndClosedEventsFail) {
  EXPECT_EQ(CreateEventA(nullptr, FALSE, TRUE, "Event1"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);

  HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(event));
  // A second close of the same value fails, as does closing INVALID_HANDLE_VALUE.
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

}  // namespace
