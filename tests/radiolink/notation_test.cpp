// Numbers as civset and civsim read and show them, and names as they show them.
#include "radiolink/Notation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Decimal must fit a signed 32-bit value, so 2147483648 is refused. After $, up to eight hex
// digits in either case are taken as a 32-bit pattern, so $FFFFFFFF gives -1 and nine digits are
// refused. An empty string, a sign or a stray letter gives nullopt.
TEST(ConvertNumber, DecimalAndDollarHex) {
  const std::vector<std::pair<std::string, std::optional<std::int32_t>>> cases = {
      {"0", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"-5", std::nullopt},
      {"$5C", 0x5C},
      {"$5c", 0x5C},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"$100000000", std::nullopt},
      {"$", std::nullopt},
      {"$5G", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(radiolink::ConvertNumber(text), expected) << text;
}

// Always a dollar sign and two upper-case hex digits, leading zero included.
TEST(DollarHex, TwoUpperCaseDigits) {
  EXPECT_EQ(radiolink::DollarHex(0x04), "$04");
  EXPECT_EQ(radiolink::DollarHex(0x5C), "$5C");
  EXPECT_EQ(radiolink::DollarHex(0xFF), "$FF");
}

// Only bytes below 20h and 7Fh become \xHH with two upper-case digits. Backslash, quote and bytes
// from 80h on pass through unchanged, and an embedded NUL is escaped like any other control byte.
TEST(EscapeControlBytes, EscapesControlBytesOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/dev/serial/by-id/usb-Silicon_Labs_CP2102-if00-port0",
       "/dev/serial/by-id/usb-Silicon_Labs_CP2102-if00-port0"},
      {"/tmp/radio \\ \"\xC3\xA9\xFF", "/tmp/radio \\ \"\xC3\xA9\xFF"},  // UTF-8, 80h on
      {"/tmp/a\nb", "/tmp/a\\x0Ab"},
      {"\r\t\x1B[2J\x7F", "\\x0D\\x09\\x1B[2J\\x7F"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"", ""},
  };
  for (const auto& [text, shown] : cases)
    EXPECT_EQ(radiolink::EscapeControlBytes(text), shown) << shown;
}

}  // namespace
