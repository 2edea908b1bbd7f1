#include <gtest/gtest.h>

#include <thread>

#include "platform/win32.h"

namespace {

struct EventHandle {
  explicit EventHandle(HANDLE h) : handle(h) {}
  ~EventHandle() {
    if (handle != nullptr) CloseHandle(handle);
  }
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;
  HANDLE handle;
};

TEST(Events, AutoResetReleasesOneWait) {
  EventHandle event(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  ASSERT_NE(event.handle, nullptr);
  EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(event.handle));
  ASSERT_TRUE(ResetEvent(event.handle));
  EXPECT_EQ(WaitForSingleObject(event.handle, 20), WAIT_TIMEOUT);
}

TEST(Events, ManualResetStaysSetUntilReset) {
  EventHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ASSERT_NE(event.handle, nullptr);
  EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(event.handle));
  EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(event.handle));
  EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_TIMEOUT);
}

TEST(Events, SetEventWakesAWaiterOnAnotherThread) {
  EventHandle event(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  ASSERT_NE(event.handle, nullptr);
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] { result = WaitForSingleObject(event.handle, INFINITE); });
  ASSERT_TRUE(SetEvent(event.handle));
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
  EXPECT_FALSE(CloseHandle(event));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

}  // namespace
