/*
 * Tests three parts of error handling. SystemErrorText gives texts for Win32 codes, with a
 * numbered fallback for codes it lacks. Win32ErrorFromErrno folds errno values onto a small set of
 * Win32 codes. The last-error value is kept per thread.
 */
#include "platform/posix/win32emu/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/win32.h"

namespace {

TEST(Errors, TextsUseTheWindowsWording) {
  EXPECT_EQ(platform::SystemErrorText(2), "The system cannot find the file specified.");
  EXPECT_EQ(platform::SystemErrorText(5), "Access is denied.");
  EXPECT_EQ(platform::SystemErrorText(87), "The parameter is incorrect.");
  EXPECT_EQ(platform::SystemErrorText(1167), "The device is not connected.");
  EXPECT_EQ(platform::SystemErrorText(ERROR_PORT_IS_CONSOLE),
            "The port is the console civset runs in");
  // A code with no text of its own yields "Unknown error" plus the number; the loop below relies
  // on that prefix.
  EXPECT_EQ(platform::SystemErrorText(4242), "Unknown error 4242");
}

TEST(Errors, ErrnoTranslation) {
  using platform::win32emu::Win32ErrorFromErrno;
  EXPECT_EQ(Win32ErrorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Win32ErrorFromErrno(EISDIR), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Win32ErrorFromErrno(ENOTDIR), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Win32ErrorFromErrno(ELOOP), ERROR_INVALID_NAME);
  EXPECT_EQ(Win32ErrorFromErrno(EACCES), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Win32ErrorFromErrno(EBUSY), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Win32ErrorFromErrno(EINVAL), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Win32ErrorFromErrno(EIO), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(Win32ErrorFromErrno(ENOTTY), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(Win32ErrorFromErrno(ECANCELED), ERROR_OPERATION_ABORTED);
  EXPECT_EQ(Win32ErrorFromErrno(EDOM), ERROR_GEN_FAILURE);
  // Every code the translation produces has a text of its own.
  for (int error_number = 1; error_number < 140; ++error_number) {
    // Each errno from 1 to 139 is mapped, and rfind at position 0 checks whether the resulting
    // text starts with the fallback prefix.
    const DWORD code = Win32ErrorFromErrno(error_number);
    EXPECT_NE(platform::SystemErrorText(code).rfind("Unknown error", 0), 0u) << error_number;
  }
}

TEST(Errors, LastErrorBelongsToTheThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  std::thread other([] { SetLastError(ERROR_INVALID_HANDLE); });
  other.join();
  // The join guarantees the other thread's SetLastError has run, yet this thread's value must be
  // unchanged.
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
