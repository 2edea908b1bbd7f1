/*
 * Checks platform::SystemErrorText: known codes give a one-line system text that is not the
 * fallback, and a code without text gives "Unknown error" and the code in decimal.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"

namespace {

TEST(SystemErrorText, IsTheSystemsTextWithoutLineBreak) {
  for (const DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER}) {
    const std::string text = platform::SystemErrorText(code);
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code << ": " << text;
    // rfind from position 0 matches only a prefix.
    EXPECT_NE(text.rfind("Unknown error", 0), 0u) << code << ": " << text;
  }
}

TEST(SystemErrorText, NamesACodeTheSystemHasNoTextFor) {
  EXPECT_EQ(platform::SystemErrorText(0x3FFFFFF0u), "Unknown error 1073741808");
}

}  // namespace
