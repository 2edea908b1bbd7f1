// ASCII case folding: option letters, mode letters and model names ignore the case of the
// ASCII letters only, whatever the locale or code page says about other bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace radiolink {

// 'a'-'z' to 'A'-'Z'; every other byte as it is.
constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The same length and the same bytes but for the case of ASCII letters.
constexpr bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace radiolink
